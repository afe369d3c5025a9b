// The billboard history in the real window (offscreen) on a file holding 10,000 loads of each
// billboard:
//
//   history_bench [RUNS]
//
// store_one_load_ms       one 50-row video load handed over -> its 变化 cells shown; median of
//                         RUNS (default 5)
// store_gui_ms            the history's work on the GUI thread for it: the hand-over and the
//                         call that fills the cells; median
// store_gui_longest_ms    the longest of those single stretches; the largest of the runs
// movement_4x50_ms        four 50-row loads handed over -> all their 变化 cells shown; median
// movement_gui_ms         the history's work on the GUI thread for them, all four; median
// movement_gui_gap_ms     the longest gap between ticks of a 5 ms timer on the GUI thread
//                         meanwhile (gaps under 10 ms count as 0); the largest of the runs
// chart_open_ms           查看走势 on a row seen in all 10,000 loads -> its chart drawn; median
// chart_points            how many points that chart holds
// bytes_per_load          the file's size after the fill, over the loads it holds
#include <sqlite3.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/host/qt_ui_host.h"
#include "app/window/main_window.h"
#include "app/window/trend_window.h"
#include "app/window_history.h"
#include "bench/app/gui_stall_meter.h"
#include "features/lists/billboard_history.h"
#include "features/main_controller.h"
#include "features/ui/window_roles.h"
#include "text/charset.h"

namespace {

using namespace trelvano;

constexpr int kLoads = 10000;
constexpr int kRows = 50;
constexpr int kBillboardCodes[] = {1, 9, 4, 5};
constexpr Billboard kBillboards[] = {Billboard::HotTopics, Billboard::RisingTopics,
                                     Billboard::Videos, Billboard::HotSongs};

// The row at `rank` of load `load`: one row ("steady") is in every load, the others come from a
// pool of 2,000.
std::string RowName(int load, int rank) {
    return rank == 1 + load % kRows ? "steady" : "item" + std::to_string((load * 7 + rank) % 2000);
}
std::string LinkOf(const std::string& name) {
    return "https://www.iesdouyin.com/share/video/" + name + "/";
}
bool KeyedByTitle(int code) {
    return code == 1 || code == 9;
}

// Writes the loads straight into the file the history made, in one transaction.
void Fill(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* load = nullptr;
    sqlite3_stmt* entry = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO loads(billboard, loaded_at) VALUES(?1, ?2)", -1, &load,
                       nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO entries(load_id, rank, row_key, title, hot_value, cover)"
                       " VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                       -1, &entry, nullptr);
    const sqlite3_int64 start = QDateTime::currentMSecsSinceEpoch() - sqlite3_int64{kLoads} * 60000;
    for (int code : kBillboardCodes) {
        for (int l = 0; l < kLoads; ++l) {
            sqlite3_bind_int(load, 1, code);
            sqlite3_bind_int64(load, 2, start + sqlite3_int64{l} * 60000);
            sqlite3_step(load);
            sqlite3_reset(load);
            const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
            for (int rank = 1; rank <= kRows; ++rank) {
                const std::string name = RowName(l, rank);
                const std::string key = KeyedByTitle(code) ? name : LinkOf(name);
                const std::string cover = "https://p3.example.invalid/cover/" + name + ".jpeg";
                sqlite3_bind_int64(entry, 1, id);
                sqlite3_bind_int(entry, 2, rank);
                sqlite3_bind_text(entry, 3, key.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(entry, 4, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(entry, 5, 9800000 - rank * 12345);
                sqlite3_bind_text(entry, 6, code == 4 ? cover.c_str() : "", -1, SQLITE_TRANSIENT);
                sqlite3_step(entry);
                sqlite3_reset(entry);
            }
        }
    }
    sqlite3_finalize(load);
    sqlite3_finalize(entry);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// A load's rows as the list shows them; `shift` moves every row a few places.
std::vector<ListRow> RowsOf(Billboard billboard, int shift) {
    std::vector<ListRow> rows;
    for (int rank = 1; rank <= kRows; ++rank) {
        const std::string name = RowName(kLoads + shift, rank);
        ListRow row(6);
        const std::string value = std::to_string(9800000 - rank * 1000);
        if (billboard == Billboard::HotSongs) {
            row = {name, "x", "30", value, LinkOf(name)};
        } else {
            row = {std::to_string(rank), name, value,
                   billboard == Billboard::Videos ? LinkOf(name) : "", "3"};
        }
        rows.push_back(row);
    }
    return rows;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

namespace {

// Handles events until `done` answers true or ten seconds passed; false then.
template <typename Done>
bool WaitUntil(Done done) {
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > 10000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

struct Measure {
    double ms;
    double guiMs;
    double guiLongestMs;
    qint64 gapMs;
};

// The GUI thread's time in the history's calls handed to it.
struct GuiCalls {
    double totalMs = 0;
    double longestMs = 0;
    void Add(double ms) {
        totalMs += ms;
        longestMs = std::max(longestMs, ms);
    }
};

// Hands the loads of `billboards` over and waits for their 变化 cells.
Measure HandOver(QtUiHost& host, BillboardHistory& history, LoadGenerations& loads,
                 const std::vector<Billboard>& billboards, int shift,
                 trelvano::bench::GuiStallMeter& meter, GuiCalls& calls) {
    LoadGenerations::Ticket ticket = loads.Begin(host);
    for (Billboard billboard : billboards) {
        host.ListDeleteAllRows(BillboardList(billboard));
        host.ListAppendRows(BillboardList(billboard), RowsOf(billboard, shift), nullptr);
    }
    const int change = VideoColumn::Change;
    static_assert(VideoColumn::Change == TopicColumn::Change &&
                  VideoColumn::Change == SongColumn::Change);
    meter.Start();
    QElapsedTimer clock;
    clock.start();
    calls = GuiCalls{};
    for (Billboard billboard : billboards) {
        std::vector<ListRow> rows = RowsOf(billboard, shift);
        QElapsedTimer handOver;
        handOver.start();
        history.LoadCompleted(billboard, std::move(rows), "", ticket);
        calls.Add(static_cast<double>(handOver.nsecsElapsed()) / 1e6);
    }
    const bool shown = WaitUntil([&] {
        return std::all_of(billboards.begin(), billboards.end(), [&](Billboard billboard) {
            return !host.ListGetCell(BillboardList(billboard), kRows - 1, change).empty();
        });
    });
    Measure measure{static_cast<double>(clock.nsecsElapsed()) / 1e6, calls.totalMs, calls.longestMs,
                    meter.LongestGapMs()};
    meter.Stop();
    return shown ? measure : Measure{-1, -1, -1, -1};
}

double OpenChart(QtUiHost& host, int shift, std::size_t* points) {
    host.Window().Pages()->setCurrentIndex(TabPage::Videos);
    host.ListSetCurrentRow(kVideoList, (kLoads + shift) % kRows);  // the steady row
    QAction* open = nullptr;
    for (QAction* action : host.Window().actions()) {
        open = action->text() == QStringLiteral("查看走势") ? action : open;
    }
    QElapsedTimer clock;
    clock.start();
    open->trigger();
    TrendWindow* trend = nullptr;
    WaitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            trend = trend != nullptr ? trend : qobject_cast<TrendWindow*>(widget);
        }
        return trend != nullptr;
    });
    if (trend == nullptr) {
        return -1;
    }
    trend->repaint();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    *points = trend->Chart()->Points().size();
    delete trend;
    return ms;
}

// A history file holding `kLoads` loads of each billboard; false when it cannot be made.
bool MakeFilledFile(const std::string& path) {
    {
        HistoryStore store;
        if (store.Open(path) != HistoryOpen::Opened) {
            return false;
        }
    }
    Fill(path);
    return true;
}

struct Figures {
    std::vector<double> store, storeGui, movement, movementGui, chart;
    double storeGuiLongest = 0;
    qint64 movementGap = 0;
    std::size_t points = 0;
};

// Each run: one video load handed over, then all four, then a chart opened.
Figures MeasureRuns(QtUiHost& host, BillboardHistory& billboards, GuiCalls& calls, int runs) {
    trelvano::bench::GuiStallMeter meter;
    LoadGenerations loads;
    Figures figures;
    for (int run = 0; run < runs; ++run) {
        const Measure one =
            HandOver(host, billboards, loads, {Billboard::Videos}, run, meter, calls);
        figures.store.push_back(one.ms);
        figures.storeGui.push_back(one.guiMs);
        figures.storeGuiLongest = std::max(figures.storeGuiLongest, one.guiLongestMs);
        const Measure four =
            HandOver(host, billboards, loads, {std::begin(kBillboards), std::end(kBillboards)}, run,
                     meter, calls);
        figures.movement.push_back(four.ms);
        figures.movementGui.push_back(four.guiMs);
        figures.movementGap = std::max(figures.movementGap, four.gapMs);
        figures.chart.push_back(OpenChart(host, run, &figures.points));
    }
    return figures;
}

void Print(const Figures& figures, double bytesPerLoad) {
    std::printf("store_one_load_ms %.2f\n", Median(figures.store));
    std::printf("store_gui_ms %.2f\n", Median(figures.storeGui));
    std::printf("store_gui_longest_ms %.2f\n", figures.storeGuiLongest);
    std::printf("movement_4x50_ms %.2f\n", Median(figures.movement));
    std::printf("movement_gui_ms %.2f\n", Median(figures.movementGui));
    std::printf("movement_gui_gap_ms %lld\n", static_cast<long long>(figures.movementGap));
    std::printf("chart_open_ms %.2f\n", Median(figures.chart));
    std::printf("chart_points %zu\n", figures.points);
    std::printf("bytes_per_load %.0f\n", bytesPerLoad);
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string folder = (std::filesystem::temp_directory_path() / "history-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        return 1;
    }
    const std::string path = folder + "/history.sqlite3";
    if (!MakeFilledFile(path)) {
        return 1;
    }
    const double bytesPerLoad = static_cast<double>(std::filesystem::file_size(path)) /
                                (kLoads * static_cast<double>(std::size(kBillboardCodes)));

    QtUiHost host;
    MainController controller(host, ServiceHosts{});
    auto history = std::make_unique<WindowHistory>(host, controller, path, 180);
    history->Service().WaitIdle(600000);
    // A second copy's history on the same file, whose answers are timed on the GUI thread.
    GuiCalls calls;
    QObject receiver;
    HistoryService service(path, 180, [&receiver, &calls](std::function<void()> call) {
        QMetaObject::invokeMethod(
            &receiver,
            [&calls, call = std::move(call)] {
                QElapsedTimer clock;
                clock.start();
                call();
                calls.Add(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            },
            Qt::QueuedConnection);
    });
    service.WaitIdle(600000);
    BillboardHistory billboards(host, service);
    host.Window().show();
    QTest::qWaitForWindowExposed(&host.Window());
    Print(MeasureRuns(host, billboards, calls, runs), bytesPerLoad);
    history.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
