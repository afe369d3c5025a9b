// Where "保存到本地", "导出为 CSV…" and "保存全部到本地" sit on the window, with real mouse and key
// events, and the progress window's lines as the saving threads report to it.
#include "app/input/save_gestures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <string>
#include <thread>
#include <vector>

#include "app/host/qt_ui_host.h"
#include "app/input/gesture_handlers.h"
#include "app/player/media_player_widget.h"
#include "app/player/player_video_widget.h"
#include "app/saving/save_progress_dialog.h"
#include "app/saving/transfer_figures.h"
#include "app/window/main_window.h"
#include "features/ui/window_roles.h"
#include "tests/app/list_rows.h"
#include "tests/app/window_gesture_test.h"
#include "text/charset.h"

namespace trelvano {
namespace {

// Sends mouse and key events to a shown main window and checks which save handler a gesture
// reaches, and for which list and row. The handlers only append text to calls, so a test empties
// calls, makes the gesture and compares the whole vector, which also catches a handler that ran
// twice or should have stayed silent. The figures for size, time and speed are checked on fixed
// inputs. The progress dialog is fed reports, partly from a second thread, and its lines are read
// once the event loop has run.
class SaveGesturesTest : public testing::WindowGestureTest {
  protected:
    void SetUp() override {
        GestureHandlers gestures;
        // The row is read when the handler runs, not when the event is sent, so the recorded
        // number shows whether the click had already moved the selection by then.
        gestures.openVideoPage = [this] {
            calls.push_back("openVideoPage row " +
                            std::to_string(host.ListGetCurrentRow(kVideoList)));
        };
        ConnectGestures(window, gestures);
        SaveGestureHandlers handlers;
        handlers.saveRow = [this](ListControl list) {
            calls.push_back("save list " + std::to_string(static_cast<int>(list)) + " row " +
                            std::to_string(host.ListGetCurrentRow(list)));
        };
        handlers.saveNowPlaying = [this] { calls.push_back("saveNowPlaying"); };
        handlers.exportWorksCsv = [this] { calls.push_back("exportWorksCsv"); };
        handlers.saveAllWorks = [this] { calls.push_back("saveAllWorks"); };
        // The returned actions are kept because the player's test looks for the same QAction
        // object on two widgets and triggers it directly.
        actions = ConnectSaveGestures(window, handlers);
        // A fatal assertion inside ShowWindow would only return from that helper; the wrapper
        // makes SetUp stop as well, so no gesture is sent to a window that failed to show.
        ASSERT_NO_FATAL_FAILURE(ShowWindow());
    }

    // A right click on the row as a person makes it: the press, then the menu it opens. Answers
    // the captions of the menu, after choosing `choice` in it (none when empty).
    QStringList RightClick(QTreeWidget* list, int row, const QString& choice) {
        // The point is used in the viewport's coordinates, because an item view takes its mouse
        // events through the viewport and not through the tree widget itself.
        const QPoint at = RowCenter(list, row);
        return ChooseInMenu(
            [&] {
                QTest::mousePress(list->viewport(), Qt::RightButton, {}, at);
                QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, at);
                // QTest's press and release do not produce a context menu event by themselves, so
                // it is sent separately, after the press has had its chance to select the row.
                SendContextMenu(list->viewport(), at);
            },
            choice);
    }

    SaveActions actions;
    std::vector<std::string> calls;
};

TEST_F(SaveGesturesTest, RightClickOnARowOffersToSaveThatRowExceptOnTheVideoBillboard) {
    for (ListControl list : {kHotSongsList, kCustomList, kHotTopicsList, kRisingTopicsList}) {
        QTreeWidget* widget = window.List(list);
        // The list's parent is its tab page. It has to be the current one, or the row would not be
        // on show for the click.
        window.Pages()->setCurrentWidget(widget->parentWidget());
        FillRows(host, list, 5);
        // Selecting row 0 first makes the result telling: the handler reports the current row, so
        // "row 3" can only appear if the right press on row 3 moved the selection.
        host.ListSetCurrentRow(list, 0);
        calls.clear();
        EXPECT_EQ(RightClick(widget, 3, QStringLiteral("保存到本地")),
                  QStringList{QStringLiteral("保存到本地")});
        EXPECT_EQ(calls, std::vector<std::string>{
                             "save list " + std::to_string(static_cast<int>(list)) + " row 3"});
    }

    QTreeWidget* works = window.List(kUserWorksList);
    window.Pages()->setCurrentWidget(works->parentWidget());
    FillRows(host, kUserWorksList, 5);
    calls.clear();
    const QStringList worksMenu{QStringLiteral("保存到本地"), QStringLiteral("导出为 CSV…"),
                                QStringLiteral("保存全部到本地")};
    // Both clicks must open the same three entries in this order, whichever is chosen. Neither
    // choice saves a single row, so calls ends with just the export and the save of all, in click
    // order.
    EXPECT_EQ(RightClick(works, 2, QStringLiteral("导出为 CSV…")), worksMenu);
    EXPECT_EQ(RightClick(works, 2, QStringLiteral("保存全部到本地")), worksMenu);
    EXPECT_EQ(calls, (std::vector<std::string>{"exportWorksCsv", "saveAllWorks"}));

    // The video billboard's right click still opens the row's page, and no menu.
    QTreeWidget* videos = window.List(kVideoList);
    window.Pages()->setCurrentWidget(videos->parentWidget());
    FillRows(host, kVideoList, 5);
    calls.clear();
    // An empty answer means no menu opened to choose from. The vector compared next has one entry,
    // so the page is opened once and for the clicked row, 4.
    EXPECT_TRUE(RightClick(videos, 4, QStringLiteral("保存到本地")).isEmpty());
    EXPECT_EQ(calls, std::vector<std::string>{"openVideoPage row 4"});
}

TEST_F(SaveGesturesTest, CtrlSSavesTheSelectedRowOfTheListShown) {
    for (int page = 0; page < window.Pages()->count(); ++page) {
        window.Pages()->setCurrentIndex(page);
        for (ListControl list : kAllLists) {
            // Lists filled on an earlier page keep their rows; only the selection is set again for
            // each page.
            if (host.ListRowCount(list) == 0) {
                FillRows(host, list, 3);
            }
            // Row 1 is selected in every list, hidden ones included, so a shortcut that picked a
            // list from another page would still find a row and be caught by the list number in
            // the text.
            host.ListSetCurrentRow(list, 1);
        }
        calls.clear();
        // The key goes to the window and not to a list, so the shortcut has to work out the list
        // from the page on show, whatever has the focus.
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QTreeWidget* shown = nullptr;
        for (ListControl list : kAllLists) {
            // The list belonging to the page is found by ancestry, so the test needs no table of
            // page numbers and follows a change in tab order.
            if (window.Pages()->currentWidget()->isAncestorOf(window.List(list))) {
                shown = window.List(list);
                EXPECT_EQ(calls,
                          std::vector<std::string>{
                              "save list " + std::to_string(static_cast<int>(list)) + " row 1"})
                    << "page " << page;
            }
        }
        if (shown == nullptr) {
            EXPECT_TRUE(calls.empty()) << "the share-link page has no list to save from";
        }
    }
}

TEST_F(SaveGesturesTest, CtrlShiftSSavesTheWholeWorksListOnlyFromThatList) {
    // A widget receives keyboard focus only in an active window, and the shortcut below is
    // expected to depend on which list has the focus.
    window.activateWindow();
    for (ListControl list : {kUserWorksList, kHotSongsList, kVideoList}) {
        QTreeWidget* widget = window.List(list);
        window.Pages()->setCurrentWidget(widget->parentWidget());
        FillRows(host, list, 3);
        widget->setFocus();
        calls.clear();
        QTest::keyClick(widget, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        // For the other two lists the vector must stay empty, so the extra Shift also must not
        // fall through to the plain Ctrl+S save of the current row.
        EXPECT_EQ(calls, list == kUserWorksList ? std::vector<std::string>{"saveAllWorks"}
                                                : std::vector<std::string>{})
            << static_cast<int>(list);
    }
}

TEST_F(SaveGesturesTest, PlayersMenuOffersToSaveThePlayingItem) {
    // With the ActionsContextMenu policy Qt builds the menu from the widget's own actions, so
    // finding the action in that list is enough to know the menu offers it.
    EXPECT_TRUE(window.Player()->actions().contains(actions.saveNowPlaying));
    EXPECT_EQ(window.Player()->contextMenuPolicy(), Qt::ActionsContextMenu);
    // The picture carries the action beside full screen.
    const QList<QAction*> pictureActions = window.Player()->Video()->actions();
    EXPECT_EQ(pictureActions.size(), 2);
    EXPECT_TRUE(pictureActions.contains(actions.saveNowPlaying));
    actions.saveNowPlaying->trigger();
    EXPECT_EQ(calls, std::vector<std::string>{"saveNowPlaying"});
}

// Units step by 1024 and scaled values show three significant digits: 1536 / 1024 = 1.50 KB,
// 12,900,000 / 1,048,576 = 12.30, shown as 12.3 MB, and 1,100,000,000 / 1,073,741,824 = 1.02 GB.
// Below 1024 the count stays in whole bytes.
TEST(TransferFiguresTest, SizesReadAsAPersonReadsThem) {
    EXPECT_EQ(ByteCountText(0), QStringLiteral("0 B"));
    EXPECT_EQ(ByteCountText(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(ByteCountText(1536), QStringLiteral("1.50 KB"));
    EXPECT_EQ(ByteCountText(12'900'000), QStringLiteral("12.3 MB"));
    EXPECT_EQ(ByteCountText(1'100'000'000), QStringLiteral("1.02 GB"));
}

// Hours appear only when there are any, and then the minutes are padded to two digits: 3723 = 1 *
// 3600 + 2 * 60 + 3 gives 1:02:03, while 3599 is still 59:59. A negative time is shown as zero.
TEST(TransferFiguresTest, TimeLeftReadsAsAClock) {
    using namespace std::chrono_literals;
    EXPECT_EQ(TimeLeftText(0s), QStringLiteral("0:00"));
    EXPECT_EQ(TimeLeftText(42s), QStringLiteral("0:42"));
    EXPECT_EQ(TimeLeftText(3599s), QStringLiteral("59:59"));
    EXPECT_EQ(TimeLeftText(3723s), QStringLiteral("1:02:03"));
    EXPECT_EQ(TimeLeftText(-5s), QStringLiteral("0:00"));
}

TEST(TransferFiguresTest, SpeedOverTheLastSeconds) {
    using namespace std::chrono_literals;
    RateMeter meter;
    // Times are passed in by hand from a fixed start, so the speeds are exact and the test never
    // waits.
    const RateMeter::Clock::time_point start{};
    meter.Add(0, start);
    // One sample spans no time, so the speed is zero and not a division by zero.
    EXPECT_EQ(meter.BytesPerSecond(), 0.0);
    meter.Add(1'000'000, start + 1s);
    EXPECT_DOUBLE_EQ(meter.BytesPerSecond(), 1'000'000.0);
    // A slow stretch later: the old fast second leaves the window.
    for (int second = 2; second <= 10; ++second) {
        // Add takes the running total, not the step: 1,001,000 at second 2 up to 1,009,000 at
        // second 10, which is 1000 bytes a second. If the sample from second 0 still counted, the
        // result would be 1,009,000 / 10 = 100,900.
        meter.Add(1'000'000 + (second - 1) * 1000, start + second * 1s);
    }
    EXPECT_NEAR(meter.BytesPerSecond(), 1000.0, 1.0);
    // A total of 10 after 1,009,000 cannot be progress of the same transfer, so the old samples
    // are dropped and a single one is left, giving zero again.
    meter.Add(10, start + 11s);  // a new start
    EXPECT_EQ(meter.BytesPerSecond(), 0.0);
}

class SaveProgressDialogTest : public ::testing::Test {
  protected:
    void Settle() {
        // Reports from another thread take effect in the event loop. Several rounds also pick up
        // events that were posted while earlier ones were handled.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    QWidget parent;
    std::vector<int> cancelled;
    int batchCancels = 0;
    std::vector<Text> messages;
    // Declared last on purpose: the callbacks write to the members above, and members are
    // destroyed in reverse order, so the dialog goes before them and before its parent, which
    // would otherwise delete it as a child.
    SaveProgressDialog dialog{&parent, [this](int job) { cancelled.push_back(job); },
                              [this] { ++batchCancels; },
                              [this](const Text& message) { messages.push_back(message); }};
};

TEST_F(SaveProgressDialogTest, ShowsEachSaveFromTheSavingThread) {
    std::thread saving([this] {
        dialog.OnQueued(1, Utf8ToGbk("猫咪"));
        dialog.OnQueued(2, Utf8ToGbk("歌"));
        dialog.OnStarted(1);
        dialog.OnProgress(1, 1536, 3072);
        dialog.OnStarted(2);
        dialog.OnProgress(2, 2048, std::nullopt);
    });
    // Joining first guarantees that all six reports have been made before the events are processed
    // and the lines are read.
    saving.join();
    Settle();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isModal());
    // 1536 of 3072 bytes is one half, which is 500 on a bar that counts in thousandths.
    EXPECT_EQ(dialog.Bar(1)->value(), 500);
    EXPECT_TRUE(dialog.Figures(1)->text().startsWith(QStringLiteral("1.50 KB / 3.00 KB")))
        << dialog.Figures(1)->text().toStdString();
    EXPECT_TRUE(dialog.Figures(1)->text().endsWith(QStringLiteral("/s")));
    EXPECT_EQ(dialog.Bar(2)->maximum(), 0);  // no length: a busy bar
    EXPECT_TRUE(dialog.Figures(2)->text().startsWith(QStringLiteral("2.00 KB")));

    // The click reaches the callback directly, with the job's number. The button is disabled at
    // once, before the saving side confirms the end, so the same save cannot be cancelled twice
    // from here.
    QTest::mouseClick(dialog.CancelButton(2), Qt::LeftButton);
    EXPECT_EQ(cancelled, std::vector<int>{2});
    EXPECT_FALSE(dialog.CancelButton(2)->isEnabled());

    dialog.OnFinished(1, SaveOutcome::Saved("/home/u/Videos/trelvano/猫咪.mp4"));
    dialog.OnFinished(2, SaveOutcome::Cancelled());
    Settle();
    // The last progress report stood at half, so it is the finish that fills the bar.
    EXPECT_EQ(dialog.Bar(1)->value(), dialog.Bar(1)->maximum());
    EXPECT_EQ(dialog.Figures(1)->text(),
              QStringLiteral("已保存：/home/u/Videos/trelvano/猫咪.mp4"));
    EXPECT_EQ(dialog.Figures(2)->text(), QStringLiteral("已取消"));
    // Only failures are worth a message; a finished save and a cancelled one are told in their
    // lines alone.
    EXPECT_TRUE(messages.empty());

    // Closed, the window forgets the saves that ended and keeps those still running.
    dialog.OnQueued(3, Utf8ToGbk("还在下载"));
    // Job 3 needs its line before the close, otherwise there would be no unfinished save to keep.
    Settle();
    dialog.close();
    EXPECT_EQ(dialog.Bar(1), nullptr);
    EXPECT_EQ(dialog.Bar(2), nullptr);
    ASSERT_NE(dialog.Bar(3), nullptr);
    EXPECT_TRUE(dialog.CancelButton(3)->isEnabled());
}

TEST_F(SaveProgressDialogTest, FailureSaysWhyInAMessage) {
    // The job fails without ever having started, so a line must be able to go from queued straight
    // to ended.
    dialog.OnQueued(7, Utf8ToGbk("猫咪"));
    dialog.OnFinished(7, SaveOutcome::Failed(Utf8ToGbk("磁盘空间不足：/x")));
    Settle();
    // The message adds the title to the reason, because it is read away from the line; the line
    // itself gives the reason only.
    EXPECT_EQ(messages, std::vector<Text>{Utf8ToGbk("保存失败：猫咪（磁盘空间不足：/x）")});
    EXPECT_EQ(dialog.Figures(7)->text(), QStringLiteral("失败：磁盘空间不足：/x"));
    EXPECT_FALSE(dialog.CancelButton(7)->isEnabled());
    // Asking for a job the dialog never heard of gives null, the same answer as for one it has
    // forgotten.
    EXPECT_EQ(dialog.Bar(99), nullptr);
}

TEST_F(SaveProgressDialogTest, ABatchHasOneLineAboveItsWorksInFlightAndOneCancel) {
    std::thread saving([this] {
        dialog.OnBatchStarted(3, 44, "/home/u/Videos/trelvano");
        dialog.OnWorkStarted(1, Utf8ToGbk("第一个"));
        dialog.OnWorkStarted(2, Utf8ToGbk("第二个"));
        dialog.OnWorkProgress(1, 1024, 2048);
        dialog.OnBatchProgress({.ended = 0, .total = 3, .bytes = 1024, .bytesLeft = 5120});
        dialog.OnWorkEnded(1, SaveOutcome::Saved("/home/u/Videos/trelvano/第一个.mp4"));
    });
    saving.join();
    Settle();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_NE(dialog.BatchLineFigures(), nullptr);
    EXPECT_TRUE(dialog.BatchLineFigures()->text().startsWith(QStringLiteral("0 / 3 个    1.00 KB")))
        << dialog.BatchLineFigures()->text().toStdString();
    // A line per work in flight, under the batch's line and without a cancel of its own.
    EXPECT_EQ(dialog.Bar(1), nullptr);
    ASSERT_NE(dialog.Bar(2), nullptr);
    // isVisibleTo asks whether the button itself was hidden, independent of whether the dialog is
    // on screen.
    EXPECT_FALSE(dialog.CancelButton(2)->isVisibleTo(&dialog));
    // Both positions are mapped into the dialog because the widgets may have different parents;
    // the smaller y is the higher one.
    EXPECT_LT(dialog.BatchLineFigures()->mapTo(&dialog, QPoint()).y(),
              dialog.Bar(2)->mapTo(&dialog, QPoint()).y());

    // Speed and time left once the meter has two samples apart in time.
    QTest::qWait(30);
    // At least about 30 ms after the first sample, 3072 more bytes have come and 2048 are left, so
    // the time left is a fraction of a second. The check leaves the last digit open: it holds up
    // to 0:09, which allows for a slow machine.
    dialog.OnBatchProgress({.ended = 1, .total = 3, .bytes = 4096, .bytesLeft = 2048});
    Settle();
    EXPECT_TRUE(dialog.BatchLineFigures()->text().contains(QStringLiteral("还需 0:0")))
        << dialog.BatchLineFigures()->text().toStdString();

    // The batch has its own callback, so the list of single cancelled jobs stays empty.
    QTest::mouseClick(dialog.BatchLineCancel(), Qt::LeftButton);
    EXPECT_EQ(batchCancels, 1);
    EXPECT_TRUE(cancelled.empty());
    BatchReport report;
    report.saved = 1;
    report.cancelled = true;
    report.folder = "/home/u/Videos/trelvano";
    dialog.OnBatchFinished(report);
    Settle();
    EXPECT_EQ(
        dialog.BatchLineFigures()->text(),
        QStringLiteral("已取消，已保存 1 个，跳过 0 个已有，失败 0 个（/home/u/Videos/trelvano）"));
    EXPECT_TRUE(messages.empty());  // the person cancelled: no box

    // The report is reused with its saved count and folder. Without the cancelled flag the text
    // loses its opening word, and the failure now brings up one message: the summary, then a line
    // with title and reason.
    report.cancelled = false;
    report.failed = 1;
    report.failures = {{Utf8ToGbk("坏的"), Utf8ToGbk("服务器回答 404")}};
    dialog.OnBatchFinished(report);
    Settle();
    EXPECT_EQ(messages, std::vector<Text>{Utf8ToGbk(
                            "已保存 1 个，跳过 0 个已有，失败 1 个（/home/u/Videos/trelvano）\n"
                            "保存失败：坏的（服务器回答 404）")});
}

TEST_F(SaveProgressDialogTest, AnUnfinishedBatchIsOfferedInOneLineAndWaitsForTheAnswer) {
    std::vector<std::string> answers;
    dialog.OfferUnfinished(
        12, [&] { answers.push_back("go on"); }, [&] { answers.push_back("drop"); });
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(dialog.OfferQuestion()->text(), QStringLiteral("上次有 12 个作品未保存完，继续？"));
    // Showing the question must not answer it; both callbacks wait for a click.
    EXPECT_TRUE(answers.empty());
    QTest::mouseClick(dialog.OfferGoOnButton(), Qt::LeftButton);
    EXPECT_EQ(answers, std::vector<std::string>{"go on"});
    // Once answered, the question is taken off the dialog, so it cannot be answered a second time.
    EXPECT_FALSE(dialog.OfferQuestion()->isVisibleTo(&dialog));
}

}  // namespace
}  // namespace trelvano
