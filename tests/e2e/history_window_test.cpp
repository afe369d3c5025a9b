// The billboard history in the real window, offscreen, against the loopback service double and a
// real SQLite file: the 变化 column over three loads, the trend window of a row opened from the
// menu entry, and where the history lives and how long it keeps loads.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <chrono>
#include <functional>

#include "app/host/qt_ui_host.h"
#include "app/remembered_settings.h"
#include "app/window/main_window.h"
#include "app/window/trend_window.h"
#include "app/window_history.h"
#include "features/main_controller.h"
#include "features/ui/window_roles.h"
#include "tests/e2e/window_program.h"
#include "tests/support/history_fixtures.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"
#include "text/charset.h"

namespace trelvano::testing {
namespace {

constexpr ListControl kBillboards[] = {kHotTopicsList, kRisingTopicsList, kVideoList,
                                       kHotSongsList};

int ChangeColumn(ListControl list) {
    return list == kHotSongsList ? static_cast<int>(SongColumn::Change)
           : list == kVideoList  ? static_cast<int>(VideoColumn::Change)
                                 : static_cast<int>(TopicColumn::Change);
}

void ServeLoad(ServiceDouble& service, const std::vector<std::string>& names) {
    for (int type : {1, 9, 4, 5}) {
        service.SetBillboard(type, ChosenBillboardJson(type, names));
    }
}

QAction* TrendAction(MainWindow& window) {
    for (QAction* action : window.actions()) {
        if (action->text() == QStringLiteral("查看走势")) {
            return action;
        }
    }
    return nullptr;
}

TrendWindow* OpenTrendWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* trend = qobject_cast<TrendWindow*>(widget); trend != nullptr) {
            return trend;
        }
    }
    return nullptr;
}

TEST(HistoryWindowTest, ThreeLoadsShowTheirMovementAndTheTrendWindowDrawsTheStoredRanks) {
    ServiceDouble service;
    ASSERT_TRUE(service.Start());
    ServeLoad(service, kThreeLoads[0]);
    TempFolder folder;
    WindowProgram program(service.Hosts(), service.CaFile());
    QtUiHost& host = program.host();
    MainController& controller = program.controller();
    WindowHistory history(host, controller, folder.path() + "/history.sqlite3", 180);

    std::vector<std::vector<std::vector<std::string>>> seen;  // load, list, row
    int settledTicks = 0;
    std::vector<int> trendRanks;
    QString summary;
    QString tip;
    const auto step = [&] {
        const bool idle = !controller.IsLoadingBillboards() && history.Service().WaitIdle(0);
        // The movement lands as queued calls after the last job: one more tick lets them run.
        settledTicks = idle ? settledTicks + 1 : 0;
        if (settledTicks < 2) {
            return false;
        }
        if (seen.size() < kThreeLoads.size()) {
            auto& load = seen.emplace_back();
            for (ListControl list : kBillboards) {
                auto& rows = load.emplace_back();
                for (int row = 0; row < host.ListRowCount(list); ++row) {
                    rows.push_back(GbkToUtf8(host.ListGetCell(list, row, ChangeColumn(list))));
                }
            }
            if (seen.size() < kThreeLoads.size()) {
                ServeLoad(service, kThreeLoads[seen.size()]);
                settledTicks = 0;
                controller.OnRefresh();  // what a double-click on the refresh button does
            } else {
                // B is the last row of the video list: the menu entry's key opens its trend.
                host.Window().Pages()->setCurrentIndex(TabPage::Videos);
                host.ListSetCurrentRow(kVideoList, 3);
                TrendAction(host.Window())->trigger();
            }
            return false;
        }
        if (TrendWindow* trend = OpenTrendWindow(); trend != nullptr) {
            for (const TrendPoint& point : trend->Chart()->Points()) {
                trendRanks.push_back(point.rank);
            }
            summary = trend->Summary();
            // The pointer over the second point: the tip tells its time, rank and value.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(trend));
            const QPointF at = trend->Chart()->RankPointAt(1);
            QMouseEvent move(QEvent::MouseMove, at, trend->Chart()->mapToGlobal(at), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(trend->Chart(), &move);
            tip = QToolTip::text();
            return true;
        }
        return false;
    };
    EXPECT_EQ(program.Run(step, std::chrono::seconds(60)), 0);

    ASSERT_EQ(seen.size(), kThreeLoads.size());
    for (std::size_t load = 0; load < seen.size(); ++load) {
        for (const auto& rows : seen[load]) {
            EXPECT_EQ(rows, kMovementAfter[load]) << "load " << load;
        }
    }
    EXPECT_EQ(trendRanks, kRanksOfB);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("共 3 次加载，自 "))) << summary.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("排名 1"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("热度 500000"))) << tip.toStdString();
}

TEST(HistoryWindowTest, TheMenuEntryIsOnTheTopicAndSongListsAndTheKeyIsControlT) {
    QtUiHost host;
    ServiceHosts hosts;
    MainController controller(host, hosts);
    TempFolder folder;
    WindowHistory history(host, controller, folder.path() + "/history.sqlite3", 180);
    QAction* action = TrendAction(host.Window());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    for (ListControl list : {kHotTopicsList, kRisingTopicsList, kHotSongsList}) {
        EXPECT_TRUE(host.Window().List(list)->actions().contains(action));
        EXPECT_EQ(host.Window().List(list)->contextMenuPolicy(), Qt::ActionsContextMenu);
    }
    // The video list's right click opens the video's page, as it always did.
    EXPECT_FALSE(host.Window().List(kVideoList)->actions().contains(action));
    // The headers keep their columns and gain 变化 last.
    QTreeWidget* videos = host.Window().List(kVideoList);
    EXPECT_EQ(videos->columnCount(), VideoColumn::Count);
    EXPECT_EQ(videos->headerItem()->text(VideoColumn::Change), QStringLiteral("变化"));
    EXPECT_EQ(videos->headerItem()->text(VideoColumn::Author), QStringLiteral("作者"));
}

TEST(HistorySettingsTest, TheFileIsInTheDataFolderAndKeepDaysComesFromTheSettings) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    EXPECT_EQ(HistoryFilePath(), home.path() + QStringLiteral("/trelvano/history.sqlite3"));
    qputenv("XDG_DATA_HOME", savedData);

    int files = 0;
    struct Case {
        const char* file;
        int keepDays;
        bool noted;
    };
    for (const Case& c :
         {Case{"", 180, false}, Case{"[history]\nkeepDays=0\n", 0, false},
          Case{"[history]\nkeepDays=30\n", 30, false}, Case{"[history]\nkeepDays=-5\n", 180, true},
          Case{"[history]\nkeepDays=lots\n", 180, true}}) {
        // A file of its own for each case: the settings reader caches what it read by name.
        const QString path = home.path() + QStringLiteral("/%1.conf").arg(++files);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        file.close();
        const RememberedSettings settings = LoadSettings(path);
        EXPECT_EQ(settings.historyKeepDays, c.keepDays) << c.file;
        EXPECT_EQ(settings.note.contains(QStringLiteral("history/keepDays")), c.noted) << c.file;
    }
}

}  // namespace
}  // namespace trelvano::testing

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
