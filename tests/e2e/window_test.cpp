// The real window, offscreen, against the loopback service double: start-up, Refresh, closing
// while the service does not answer, and file writes that break off.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "app/gesture_handlers.h"
#include "app/main_window.h"
#include "app/media_keeping.h"
#include "app/qt_text.h"
#include "app/qt_ui_host.h"
#include "app/save_progress_dialog.h"
#include "features/main_controller.h"
#include "features/window_roles.h"
#include "http/transport_settings.h"
#include "tests/support/saved_files.h"
#include "tests/support/service_double.h"
#include "tests/support/service_fixtures.h"
#include "tests/support/temp_folder.h"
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
        keeping_.emplace(host_, hosts, DesktopSaveFolders());
    }
    ~Program() {
        keeping_.reset();
        InstallTransportSettings({});
    }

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
    MediaKeeping& keeping() { return *keeping_; }
    int exitRoutines = 0;

  private:
    QtUiHost host_;
    MainController controller_;
    std::optional<MediaKeeping> keeping_;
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

// --- Keeping what you watch: saves and the CSV export in the real window ---

// A home of its own for the desktop's folders (videos, music, documents), as a fresh user has.
class KeepWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_FALSE(home.path().empty());
        savedHome_ = qgetenv("HOME");
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QByteArray::fromStdString(home.path()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path() + "/.config"));
        service->SetMedia(video, song);
        service->ClearOverrides();
    }
    void TearDown() override {
        service->ClearOverrides();
        qputenv("HOME", savedHome_);
        qputenv("XDG_CONFIG_HOME", savedConfig_);
    }

    std::string Videos() const { return home.path() + "/Videos/trelvano"; }
    std::string Music() const { return home.path() + "/Music/trelvano"; }

    static bool BillboardsFilled(QtUiHost& host) {
        for (ListControl list : kBillboards) {
            if (host.ListRowCount(list) != 50) {
                return false;
            }
        }
        return true;
    }

    // The modal box or dialog on top, if any.
    template <typename Dialog>
    static Dialog* Modal() {
        return qobject_cast<Dialog*>(QApplication::activeModalWidget());
    }

    TempFolder home;
    const std::string video = PatternBytes(400000, 5);
    const std::string song = PatternBytes(90000, 6);

  private:
    QByteArray savedHome_;
    QByteArray savedConfig_;
};

// Steps of a run through the window, each answering true once done; never re-entered from the
// nested loops a step may open.
class Steps {
  public:
    explicit Steps(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {}
    bool operator()() {
        if (running_) {
            return false;
        }
        running_ = true;
        while (next_ < steps_.size() && steps_[next_]()) {
            ++next_;
        }
        running_ = false;
        return next_ == steps_.size();
    }
    std::size_t done() const { return next_; }

  private:
    std::vector<std::function<bool()>> steps_;
    std::size_t next_ = 0;
    bool running_ = false;
};

TEST_F(KeepWindowTest, CtrlSAndTheRowMenuSaveToTheDesktopFoldersAndShowNothingOfAPlay) {
    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();
    MainWindow& window = host.Window();
    Text videoTitle;
    Text songTitle;
    Steps steps({
        [&] { return BillboardsFilled(host); },
        [&] {
            window.选择夹1->setCurrentIndex(TabPage::Videos);
            host.ListSetCurrentRow(kVideoList, 2);
            videoTitle = host.ListGetCell(kVideoList, 2, VideoColumn::Title);
            QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
            // Queued behind the video: what the songs list's menu does for its current row.
            window.选择夹1->setCurrentIndex(TabPage::HotSongs);
            host.ListSetCurrentRow(kHotSongsList, 0);
            songTitle = host.ListGetCell(kHotSongsList, 0, SongColumn::Name);
            program.keeping().Actions().saveRow->trigger();
            return true;
        },
        [&] {
            QLabel* figures = program.keeping().Progress().Figures(2);
            return figures != nullptr && figures->text().startsWith(QStringLiteral("已保存"));
        },
    });
    EXPECT_EQ(program.Run(std::ref(steps), std::chrono::seconds(90)), 0);
    ASSERT_EQ(steps.done(), 3u);

    const std::string videoName = GbkToUtf8(videoTitle) + ".mp4";
    const std::string songName = GbkToUtf8(songTitle) + ".mp3";
    EXPECT_EQ(NamesIn(Videos()), std::vector<std::string>{videoName});
    EXPECT_EQ(NamesIn(Music()), std::vector<std::string>{songName});
    EXPECT_EQ(ReadAll(Videos() + "/" + videoName), video);
    EXPECT_EQ(ReadAll(Music() + "/" + songName), song);
    EXPECT_EQ(program.keeping().Progress().Figures(1)->text(),
              QStringLiteral("已保存：") + QString::fromStdString(Videos() + "/" + videoName));
    // A save is not a play.
    EXPECT_EQ(window.标签1->text(), QString());
    EXPECT_EQ(window.标签2->text(), QStringLiteral("点赞数："));
    EXPECT_EQ(window.标签5->text(), QStringLiteral("作者："));
    EXPECT_EQ(window.编辑框1->text(), QString());
}

TEST_F(KeepWindowTest, ThePlayersMenuSavesThePlayingItemUnderItsNowPlayingTitle) {
    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();
    MainWindow& window = host.Window();
    Text title;
    Steps steps({
        [&] { return BillboardsFilled(host); },
        [&] {
            host.ListSetCurrentRow(kVideoList, 48);
            title = host.ListGetCell(kVideoList, 48, VideoColumn::Title);
            // A double-click's run waits inside its own loops, so it starts outside this step.
            QTimer::singleShot(0, &window,
                               [&] { program.controller().OnListDoubleClicked(kVideoList); });
            return true;
        },
        [&] { return window.标签1->text().startsWith(QStringLiteral("正在播放 ")); },
        [&] {
            program.keeping().Actions().saveNowPlaying->trigger();
            return true;
        },
        [&] { return !NamesIn(Videos()).empty() && !NamesIn(Videos()).front().ends_with(".part"); },
    });
    EXPECT_EQ(program.Run(std::ref(steps), std::chrono::seconds(90)), 0);
    ASSERT_EQ(steps.done(), 5u);
    const std::string name = GbkToUtf8(title) + ".mp4";
    EXPECT_EQ(NamesIn(Videos()), std::vector<std::string>{name});
    EXPECT_EQ(ReadAll(Videos() + "/" + name), video);
    EXPECT_TRUE(NamesIn(Music()).empty());
}

TEST_F(KeepWindowTest, FailedSaveSaysWhyInAMessageBoxAndLeavesNoFile) {
    std::ofstream(home.path() + "/Videos") << "a file where the videos folder should be";
    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();
    QString message;
    Steps steps({
        [&] { return BillboardsFilled(host); },
        [&] {
            host.Window().选择夹1->setCurrentIndex(TabPage::Videos);
            host.ListSetCurrentRow(kVideoList, 0);
            QTest::keyClick(&host.Window(), Qt::Key_S, Qt::ControlModifier);
            return true;
        },
        [&] {
            QMessageBox* box = Modal<QMessageBox>();
            if (box == nullptr) {
                return false;
            }
            message = box->text();
            box->accept();
            return true;
        },
    });
    EXPECT_EQ(program.Run(std::ref(steps), std::chrono::seconds(90)), 0);
    const QString title = ToQString(host.ListGetCell(kVideoList, 0, VideoColumn::Title));
    EXPECT_TRUE(message.startsWith(QStringLiteral("保存失败：") + title + QStringLiteral("（")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromStdString(Videos()))) << message.toStdString();
    EXPECT_EQ(NamesIn(home.path()), std::vector<std::string>{"Videos"});
}

TEST_F(KeepWindowTest, CancelInTheProgressWindowStopsTheSaveAndRemovesItsPart) {
    service->SetMediaFaults({.stallAfterHeaders = true});
    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();
    SaveProgressDialog& progress = program.keeping().Progress();
    Steps steps({
        [&] { return BillboardsFilled(host); },
        [&] {
            host.ListSetCurrentRow(kVideoList, 1);
            QTest::keyClick(&host.Window(), Qt::Key_S, Qt::ControlModifier);
            return true;
        },
        [&] {
            return NamesIn(Videos()).size() == 1 && NamesIn(Videos()).front().ends_with(".part");
        },
        [&] {
            QTest::mouseClick(progress.CancelButton(1), Qt::LeftButton);
            return true;
        },
        [&] { return progress.Figures(1)->text() == QStringLiteral("已取消"); },
    });
    EXPECT_EQ(program.Run(std::ref(steps), std::chrono::seconds(90)), 0);
    EXPECT_EQ(steps.done(), 5u);
    EXPECT_TRUE(NamesIn(Videos()).empty());
}

TEST_F(KeepWindowTest, WorksExportAsCsvOffersTheNicknameInTheDocumentsFolder) {
    std::filesystem::create_directories(home.path() + "/Documents");
    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();
    MainWindow& window = host.Window();
    QString offered;
    std::vector<QString> messages;
    auto acceptMessage = [&] {
        QMessageBox* box = Modal<QMessageBox>();
        if (box == nullptr) {
            return false;
        }
        messages.push_back(box->text());
        box->accept();
        return true;
    };
    Steps steps({
        [&] { return BillboardsFilled(host); },
        [&] {
            window.编辑框2->setPlainText(QStringLiteral("https://www.iesdouyin.com/share/user/") +
                                         QString::fromUtf8(kUser47) + QStringLiteral("?u_code=1"));
            QTimer::singleShot(0, &window, [&] { program.controller().OnListUserWorks(); });
            return true;
        },
        acceptMessage,  // "共有47个视频"
        [&] {
            QTimer::singleShot(0, &window,
                               [&] { program.keeping().Actions().exportWorksCsv->trigger(); });
            return true;
        },
        [&] {
            QFileDialog* dialog = Modal<QFileDialog>();
            if (dialog == nullptr || dialog->selectedFiles().isEmpty()) {
                return false;
            }
            offered = dialog->selectedFiles().first();
            static_cast<QDialog*>(dialog)->accept();  // as the dialog's Save button does
            return true;
        },
        acceptMessage,  // "导出完成"
    });
    EXPECT_EQ(program.Run(std::ref(steps), std::chrono::seconds(90)), 0);
    ASSERT_EQ(steps.done(), 6u);

    const std::string expected = home.path() + "/Documents/" + kUser47Nickname + ".csv";
    EXPECT_EQ(offered.toStdString(), expected);
    EXPECT_EQ(messages,
              (std::vector<QString>{QStringLiteral("共有47个视频"), QStringLiteral("导出完成")}));
    const std::string csv = ReadAll(expected);
    EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF序号,视频标题,评论数,点赞量,转发量,时长,链接\r\n"));
    std::size_t at = 0;
    for (int work = 0; work < 47; ++work) {
        const std::string link =
            "https://" + service->Hosts().webHost + "/video/" + WorkId(work) + "\r\n";
        at = csv.find(link, at);
        ASSERT_NE(at, std::string::npos) << "work " << work << " is missing or out of order";
    }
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
