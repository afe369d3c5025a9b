// The real window, offscreen, against the loopback service double: start-up, Refresh, closing
// while the service does not answer, and file writes that break off.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/gesture_handlers.h"
#include "app/main_window.h"
#include "app/qt_ui_host.h"
#include "features/main_controller.h"
#include "http/transport_settings.h"
#include "tests/support/service_double.h"
#include "text/charset.h"

namespace trelvano::testing {
namespace {

constexpr ListControl kBillboards[] = {ListControl::超级列表框4, ListControl::超级列表框5,
                                       ListControl::超级列表框6, ListControl::超级列表框1};

// The program as main() wires it, pointed at `hosts`.
class Program {
  public:
    Program(const ServiceHosts& hosts, const std::string& caFile) : controller_(host_, hosts) {
        host_.RegisterExitHandler([this] {
            ++exitRoutines;
            controller_.OnExit();
        });
        InstallTransportSettings({.extraCaFile = caFile,
                                  .processPendingEvents = [this] { host_.ProcessPendingEvents(); },
                                  .cancelRequested = [this] { return host_.IsClosing(); }});
        ConnectGestures(host_.Window(), HandlersFor(controller_));
    }
    ~Program() { InstallTransportSettings({}); }

    // Runs the window; `poll` is called every 20 ms until it answers true, then the window is
    // closed. Answers the exit code.
    int Run(std::function<bool()> poll, std::chrono::milliseconds limit) {
        QElapsedTimer clock;
        clock.start();
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (poll() || clock.elapsed() > limit.count()) {
                timer.stop();
                host_.Window().close();
            }
        });
        timer.start();
        return host_.RunMainWindow();
    }

    QtUiHost& host() { return host_; }
    MainController& controller() { return controller_; }
    int exitRoutines = 0;

  private:
    QtUiHost host_;
    MainController controller_;
};

// One double for the whole run: the transport builds its trust store once per process.
class WindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        service = new ServiceDouble();
        ASSERT_TRUE(service->Start());
    }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
    }
    void SetUp() override {
        service->SetDelay(std::chrono::milliseconds(0));
        service->ClearRequests();
        service->ClearOverrides();
    }
    static ServiceDouble* service;
};

ServiceDouble* WindowTest::service = nullptr;

TEST_F(WindowTest, StartupFillsTheFourListsAndRefreshRefillsThem) {
    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();

    std::vector<int> counts;
    Text firstVideoTitle;
    Text firstSongLength;
    bool refreshed = false;
    const int code = program.Run(
        [&] {
            for (ListControl list : kBillboards) {
                if (host.ListRowCount(list) != 50) {
                    return false;
                }
            }
            if (!refreshed) {
                for (ListControl list : kBillboards) {
                    counts.push_back(host.ListRowCount(list));
                }
                firstVideoTitle = host.ListGetCell(ListControl::超级列表框6, 0, 1);
                firstSongLength = host.ListGetCell(ListControl::超级列表框1, 0, 2);
                host.ListAppendRow(ListControl::超级列表框2);
                refreshed = true;
                program.controller().OnRefresh();  // what a double-click on 按钮6 does
                return false;
            }
            return host.ListRowCount(ListControl::超级列表框2) == 0;
        },
        std::chrono::seconds(60));

    EXPECT_EQ(code, 0);
    EXPECT_EQ(counts, (std::vector<int>{50, 50, 50, 50}));
    EXPECT_EQ(firstVideoTitle, Utf8ToGbk("夏天的第一场雨 #1"));
    EXPECT_EQ(firstSongLength, Utf8ToGbk("15秒"));
    EXPECT_EQ(service->RequestsTo("/aweme/v1/creator/data/billboard/").size(), 8u);
    EXPECT_EQ(program.exitRoutines, 1);
}

TEST_F(WindowTest, ClosingWhileTheServiceStallsEndsPromptly) {
    service->SetDelay(std::chrono::seconds(20));
    Program program(service->Hosts(), service->CaFile());

    QElapsedTimer closing;
    const int code = program.Run(
        [&] {
            if (!service->server().WaitForRequests(1, std::chrono::milliseconds(0))) {
                return false;
            }
            closing.start();
            return true;
        },
        std::chrono::seconds(20));
    const qint64 closeMilliseconds = closing.isValid() ? closing.elapsed() : -1;

    EXPECT_EQ(code, 0);
    EXPECT_GE(closeMilliseconds, 0) << "the start-up load never reached the service";
    EXPECT_LT(closeMilliseconds, 2000);
    EXPECT_TRUE(program.host().BackgroundRoutinesEnded());
    EXPECT_EQ(program.exitRoutines, 1);
    // The load stopped: no request went out after the close.
    EXPECT_EQ(service->Requests().size(), 1u);
}

// A load that fails says why inside its empty list; Refresh brings the rows and the line goes.
TEST_F(WindowTest, AFailedLoadSaysWhyInsideItsListUntilRowsArrive) {
    TestResponse unavailable;
    unavailable.status = 503;
    unavailable.reason = "Service Unavailable";
    unavailable.body = "<html>busy</html>";
    service->Override("/aweme/v1/creator/data/billboard/?billboard_type=1", unavailable);
    Program program(service->Hosts(), service->CaFile());
    MainWindow& window = program.host().Window();

    QString lineAfterStart;
    QString videoLineAfterStart;
    bool refreshed = false;
    const int code = program.Run(
        [&] {
            if (!refreshed) {
                if (window.超级列表框1->topLevelItemCount() != 50) {
                    return false;  // the hot songs load last
                }
                lineAfterStart = window.超级列表框4->Placeholder();
                videoLineAfterStart = window.超级列表框6->Placeholder();
                service->ClearOverrides();
                refreshed = true;
                program.controller().OnRefresh();
                return false;
            }
            return window.超级列表框1->topLevelItemCount() == 50;
        },
        std::chrono::seconds(60));

    EXPECT_EQ(code, 0);
    EXPECT_EQ(lineAfterStart, QString::fromUtf8("加载失败：服务器返回错误 503，双击“刷新”重试"));
    EXPECT_EQ(videoLineAfterStart, QString());
    EXPECT_EQ(window.超级列表框4->topLevelItemCount(), 50);
    EXPECT_EQ(window.超级列表框4->Placeholder(), QString());
    // The loads asked for exactly what they always ask for.
    EXPECT_EQ(service->RequestsTo("/aweme/v1/creator/data/billboard/").size(), 8u);
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A write that fails half-way leaves the old export as it was and says why.
TEST_F(WindowTest, FailedFileWriteKeepsTheOldFileAndSaysWhy) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("trelvano-write-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const std::filesystem::path target = directory / "export.txt";
    QtUiHost host;

    const FileWriteResult first = host.WriteFileBytes(target.string(), ToBytes("old export"));
    ASSERT_TRUE(first.ok) << first.reason;
    ASSERT_EQ(ReadAll(target), "old export");

    // Files may grow to 64 bytes only (this holds for root too), so the next write breaks off.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* const previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const FileWriteResult second = host.WriteFileBytes(target.string(), ByteBuffer(4096, 'x'));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(second.ok);
    EXPECT_FALSE(second.reason.empty());
    EXPECT_EQ(ReadAll(target), "old export");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory),
                            std::filesystem::directory_iterator()),
              1);

    const FileWriteResult third = host.WriteFileBytes(target.string(), ToBytes("new export"));
    EXPECT_TRUE(third.ok);
    EXPECT_EQ(ReadAll(target), "new export");
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace trelvano::testing

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
