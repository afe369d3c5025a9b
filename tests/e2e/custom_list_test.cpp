// The custom list across restarts of the real window against the service double: rows added by
// a batch add come back in their order, its menu entry empties it for good, and a damaged file
// is set aside.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/custom_list_keeper.h"
#include "app/host/qt_text.h"
#include "app/host/qt_ui_host.h"
#include "app/window/double_click_button.h"
#include "app/window/main_window.h"
#include "features/main_controller.h"
#include "features/state/custom_list_store.h"
#include "features/ui/window_roles.h"
#include "tests/e2e/window_program.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace trelvano::testing {
namespace {

std::string WholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The program as main() wires it, with its custom list kept in `stateFolder`.
class KeptProgram : public WindowProgram {
  public:
    KeptProgram(const ServiceDouble& service, const std::string& stateFolder)
        : WindowProgram(service.Hosts(), service.CaFile()) {
        // Built once the base has made the window it works on.
        keeper_.emplace(host_.Window(), stateFolder);
    }
    // The keeper goes first, while the base's window still exists.
    ~KeptProgram() override { keeper_.reset(); }
    KeptProgram(const KeptProgram&) = delete;
    KeptProgram& operator=(const KeptProgram&) = delete;

    // Runs the window, calling `step` every 20 ms, never from inside itself, until it answers
    // true or 20 s have passed; then closes the window.
    void Run(const std::function<bool()>& step) {
        WindowProgram::Run(step, std::chrono::seconds(20), Nesting::Refused);
    }

    QTreeWidget* List() { return host_.Window().List(kCustomList); }
    // Reads the cells from the widget itself, so a comparison covers what the user would see and
    // not just what the file holds.
    std::vector<QStringList> Rows() {
        std::vector<QStringList> rows;
        for (int row = 0; row < List()->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = List()->topLevelItem(row);
            rows.push_back({item->text(CustomColumn::Number), item->text(CustomColumn::Title),
                            item->text(CustomColumn::Link)});
        }
        return rows;
    }

  private:
    std::optional<CustomListKeeper> keeper_;
};

class CustomListTest : public ServiceSuiteTest {
  protected:
    std::string ShortLink(const char* path) const {
        return "https://" + service->Hosts().shortLinkHost + path;
    }

    // Declared first, because the two paths below are built from it; members are initialised in
    // the order of declaration.
    TempFolder temp;
    const std::string state = temp.path() + "/state/trelvano";
    const std::string file = state + "/custom-list";
};

TEST_F(CustomListTest, BatchAddedRowsComeBackInTheirOrderUntilTheMenuEmptiesTheList) {
    // Outlives the first program, so that the later ones can be compared with what it showed.
    std::vector<QStringList> added;
    {
        KeptProgram program(*service, state);
        // Stage 0 enters the links and clicks, stage 1 waits for the message box and accepts it,
        // stage 2 waits for the rows.
        int stage = 0;
        program.Run([&] {
            MainWindow& window = program.host().Window();
            if (stage == 0) {
                // The first link is repeated on purpose: a duplicate must stay a row of its own,
                // which makes three rows from two different items.
                window.ShareLinkEdit()->setPlainText(QString::fromStdString(
                    ShortLink(kShortLinkChinese) + "\r\n" + ShortLink(kShortLinkThreeUrls) +
                    "\r\n" + ShortLink(kShortLinkChinese)));
                // Queued rather than clicked here, so that this step has returned before the
                // message box runs its own loop. A step still waiting inside the click could not
                // be called again to accept the box.
                QTimer::singleShot(0, window.Button(WindowButton::BatchAdd), &QPushButton::click);
                ++stage;
            } else if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->accept();  // 已全部添加
                ++stage;
            }
            return stage == 2 && program.List()->topLevelItemCount() == 3;
        });
        added = program.Rows();
    }
    ASSERT_EQ(added.size(), 3u);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(added[row][CustomColumn::Number], QString::number(row + 1));
    }
    // The first and the last are the same item; the order is the order of the links.
    EXPECT_EQ(added[0].mid(CustomColumn::Title), added[2].mid(CustomColumn::Title));
    // Comparing from the title on leaves out the numbers, which differ (1 and 3) even for the same
    // item. This line makes sure that the equality above does not hold merely because all titles
    // are alike.
    EXPECT_NE(added[0][CustomColumn::Title], added[1][CustomColumn::Title]);
    EXPECT_TRUE(added[0][CustomColumn::Title].contains(QStringLiteral("中文")));
    ASSERT_TRUE(std::filesystem::exists(file));

    // A row added before the kept ones are back stays after them.
    const QStringList late = {QStringLiteral("9"), QStringLiteral("晚到 late"),
                              QStringLiteral("x")};
    {
        KeptProgram program(*service, state);
        QtUiHost& host = program.host();
        // Done before Run starts the polling. The row index is used at once, while it still points
        // at the new row.
        const int row = host.ListAppendRow(kCustomList);
        for (int column = 0; column < CustomColumn::Count; ++column) {
            host.ListSetCell(kCustomList, row, column, ToText(late[column]));
        }
        // Three kept rows and the late one make four.
        program.Run([&] { return program.List()->topLevelItemCount() == 4; });
        std::vector<QStringList> expected = added;
        expected.push_back(late);
        EXPECT_EQ(program.Rows(), expected);
    }
    {
        KeptProgram program(*service, state);
        std::vector<QStringList> back;
        bool cleared = false;
        program.Run([&] {
            // Takes the first rows that appear and leaves the clearing to a later step. The size
            // check after the run shows whether they had all come back by then.
            if (back.empty()) {
                back = program.Rows();
                return false;
            }
            for (QAction* action : program.List()->actions()) {
                if (action->text() == QStringLiteral("清空自定义榜单")) {
                    action->trigger();
                    cleared = true;
                }
            }
            // Ends the run even if no entry matched, so that a missing entry fails at the check of
            // cleared and not by running out the 20 s.
            return true;
        });
        // Stops the test on a wrong size, since back() and pop_back() need a row to work on.
        ASSERT_EQ(back.size(), 4u);
        EXPECT_EQ(back.back(), late);
        back.pop_back();
        EXPECT_EQ(back, added);
        EXPECT_TRUE(cleared);
        EXPECT_EQ(program.List()->topLevelItemCount(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    {
        KeptProgram program(*service, state);
        int polls = 0;
        // An empty list is also what a fresh window shows, so there is no change to wait for. Ten
        // polls, about 200 ms, give rows that were wrongly kept a chance to appear.
        program.Run([&] { return ++polls == 10; });
        EXPECT_EQ(program.List()->topLevelItemCount(), 0);
    }
}

TEST_F(CustomListTest, RefreshEmptiesTheKeptListAsItEmptiesTheShownOne) {
    // Written through the store, so the program starts with two kept rows without a batch add; 0
    // means the write succeeded.
    ASSERT_EQ(CustomListStore(state).Write({{"1", "猫", "https://a.test/1"}, {"2", "狗", "b"}}), 0);
    {
        KeptProgram program(*service, state);
        MainWindow& window = program.host().Window();
        bool restored = false;
        bool refreshed = false;
        program.Run([&] {
            // Both rows must have been seen first, or an empty list at the end would prove nothing
            // about the refresh.
            if (!restored) {
                restored = program.List()->topLevelItemCount() == 2;
                return false;
            }
            if (!refreshed) {
                // The load made at start-up has to finish first, so that the one waited for below
                // is the refresh's own.
                if (program.controller().IsLoadingBillboards()) {
                    return false;
                }
                // Set before the gesture is queued, so that later polls do not ask for another
                // refresh.
                refreshed = true;
                QTimer::singleShot(0, window.RefreshButton(),
                                   [&window] { emit window.RefreshButton()->doubleClicked(); });
                return false;
            }
            // Until the queued gesture has run, the two kept rows hold this false. After that, the
            // load must be over and the video list filled again, which shows that the refresh went
            // all the way through.
            return program.List()->topLevelItemCount() == 0 &&
                   !program.controller().IsLoadingBillboards() &&
                   program.host().ListRowCount(kVideoList) > 0;
        });
        // These two tell a run that timed out early from one in which the refresh failed to empty
        // the list.
        EXPECT_TRUE(restored);
        EXPECT_TRUE(refreshed);
        EXPECT_EQ(program.List()->topLevelItemCount(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CustomListTest, ADamagedFileIsSetAsideWithANoteAndTheListStartsEmpty) {
    // No program has run yet, so the folder has to be made here.
    std::filesystem::create_directories(state);
    const std::string garbage("trelvano custom list 1\n1\tx\ty\nend\t1\t0000\n");
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the program starts.
    std::ofstream(file, std::ios::binary) << garbage;
    ::testing::internal::CaptureStderr();
    {
        KeptProgram program(*service, state);
        // The set-aside copy is the sign that the file was looked at; waiting for an empty list
        // would succeed at once.
        program.Run([&] { return std::filesystem::exists(file + ".damaged"); });
        EXPECT_EQ(program.List()->topLevelItemCount(), 0);
    }
    // Taken after the program is gone, so that the note is caught even if it is written during
    // closing.
    const std::string note = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(note.find(file + " is damaged and was not used; it is kept as " + file + ".damaged"),
              std::string::npos)
        << note;
    // The damaged bytes must survive unchanged, and the old name must be free: the file is moved,
    // not copied.
    EXPECT_EQ(WholeFile(file + ".damaged"), garbage);
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace trelvano::testing
