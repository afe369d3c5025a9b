// The find bar over the 3,000-row video billboard of the real window (offscreen), loaded from an
// in-process service double:
//
//   find_bench [ROUNDS]
//
// find_keystroke_max_ms     the longest a keystroke in the find bar holds the GUI thread: the
//                           key, the search, the selection and the repaint it causes; the
//                           largest over ROUNDS rounds (default 5) of typing, F3 and Shift+F3
// find_keystroke_median_ms  the median of those keystrokes
// find_keystroke_cpu_max_ms the same as processor time of the GUI thread: its own work, which a
//                           loaded machine does not lengthen
// find_first_keystroke_ms   the first keystroke after the list changed, which folds its rows
//                           again; the largest of the rounds (and _cpu_ms, its processor time)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/window/find_bar.h"
#include "app/window/main_window.h"
#include "bench/app/bench_program.h"
#include "bench/app/gui_stall_meter.h"
#include "features/ui/window_roles.h"
#include "tests/support/service_double.h"
#include "tests/support/service_fixtures.h"

namespace {

using namespace trelvano;
using trelvano::bench::BenchProgram;
using trelvano::bench::Settle;

constexpr int kBigBillboard = 3000;

bool WaitForRows(BenchProgram& program) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (program.BillboardsFilled() || clock.elapsed() > 60000) {
            loop.quit();
        }
    });
    program.Controller().OnWindowCreated();
    poll.start();
    loop.exec();
    return program.Host().ListRowCount(kVideoList) == kBigBillboard;
}

// Processor time the calling thread has used, in milliseconds.
double ThreadCpuMs() {
    return static_cast<double>(bench::ThreadCpuMicroseconds()) / 1e3;
}

struct KeyTime {
    double wallMs;
    double cpuMs;  // the GUI thread's own work, which a loaded machine does not lengthen
};

// One keystroke on `target` and everything it leaves for the event loop.
KeyTime TimeKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers,
                const QString& text) {
    const double cpuStart = ThreadCpuMs();
    QElapsedTimer clock;
    clock.start();
    if (text.isEmpty()) {
        QTest::keyClick(target, key, modifiers);
    } else if (text.at(0).unicode() < 0x80) {
        QTest::keyClicks(target, text);
    } else {
        // Chinese arrives as an input method's commit, not as a key.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(target, &commit);
    }
    QApplication::processEvents();
    return {static_cast<double>(clock.nsecsElapsed()) / 1e6, ThreadCpuMs() - cpuStart};
}

// The keystrokes' times: the first of each round apart, as it folds the list again.
struct KeyTimes {
    std::vector<double> keys;
    std::vector<double> cpu;
    double firstMax = 0;
    double firstCpuMax = 0;

    void Note(KeyTime time, bool first) {
        if (first) {
            firstMax = std::max(firstMax, time.wallMs);
            firstCpuMax = std::max(firstCpuMax, time.cpuMs);
        } else {
            keys.push_back(time.wallMs);
            cpu.push_back(time.cpuMs);
        }
    }
};

// One round: a row changed, the find bar opened, the query typed, five backspaces, five F3 and
// five Shift+F3, then Esc.
void TypeRound(MainWindow& window, int round, KeyTimes& times) {
    const QString query = QStringLiteral("猫咪 #2999");
    // A changed row makes the next keystroke fold the list again.
    window.List(kVideoList)->topLevelItem(round)->setText(VideoColumn::Index, "1");
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* edit = window.FindBarOf(kVideoList)->Query();
    edit->clear();
    QApplication::processEvents();
    for (int at = 0; at < query.size(); ++at) {
        times.Note(TimeKey(edit, Qt::Key_unknown, {}, query.mid(at, 1)), at == 0);
    }
    for (int back = 0; back < 5; ++back) {
        times.Note(TimeKey(edit, Qt::Key_Backspace, {}, {}), false);
    }
    for (int step = 0; step < 10; ++step) {
        times.Note(TimeKey(edit, Qt::Key_F3, step < 5 ? Qt::NoModifier : Qt::ShiftModifier, {}),
                   false);
    }
    QTest::keyClick(edit, Qt::Key_Escape);
}

void Print(KeyTimes times) {
    std::sort(times.keys.begin(), times.keys.end());
    std::sort(times.cpu.begin(), times.cpu.end());
    std::printf(
        "find_keystroke_max_ms %.2f\nfind_keystroke_median_ms %.2f\n"
        "find_keystroke_cpu_max_ms %.2f\nfind_first_keystroke_ms %.2f\n"
        "find_first_keystroke_cpu_ms %.2f\n",
        times.keys.back(), times.keys[times.keys.size() / 2], times.cpu.back(), times.firstMax,
        times.firstCpuMax);
}

}  // namespace

int main(int argc, char* argv[]) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::PrepareProcess();
    QApplication application(argc, argv);
    testing::ServiceDouble service;
    if (!service.Start()) {
        std::fprintf(stderr, "the service double did not start\n");
        return 1;
    }
    service.SetBillboard(4, testing::BillboardJson(4, kBigBillboard));
    BenchProgram program(service.Hosts().creatorHost, service.CaFile());
    MainWindow& window = program.Window();
    window.show();
    Settle(100);
    if (!WaitForRows(program)) {
        std::fprintf(stderr, "the big billboard did not fill in time\n");
        return 1;
    }
    window.Pages()->setCurrentIndex(TabPage::Videos);
    Settle(100);

    KeyTimes times;
    for (int round = 0; round < rounds; ++round) {
        TypeRound(window, round, times);
    }
    Print(std::move(times));
    program.Host().Lifetime().Finish();
    service.Stop();
    return 0;
}
