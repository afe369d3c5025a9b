// QtUiHost on real widgets: the control operations, the waits, the background routine, files,
// message boxes, links and random numbers.
#include "app/host/qt_ui_host.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>

#include "app/player/media_player_widget.h"
#include "app/window/main_window.h"
#include "features/ui/window_roles.h"
#include "tests/app/link_recorder.h"
#include "text/charset.h"

namespace trelvano {
namespace {

using Clock = std::chrono::steady_clock;

// Text goes to and comes from the host as GBK, while the literals here are UTF-8, so expected
// values are converted first. Plain ASCII literals are passed as they are, since their bytes are
// the same in both encodings.
Text Gbk(const char* utf8) {
    return Utf8ToGbk(utf8);
}

// The cast drops the fraction, so 39.9 ms counts as 39. A lower-bound check therefore cannot pass
// through rounding up.
long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Keeps the GUI thread handling events until `done` holds or the limit runs out.
template <typename Predicate>
bool PumpUntil(UiHost& host, Predicate done,
               std::chrono::seconds limit = std::chrono::seconds(20)) {
    // A steady clock keeps the limit correct even if the system time is changed during a test.
    const Clock::time_point deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline) {
        host.WaitResponsive(5);
    }
    // The condition is asked once more after the loop, so one that came true during the last wait
    // still counts although the deadline has passed.
    return done();
}

// GoogleTest builds a new fixture for each test, so each one starts with its own host and window,
// and with empty lists. The QApplication made in main has to exist by then, as widgets cannot be
// created without it.
class QtUiHostTest : public ::testing::Test {
  protected:
    QtUiHost host;
    // Must stay below `host`: members are initialised in the order they are declared, and this
    // reference is taken from the finished host.
    MainWindow& window = host.Window();
};

TEST_F(QtUiHostTest, ListRowsAndCellsCarryGbkTextAndMissingCellsReadEmpty) {
    const ListControl list = kVideoList;
    EXPECT_EQ(host.ListRowCount(list), 0);
    EXPECT_EQ(host.ListAppendRow(list), 0);
    EXPECT_EQ(host.ListAppendRow(list), 1);
    EXPECT_EQ(host.ListRowCount(list), 2);

    host.ListSetCell(list, 1, 1, Gbk("热门视频标题"));
    host.ListSetCell(list, 1, 3, "https://www.douyin.com/video/1");  // the hidden link column
    EXPECT_EQ(window.List(kVideoList)->topLevelItem(1)->text(1), QString::fromUtf8("热门视频标题"));
    EXPECT_EQ(host.ListGetCell(list, 1, 1), Gbk("热门视频标题"));
    EXPECT_EQ(host.ListGetCell(list, 1, 3), "https://www.douyin.com/video/1");
    // Row 0 exists but this cell was never written, which reads the same as a cell that is not
    // there.
    EXPECT_EQ(host.ListGetCell(list, 0, 1), "");

    // Cells that do not exist read as "" and writes to them change nothing.
    host.ListSetCell(list, 5, 0, "x");
    host.ListSetCell(list, 0, 9, "x");
    // Still 2: the write to row 5 did not append rows to reach it.
    EXPECT_EQ(host.ListRowCount(list), 2);
    EXPECT_EQ(host.ListGetCell(list, 2, 0), "");
    EXPECT_EQ(host.ListGetCell(list, -1, 0), "");
    EXPECT_EQ(host.ListGetCell(list, 0, 5), "");

    host.ListScrollIntoView(list, 1);
    host.ListDeleteAllRows(list);
    EXPECT_EQ(host.ListRowCount(list), 0);
    EXPECT_EQ(host.ListRowCount(kHotSongsList), 0);
}

TEST_F(QtUiHostTest, CurrentRowIsTheSelectedRowAndMinusOneWithoutOne) {
    const ListControl list = kHotSongsList;
    EXPECT_EQ(host.ListGetCurrentRow(list), -1);
    for (int row = 0; row < 4; ++row) {
        host.ListAppendRow(list);
    }
    // Appending must not make a row current by itself; -1 lasts until a row is set.
    EXPECT_EQ(host.ListGetCurrentRow(list), -1);
    host.ListSetCurrentRow(list, 2);
    EXPECT_EQ(host.ListGetCurrentRow(list), 2);
    EXPECT_TRUE(window.List(kHotSongsList)->topLevelItem(2)->isSelected());
    host.ListSetCurrentRow(list, 3);
    EXPECT_EQ(host.ListGetCurrentRow(list), 3);
    EXPECT_FALSE(window.List(kHotSongsList)->topLevelItem(2)->isSelected());
    // A pick one past the last row leaves no row current instead of a row that is not there.
    host.ListSetCurrentRow(list, 4);
    EXPECT_EQ(host.ListGetCurrentRow(list), -1);
    host.ListSetCurrentRow(list, 0);
    // Row 0 is current at this point, so the -1 that follows comes from the deletion and not from
    // the out-of-range pick before it.
    host.ListDeleteAllRows(list);
    EXPECT_EQ(host.ListGetCurrentRow(list), -1);
}

TEST_F(QtUiHostTest, LabelsEditsComboAndTabs) {
    host.LabelSetCaption(kNowPlayingLabel, Gbk("正在播放 一首歌"));
    EXPECT_EQ(window.Label(kNowPlayingLabel)->text(), QString::fromUtf8("正在播放 一首歌"));
    host.LabelSetCaption(kLikesLabel, Gbk("点赞数：12"));
    EXPECT_EQ(window.Label(kLikesLabel)->text(), QString::fromUtf8("点赞数：12"));

    host.EditSetText(kMediaUrlEdit, "https://example.invalid/a.mp4");
    EXPECT_EQ(window.MediaUrlEdit()->text(), QStringLiteral("https://example.invalid/a.mp4"));
    window.ShareLinkEdit()->setPlainText(QString::fromUtf8("第一行\n第二行"));
    // The multi-line box answers its lines separated by CR LF, as a native one does.
    EXPECT_EQ(host.EditGetText(kShareLinkEdit), Gbk("第一行\r\n第二行"));
    // The other direction: each CR LF becomes the single line feed the widget holds, and reading
    // it back gives CR LF again without doubling the CR.
    host.EditSetText(kShareLinkEdit, Gbk("甲\r\n乙"));
    EXPECT_EQ(window.ShareLinkEdit()->toPlainText(), QString::fromUtf8("甲\n乙"));
    EXPECT_EQ(host.EditGetText(kShareLinkEdit), Gbk("甲\r\n乙"));
    host.EditSetText(kShareLinkEdit, "");
    EXPECT_EQ(host.EditGetText(kShareLinkEdit), "");

    host.ComboSetSelection(kPlayModeCombo, 2);
    EXPECT_EQ(host.ComboGetSelection(kPlayModeCombo), 2);
    // Callers pass play modes as indexes, so the order of the entries matters: index 2 has to be
    // the single-loop one.
    EXPECT_EQ(window.PlayModeBox()->currentText(), QString::fromUtf8("单个循环"));
    host.ComboSetSelection(kPlayModeCombo, 0);
    EXPECT_EQ(host.ComboGetSelection(kPlayModeCombo), 0);

    host.TabSelectPage(kPages, 4);
    EXPECT_EQ(window.Pages()->currentIndex(), 4);
    // An index without a page is ignored; page 4 stays in front and the index is not clamped to
    // the last page.
    host.TabSelectPage(kPages, 7);
    EXPECT_EQ(window.Pages()->currentIndex(), 4);
}

TEST_F(QtUiHostTest, WaitResponsiveNeverReturnsEarlyAndHandlesEventsMeanwhile) {
    for (int milliseconds : {1, 7, 16, 45, 120}) {
        bool handled = false;
        // A zero timer fires only when an event loop runs, so `handled` turns true only if the
        // wait handles events and does not just sleep.
        QTimer::singleShot(0, [&handled] { handled = true; });
        const Clock::time_point start = Clock::now();
        host.WaitResponsive(milliseconds);
        EXPECT_GE(MillisecondsSince(start), milliseconds);
        EXPECT_TRUE(handled) << milliseconds;
    }
    // Zero and negative lengths return at once; the 50 ms bound covers both calls together.
    const Clock::time_point start = Clock::now();
    host.WaitResponsive(0);
    host.WaitResponsive(-5);
    EXPECT_LT(MillisecondsSince(start), 50);
}

TEST_F(QtUiHostTest, NestedWaitRunsToItsEndBeforeTheOuterWaitGoesOn) {
    std::vector<std::string> steps;
    // This handler is called from the outer wait's loop, so the inner wait sits above it on the
    // same stack. The outer one cannot return at 40 ms; it has to let the handler finish at about
    // 10 + 150 = 160 ms.
    QTimer::singleShot(10, [&] {
        steps.push_back("inner start");
        host.WaitResponsive(150);
        steps.push_back("inner end");
    });
    const Clock::time_point start = Clock::now();
    host.WaitResponsive(40);
    steps.push_back("outer end");
    // The outer wait was due after 40 ms, but the handler inside it waits 150 ms more.
    EXPECT_GE(MillisecondsSince(start), 160);
    EXPECT_EQ(steps, (std::vector<std::string>{"inner start", "inner end", "outer end"}));
}

// What "next item" on the desktop's media controls does to a playback run.
TEST_F(QtUiHostTest, EndCurrentWaitEndsOnlyTheInnermostWait) {
    ProgramLifetime& lifetime = host.Lifetime();
    // Stays -1 if the handler never gets past its wait, which the check for at least 0 catches.
    long long innerMilliseconds = -1;
    QTimer::singleShot(10, [&] {
        // Fires inside the inner wait's loop, when two waits are running, and so shows which of
        // them the call ends.
        QTimer::singleShot(30, [&] { lifetime.EndCurrentWait(); });
        const Clock::time_point start = Clock::now();
        host.WaitResponsive(60000);
        innerMilliseconds = MillisecondsSince(start);
    });
    const Clock::time_point start = Clock::now();
    host.WaitResponsive(400);
    EXPECT_GE(innerMilliseconds, 0);
    // The end is asked for after about 30 ms. Ten seconds allows for a slow machine and is still
    // far below the 60 seconds of a wait that was not ended.
    EXPECT_LT(innerMilliseconds, 10000);
    // The outer wait kept its own time.
    EXPECT_GE(MillisecondsSince(start), 400);

    // Ending a wait when none is running has no effect on the next one.
    lifetime.EndCurrentWait();
    const Clock::time_point later = Clock::now();
    host.WaitResponsive(50);
    EXPECT_GE(MillisecondsSince(later), 50);
}

TEST_F(QtUiHostTest, ProcessPendingEventsHandlesWhatIsWaiting) {
    bool handled = false;
    // Queued on purpose: on the same thread a direct call would run at once and show nothing about
    // pending events.
    QMetaObject::invokeMethod(
        &window, [&handled] { handled = true; }, Qt::QueuedConnection);
    host.ProcessPendingEvents();
    EXPECT_TRUE(handled);
}

TEST_F(QtUiHostTest, OperationsFromTheBackgroundRoutineRunOnTheGuiThread) {
    std::set<QThread*> fillingThreads;
    QObject::connect(window.List(kHotTopicsList)->model(), &QAbstractItemModel::rowsInserted,
                     &window,
                     [&fillingThreads] { fillingThreads.insert(QThread::currentThread()); });
    // Set last by the routine. Once the GUI thread sees it true, the earlier writes to the plain
    // variables `readBack` and `routineThread` are visible there too.
    std::atomic<bool> done{false};
    std::atomic<int> lastRow{-2};
    Text readBack;
    QThread* routineThread = nullptr;
    host.StartBackgroundThread([&] {
        routineThread = QThread::currentThread();
        host.ComboSetSelection(kPlayModeCombo, 1);
        for (int i = 0; i < 200; ++i) {
            // The row index is used by the very next calls, so the append has to be complete, with
            // its result handed back, before it returns to the routine.
            const int row = host.ListAppendRow(kHotTopicsList);
            host.ListSetCell(kHotTopicsList, row, 0, std::to_string(i + 1));
            host.ListSetCell(kHotTopicsList, row, 1, Gbk("热点"));
            lastRow = row;
        }
        readBack = host.ListGetCell(kHotTopicsList, 199, 1);
        done = true;
    });
    // The GUI thread has to keep handling events here; if it blocked, the routine's list and combo
    // calls could not be carried out on it.
    ASSERT_TRUE(PumpUntil(host, [&] { return done.load(); }));
    // 200 appends to an empty list give rows 0 to 199, and column 0 holds the index plus one, so
    // row 199 reads "200".
    EXPECT_EQ(lastRow.load(), 199);
    EXPECT_EQ(readBack, Gbk("热点"));
    EXPECT_EQ(window.List(kHotTopicsList)->topLevelItemCount(), 200);
    EXPECT_EQ(window.List(kHotTopicsList)->topLevelItem(199)->text(0), QStringLiteral("200"));
    EXPECT_EQ(window.PlayModeBox()->currentIndex(), 1);
    EXPECT_NE(routineThread, QThread::currentThread());
    EXPECT_EQ(fillingThreads, std::set<QThread*>{QThread::currentThread()});
}

TEST_F(QtUiHostTest, WriteFileBytesCreatesOrReplacesTheFileWithExactlyTheBytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The Chinese file name makes the encoding matter: the streams open the UTF-8 path, the host
    // gets the GBK one, and both must reach the same file.
    const std::string utf8Path = (dir.path() + QString::fromUtf8("/作者昵称.txt")).toStdString();
    const Text gbkPath = Utf8ToGbk(utf8Path);
    {
        // The old content is longer than the new. Writing 7 bytes over these 100 without
        // truncating would leave 93 of them behind.
        std::ofstream longer(utf8Path, std::ios::binary);
        longer << std::string(100, 'z');
    }
    // A zero byte, a CR LF pair and bytes above 0x7F: stopping at the zero, translating line ends
    // or re-encoding would each change the result.
    const ByteBuffer bytes = {'a', 0, '\r', '\n', 0xB2, 0xE2, 0xFF};
    const FileWriteResult written = host.WriteFileBytes(gbkPath, bytes);
    EXPECT_TRUE(written.ok) << written.reason;
    std::ifstream in(utf8Path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const ByteBuffer onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, bytes);

    // A directory cannot be opened for writing as a file, which gives a dependable failure; the
    // result must then carry a reason.
    const FileWriteResult refused = host.WriteFileBytes(Utf8ToGbk(dir.path().toStdString()), bytes);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.reason.empty());
}

TEST_F(QtUiHostTest, RandomIntStaysWithinBothBoundsAndReachesThem) {
    std::set<int> seen;
    // With roughly even draws, the chance that one of five values is missing after 2000 is
    // negligible, so the exact set can be expected.
    for (int draw = 0; draw < 2000; ++draw) {
        const int value = host.RandomInt(0, 4);
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 4);
        seen.insert(value);
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(host.RandomInt(7, 7), 7);
    // Bounds given in reverse are accepted, and the value lies between them all the same.
    const int swapped = host.RandomInt(3, 1);
    EXPECT_GE(swapped, 1);
    EXPECT_LE(swapped, 3);
}

TEST_F(QtUiHostTest, ShowMessageIsAModalBoxWithOneOkButton) {
    QString shownText;
    int buttonCount = 0;
    bool wasModal = false;
    // Has to be scheduled before ShowMessage, which returns only when the box is closed. The timer
    // fires in the box's own loop, notes its state and then clicks OK to let the test go on.
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        wasModal = box->isModal();
        shownText = box->text();
        buttonCount = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    host.ShowMessage(Gbk("请输入正确的分享链接"));
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(shownText, QString::fromUtf8("请输入正确的分享链接"));
    EXPECT_EQ(buttonCount, 1);
}

TEST_F(QtUiHostTest, OpenWithDefaultHandlerHandsOverWholeUrlsAndNeverABareName) {
    LinkRecorder recorder;
    // "" catches what the desktop would be handed without a scheme.
    const char* schemes[] = {"", "http", "https", "file"};
    for (const char* scheme : schemes) {
        // Qt calls the recorder's method by the name "Open" instead of starting a desktop program,
        // so renaming that method would break the hand-over.
        QDesktopServices::setUrlHandler(QString::fromUtf8(scheme), &recorder, "Open");
    }
    host.OpenWithDefaultHandler("https://www.douyin.com/video/7100000000000000001");
    host.OpenWithDefaultHandler("");
    // Names that a shell open would take for files beside the program, or a path.
    host.OpenWithDefaultHandler("CMakeLists.txt");
    host.OpenWithDefaultHandler("/etc/passwd");
    host.OpenWithDefaultHandler("video.mp4?x=1");
    for (const char* scheme : schemes) {
        // URL handlers are registered for the whole process, while the recorder lives only as long
        // as this test.
        QDesktopServices::unsetUrlHandler(QString::fromUtf8(scheme));
    }
    // Five calls, one link: the empty string and the three names without a scheme are dropped.
    EXPECT_EQ(
        recorder.opened,
        QList<QUrl>{QUrl(QStringLiteral("https://www.douyin.com/video/7100000000000000001"))});
}

TEST_F(QtUiHostTest, PlayerSetUrlTakesTheFirstMirrorAndEmptyStops) {
    host.PlayerSetUrl("http://127.0.0.1:9/a.mp4,http://127.0.0.1:9/b.mp4");
    EXPECT_EQ(window.Player()->Source(), QUrl(QStringLiteral("http://127.0.0.1:9/a.mp4")));
    host.PlayerSetUrl("");
    EXPECT_TRUE(window.Player()->Source().isEmpty());
    EXPECT_EQ(window.Player()->PlaybackState(), PlayState::Stopped);
}

TEST_F(QtUiHostTest, APlaybackRunPlaysEveryItemOnThePlayersOneEngine) {
    // A run plays item after item from inside a handler, waiting in nested loops in between;
    // every item goes to the same engine, and the last one handed over is the one that plays.
    const QList<QObject*> before = window.Player()->findChildren<QObject*>();
    QTimer::singleShot(0, &window, [&] {
        for (int item = 0; item < 5; ++item) {
            host.PlayerSetUrl("http://127.0.0.1:9/item" + std::to_string(item) + ".mp4");
            host.WaitResponsive(10);
        }
    });
    // The five items need about 5 × 10 = 50 ms, and this wait cannot end before the handler
    // running inside it has returned.
    host.WaitResponsive(300);
    // The same pointers in the same order: an engine created or replaced for an item would change
    // the list of child objects.
    EXPECT_EQ(window.Player()->findChildren<QObject*>(), before);
    EXPECT_EQ(window.Player()->CurrentUrls(), QStringLiteral("http://127.0.0.1:9/item4.mp4"));
}

}  // namespace
}  // namespace trelvano
