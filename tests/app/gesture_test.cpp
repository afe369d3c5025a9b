// Which gesture on which control reaches which handler, with real mouse events.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <map>
#include <string>
#include <vector>

#include "app/host/qt_ui_host.h"
#include "app/input/gesture_handlers.h"
#include "app/window/double_click_button.h"
#include "app/window/main_window.h"
#include "features/main_controller.h"
#include "features/ui/window_roles.h"
#include "tests/app/link_recorder.h"
#include "tests/app/list_rows.h"

namespace trelvano {
namespace {

// Every handler is replaced by one that adds a line to `calls`, so a test sends events to the real
// widgets and compares the whole list, which catches extra calls as well as missing ones. The
// handlers for lists and video pages also note the current row, read from the host as they run.
// SetUp connects the gestures and waits for the window to be exposed before a test sends its first
// event. The last test does without the fixture and follows one click through the real controller
// to the desktop's URL handler.
class GestureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GestureHandlers handlers{
            .windowCreated = [this] { calls.push_back("created"); },
            .refresh = [this] { calls.push_back("refresh"); },
            .goDownload = [this] { calls.push_back("goDownload"); },
            .openVideoPage =
                [this] {
                    // The row is asked for while the handler runs, as a feature would do it, so
                    // the record shows that the selection had already moved to the clicked row.
                    calls.push_back("openVideoPage row " +
                                    std::to_string(host.ListGetCurrentRow(kVideoList)));
                },
            .listDoubleClicked =
                [this](ListControl list) {
                    calls.push_back("play list " + std::to_string(static_cast<int>(list)) +
                                    " row " + std::to_string(host.ListGetCurrentRow(list)));
                },
            .playShareLink = [this] { calls.push_back("playShareLink"); },
            .batchAddShareLinks = [this] { calls.push_back("batchAddShareLinks"); },
            .listUserWorks = [this] { calls.push_back("listUserWorks"); },
            .exportUserWorks = [this] { calls.push_back("exportUserWorks"); },
        };
        ConnectGestures(window, handlers);
        window.show();
        // A fatal failure in SetUp keeps the test body from running, so no events go to a window
        // that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QtUiHost host;
    // Bound to the host's window, so `host` has to stay declared above it: members are initialised
    // in the order of declaration.
    MainWindow& window = host.Window();
    std::vector<std::string> calls;
};

TEST_F(GestureTest, RefreshAnswersOnlyADoubleClickOnItsButton) {
    // The single click comes first, while `calls` is still empty, so a handler that answered to it
    // could not hide behind the double-click's record.
    QTest::mouseClick(window.RefreshButton(), Qt::LeftButton);
    EXPECT_TRUE(calls.empty());
    QTest::mouseDClick(window.RefreshButton(), Qt::LeftButton);
    EXPECT_EQ(calls, std::vector<std::string>{"refresh"});
}

TEST_F(GestureTest, EachButtonClickReachesItsFeature) {
    // Keyed by pointer, so the loop visits the buttons in no fixed order; each pass therefore sets
    // up its own page and an empty record.
    const std::map<QPushButton*, std::string> buttons = {
        {window.Button(WindowButton::Download), "goDownload"},
        {window.Button(WindowButton::PlayShareLink), "playShareLink"},
        {window.Button(WindowButton::BatchAdd), "batchAddShareLinks"},
        {window.Button(WindowButton::UserWorks), "listUserWorks"},
        {window.Button(WindowButton::ExportWorks), "exportUserWorks"},
    };
    for (const auto& [button, handler] : buttons) {
        // Changed before the record is cleared, so that only the click itself can add to it.
        window.Pages()->setCurrentWidget(window.Pages()->widget(5));
        calls.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(calls, std::vector<std::string>{handler});
    }
}

TEST_F(GestureTest, DoubleClickOnARowPlaysFromThatRowInEveryList) {
    for (ListControl list : kAllLists) {
        QTreeWidget* widget = window.List(list);
        // The list's parent is the page widget itself, which saves a table of page numbers here.
        window.Pages()->setCurrentWidget(widget->parentWidget());
        FillRows(host, list, 5);
        calls.clear();
        // A person's double-click begins with a plain click, which selects row 3. The one expected
        // record also shows that this first click plays nothing by itself.
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, RowCenter(widget, 3));
        QTest::mouseDClick(widget->viewport(), Qt::LeftButton, {}, RowCenter(widget, 3));
        EXPECT_EQ(calls, std::vector<std::string>{
                             "play list " + std::to_string(static_cast<int>(list)) + " row 3"});
        // Below the last row there is nothing to play.
        calls.clear();
        // Five pixels above the lower edge of the viewport; this is off the rows only as long as
        // the five filled in leave room below them.
        const QPoint empty(10, widget->viewport()->height() - 5);
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, empty);
        QTest::mouseDClick(widget->viewport(), Qt::LeftButton, {}, empty);
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(GestureTest, RightClickOnAVideoRowOpensThatRowsPage) {
    QTreeWidget* videos = window.List(kVideoList);
    FillRows(host, kVideoList, 4);
    // Starts from another row, so that "row 2" in the record can only come from the right-click
    // having moved the current row.
    host.ListSetCurrentRow(kVideoList, 0);
    QContextMenuEvent onRow(QContextMenuEvent::Mouse, RowCenter(videos, 2),
                            videos->viewport()->mapToGlobal(RowCenter(videos, 2)));
    // sendEvent delivers at once and returns after the handling, so the record can be compared on
    // the next line without running the event loop.
    QCoreApplication::sendEvent(videos->viewport(), &onRow);
    EXPECT_EQ(calls, std::vector<std::string>{"openVideoPage row 2"});

    calls.clear();
    const QPoint below(10, videos->viewport()->height() - 5);
    QContextMenuEvent offRows(QContextMenuEvent::Mouse, below,
                              videos->viewport()->mapToGlobal(below));
    QCoreApplication::sendEvent(videos->viewport(), &offRows);
    EXPECT_TRUE(calls.empty());
}

TEST_F(GestureTest, ChangingTheTabPageDoesNothingElse) {
    // Goes by the window's own page count, so a page added later is covered too.
    for (int page = 0; page < window.Pages()->count(); ++page) {
        window.Pages()->setCurrentIndex(page);
    }
    EXPECT_TRUE(calls.empty());
}

TEST(ControllerGestures, GoAndDownloadHandsTheEditBoxTextToTheDesktop) {
    QtUiHost host;
    MainController controller(host, ServiceHosts{});
    ConnectGestures(host.Window(), HandlersFor(controller));
    LinkRecorder recorder;
    // The handler holds for the whole process: https links now go to the recorder's `Open`, called
    // by its name, instead of to a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
    host.Window().show();
    host.Window().MediaUrlEdit()->setText(QStringLiteral("https://v.example.invalid/play/1.mp4"));
    QTest::mouseClick(host.Window().Button(WindowButton::Download), Qt::LeftButton);
    // Taken back before the local recorder goes out of scope and before the check, so later tests
    // find the desktop as it was.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(recorder.opened,
              QList<QUrl>{QUrl(QStringLiteral("https://v.example.invalid/play/1.mp4"))});
}

}  // namespace
}  // namespace trelvano
