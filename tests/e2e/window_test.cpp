// The real window, offscreen, against the loopback service double: start-up, Refresh, playback
// runs as a person drives them, closing while the service does not answer, and file writes that
// break off.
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
#include <QTreeWidget>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "app/host/qt_text.h"
#include "app/host/qt_ui_host.h"
#include "app/player/media_player_widget.h"
#include "app/saving/media_saving.h"
#include "app/saving/save_progress_dialog.h"
#include "app/window/double_click_button.h"
#include "app/window/main_window.h"
#include "features/main_controller.h"
#include "features/saving/pending_batch_store.h"
#include "features/ui/window_roles.h"
#include "tests/e2e/window_program.h"
#include "tests/support/saved_files.h"
#include "tests/support/service_double.h"
#include "tests/support/service_fixtures.h"
#include "tests/support/temp_folder.h"
#include "text/charset.h"

namespace trelvano::testing {
namespace {

constexpr ListControl kBillboards[] = {kHotTopicsList, kRisingTopicsList, kVideoList,
                                       kHotSongsList};

// The program as main() wires it, pointed at `hosts`, with its saving.
class Program : public WindowProgram {
  public:
    Program(const ServiceHosts& hosts, const std::string& caFile) : WindowProgram(hosts, caFile) {
        host_.RegisterExitHandler([this] {
            ++exitRoutines;
            controller_.OnExit();
        });
        saving_.emplace(host_, hosts, DesktopSaveFolders());
        saving_->NameWorksExportsBy([this] { return controller_.LastListedUser().nickname; });
    }
    ~Program() override { saving_.reset(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    MediaSaving& saving() { return *saving_; }
    int exitRoutines = 0;

  private:
    std::optional<MediaSaving> saving_;
};

class WindowTest : public ServiceSuiteTest {
  protected:
    void SetUp() override {
        service->SetDelay(std::chrono::milliseconds(0));
        ServeBillboardsOf(50);
        service->ClearOverrides();
        service->ClearRequests();
    }
    // From now on the billboards answer `entries` entries, so rows tell which load added them.
    static void ServeBillboardsOf(int entries) {
        for (int type : {1, 9, 4, 5}) {
            service->SetBillboard(type, BillboardJson(type, entries));
        }
    }
};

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
                firstVideoTitle = host.ListGetCell(kVideoList, 0, 1);
                firstSongLength = host.ListGetCell(kHotSongsList, 0, 2);
                host.ListAppendRow(kCustomList);
                refreshed = true;
                program.controller().OnRefresh();  // what a double-click on the refresh button does
                return false;
            }
            return host.ListRowCount(kCustomList) == 0;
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

// What a person does with the mouse on a row.
void ClickRow(QTreeWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(row)).center());
}
void DoubleClickRow(QTreeWidget* list, int row) {
    ClickRow(list, row);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       list->visualItemRect(list->topLevelItem(row)).center());
}

// Runs a gesture from the event loop, as a person's input arrives, and not inside the caller:
// a gesture whose handler waits would otherwise hold the caller up.
void Later(std::function<void()> gesture) {
    QTimer::singleShot(0, std::move(gesture));
}

// The values of `key` in the requests to `path`, in order.
std::vector<std::string> Asked(const ServiceDouble& service, const std::string& path,
                               const std::string& key) {
    std::vector<std::string> values;
    for (const RecordedRequest& request : service.RequestsTo(path)) {
        values.push_back(QueryValue(request.target, key));
    }
    return values;
}

std::vector<std::string> PlayedItemIds(const ServiceDouble& service) {
    return Asked(service, "/web/api/v2/aweme/iteminfo/", "item_ids");
}

// Makes `count` videos of 0.7 s each known to the double and answers their ids.
std::vector<std::string> ServeShortVideos(ServiceDouble& service, int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
        ids.push_back("73300000000000000" + std::to_string(10 + i));
        std::string info = ItemInfoJson(ids.back(), service.MediaBase());
        for (std::size_t at; (at = info.find("\"duration\":3000")) != std::string::npos;) {
            info.replace(at, 15, "\"duration\":700");
        }
        service.SetItemInfo(ids.back(), info);
    }
    return ids;
}

// Rows titled "title 0", "title 1"... whose links carry the ids.
void FillCustomList(UiHost& ui, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        const int row = ui.ListAppendRow(kCustomList);
        ui.ListSetCell(kCustomList, row, CustomColumn::Title, "title " + std::to_string(row));
        ui.ListSetCell(kCustomList, row, CustomColumn::Link,
                       "https://www.iesdouyin.com/share/video/" + id + "/");
    }
}

// A list of ten videos, 0.7 s each; the user double-clicks row 0 and, during the second wait,
// picks row 8. Seven rows were to come, but only row 9 is left: the run plays it and ends, with
// its title, URL and row left in the window, and never starts again from row 0.
TEST_F(WindowTest, ASequentialRunEndsAfterTheLastRowInsteadOfStartingAgainFromTheTop) {
    const std::vector<std::string> ids = ServeShortVideos(*service, 10);
    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();
    MainWindow& window = host.Window();
    QTreeWidget* list = window.List(kCustomList);

    bool started = false;
    bool picked = false;
    bool clicked = false;
    const int code = program.Run(
        [&] {
            if (!started) {
                if (program.controller().IsLoadingBillboards()) {
                    return false;  // the start-up load first, so that only the run goes on
                }
                FillCustomList(host, ids);
                host.TabSelectPage(kPages, TabPage::CustomList);
                started = true;
                Later([&] {
                    DoubleClickRow(list, 0);
                    clicked = true;
                });
                return false;
            }
            if (!picked &&
                window.Label(kNowPlayingLabel)->text() == QStringLiteral("正在播放 title 1")) {
                picked = true;
                ClickRow(list, 8);
            }
            // The double-click starts the run and returns; the run goes on by itself.
            return clicked && !program.controller().IsPlayingARun();
        },
        std::chrono::seconds(60));

    EXPECT_EQ(code, 0);
    EXPECT_TRUE(picked);
    EXPECT_EQ(PlayedItemIds(*service), (std::vector<std::string>{ids[0], ids[1], ids[9]}));
    EXPECT_EQ(window.Label(kNowPlayingLabel)->text().toStdString(), "正在播放 title 9");
    EXPECT_EQ(window.MediaUrlEdit()->text().toStdString(),
              service->MediaBase() + "/media/video.mp4?id=" + ids[9]);
    EXPECT_EQ(host.ListGetCurrentRow(kCustomList), 9);
}

// The start-up load is slow (the rising-topic billboard answers after 6 s). Meanwhile the user
// plays a hot topic and, during that run's wait, double-clicks 刷新. The Refresh takes effect at
// once: all four lists fill, each once, with the rows of the new load only; the start-up load, when
// its answer finally comes, adds nothing; and the run, whose list was emptied, ends.
TEST_F(WindowTest, RefreshDuringAPlaybackRunSupersedesASlowStartupLoad) {
    TestResponse slowRisingTopics;
    slowRisingTopics.headerLines = {"Content-Type: application/json; charset=utf-8"};
    slowRisingTopics.body = BillboardJson(9, 50);
    slowRisingTopics.delay = std::chrono::seconds(6);
    service->Override("/aweme/v1/creator/data/billboard/?billboard_type=9", slowRisingTopics);

    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();
    MainWindow& window = host.Window();

    bool runStarted = false;
    bool runClicked = false;
    bool refreshAsked = false;
    bool refreshDone = false;
    int risingRowsAtRefresh = -1;
    bool startupLoadingAtRefresh = false;
    const int code = program.Run(
        [&] {
            if (!runStarted) {
                if (host.ListRowCount(kHotTopicsList) < 50) {
                    return false;
                }
                runStarted = true;
                host.TabSelectPage(kPages, TabPage::HotTopics);
                Later([&] {
                    DoubleClickRow(window.List(kHotTopicsList), 0);
                    runClicked = true;
                });
                return false;
            }
            if (!refreshAsked &&
                window.Label(kNowPlayingLabel)->text().startsWith(QStringLiteral("正在播放 "))) {
                refreshAsked = true;
                risingRowsAtRefresh = host.ListRowCount(kRisingTopicsList);
                startupLoadingAtRefresh = !host.BackgroundRoutinesEnded();
                ServeBillboardsOf(30);
                service->ClearOverrides();
                Later([&] {
                    QTest::mouseDClick(window.RefreshButton(), Qt::LeftButton);
                    refreshDone = true;
                });
            }
            // Done once the start-up thread, too, has come back from its late answer.
            return refreshDone && runClicked && !program.controller().IsPlayingARun() &&
                   host.BackgroundRoutinesEnded();
        },
        std::chrono::seconds(60));

    EXPECT_EQ(code, 0);
    EXPECT_TRUE(refreshDone);
    EXPECT_EQ(risingRowsAtRefresh, 0);
    EXPECT_TRUE(startupLoadingAtRefresh);
    for (ListControl list : kBillboards) {
        ASSERT_EQ(host.ListRowCount(list), 30);
        for (int row = 0; list != kHotSongsList && row < 30; ++row) {
            EXPECT_EQ(host.ListGetCell(list, row, 0), std::to_string(row + 1));
        }
    }
    // The start-up load's two requests, the second answered only after the Refresh, then the
    // four of Refresh; the start-up load asked for nothing more.
    EXPECT_EQ(Asked(*service, "/aweme/v1/creator/data/billboard/", "billboard_type"),
              (std::vector<std::string>{"1", "9", "1", "9", "4", "5"}));
    // One item played; the emptied list left the run nothing more.
    EXPECT_EQ(PlayedItemIds(*service), std::vector<std::string>{BillboardItemId(1, 0)});
}

// A big video billboard reaches the window in steps. A Refresh that runs as its first step shows
// leaves every list with the new load's rows only: the start-up load's later steps, which reach
// the GUI thread during or after the Refresh, add nothing.
TEST_F(WindowTest, RefreshInTheMiddleOfABigBillboardLeavesOnlyTheNewRows) {
    service->SetBillboard(4, BillboardJson(4, 3000));
    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();
    QTreeWidget* videos = host.Window().List(kVideoList);

    int videoRowsAtRefresh = -1;
    bool refreshDone = false;
    QObject::connect(videos->model(), &QAbstractItemModel::rowsInserted, videos, [&] {
        if (videoRowsAtRefresh < 0) {
            videoRowsAtRefresh = videos->topLevelItemCount();
            ServeBillboardsOf(30);
            QTimer::singleShot(0, [&] {
                program.controller().OnRefresh();
                refreshDone = true;
            });
        }
    });
    const int code = program.Run([&] { return refreshDone && host.BackgroundRoutinesEnded(); },
                                 std::chrono::seconds(60));

    EXPECT_EQ(code, 0);
    EXPECT_TRUE(refreshDone);
    EXPECT_GT(videoRowsAtRefresh, 0);
    EXPECT_LT(videoRowsAtRefresh, 3000);
    for (ListControl list : kBillboards) {
        ASSERT_EQ(host.ListRowCount(list), 30);
        for (int row = 0; list != kHotSongsList && row < 30; ++row) {
            EXPECT_EQ(host.ListGetCell(list, row, 0), std::to_string(row + 1));
        }
    }
    EXPECT_EQ(Asked(*service, "/aweme/v1/creator/data/billboard/", "billboard_type"),
              (std::vector<std::string>{"1", "9", "4", "1", "9", "4", "5"}));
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
                if (window.List(kHotSongsList)->topLevelItemCount() != 50) {
                    return false;  // the hot songs load last
                }
                lineAfterStart = window.List(kHotTopicsList)->Placeholder();
                videoLineAfterStart = window.List(kVideoList)->Placeholder();
                service->ClearOverrides();
                refreshed = true;
                program.controller().OnRefresh();
                return false;
            }
            return window.List(kHotSongsList)->topLevelItemCount() == 50;
        },
        std::chrono::seconds(60));

    EXPECT_EQ(code, 0);
    EXPECT_EQ(lineAfterStart, QString::fromUtf8("加载失败：服务器返回错误 503，双击“刷新”重试"));
    EXPECT_EQ(videoLineAfterStart, QString());
    EXPECT_EQ(window.List(kHotTopicsList)->topLevelItemCount(), 50);
    EXPECT_EQ(window.List(kHotTopicsList)->Placeholder(), QString());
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

// --- Saving what you watch: saves and the CSV export in the real window ---

// A home of its own for the desktop's folders (videos, music, documents), as a fresh user has.
class SaveWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_FALSE(home.path().empty());
        savedHome_ = qgetenv("HOME");
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        savedState_ = qgetenv("XDG_STATE_HOME");
        qputenv("HOME", QByteArray::fromStdString(home.path()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path() + "/.config"));
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(home.path() + "/.local/state"));
        service->SetMedia(video, song);
        service->ClearOverrides();
    }
    void TearDown() override {
        service->ClearOverrides();
        qputenv("HOME", savedHome_);
        qputenv("XDG_CONFIG_HOME", savedConfig_);
        if (savedState_.isNull()) {
            qunsetenv("XDG_STATE_HOME");
        } else {
            qputenv("XDG_STATE_HOME", savedState_);
        }
    }

    std::string Videos() const { return home.path() + "/Videos/trelvano"; }
    std::string Music() const { return home.path() + "/Music/trelvano"; }
    // A file in the videos folder that is no longer a part file.
    bool AVideoIsSaved() const {
        const std::vector<std::string> names = NamesIn(Videos());
        return !names.empty() && !names.front().ends_with(".part");
    }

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

    // Accepts the message box on top and keeps its text; false while there is none.
    static bool AcceptMessage(QString& text) {
        QMessageBox* box = Modal<QMessageBox>();
        if (box == nullptr) {
            return false;
        }
        text = box->text();
        box->accept();
        return true;
    }
    static bool AcceptMessage(std::vector<QString>& texts) {
        QString text;
        if (!AcceptMessage(text)) {
            return false;
        }
        texts.push_back(text);
        return true;
    }

    TempFolder home;
    const std::string video = PatternBytes(400000, 5);
    const std::string song = PatternBytes(90000, 6);

  private:
    QByteArray savedHome_;
    QByteArray savedConfig_;
    QByteArray savedState_;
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

TEST_F(SaveWindowTest, CtrlSAndTheRowMenuSaveToTheDesktopFoldersAndShowNothingOfAPlay) {
    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();
    MainWindow& window = host.Window();
    Text videoTitle;
    Text songTitle;
    Steps steps({
        [&] { return BillboardsFilled(host); },
        [&] {
            window.Pages()->setCurrentIndex(TabPage::Videos);
            host.ListSetCurrentRow(kVideoList, 2);
            videoTitle = host.ListGetCell(kVideoList, 2, VideoColumn::Title);
            QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
            // Queued behind the video: what the songs list's menu does for its current row.
            window.Pages()->setCurrentIndex(TabPage::HotSongs);
            host.ListSetCurrentRow(kHotSongsList, 0);
            songTitle = host.ListGetCell(kHotSongsList, 0, SongColumn::Name);
            program.saving().Actions().saveRow->trigger();
            return true;
        },
        [&] {
            QLabel* figures = program.saving().Progress().Figures(2);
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
    EXPECT_EQ(program.saving().Progress().Figures(1)->text(),
              QStringLiteral("已保存：") + QString::fromStdString(Videos() + "/" + videoName));
    // A save is not a play.
    EXPECT_EQ(window.Label(kNowPlayingLabel)->text(), QString());
    EXPECT_EQ(window.Label(kLikesLabel)->text(), QStringLiteral("点赞数："));
    EXPECT_EQ(window.Label(kAuthorLabel)->text(), QStringLiteral("作者："));
    EXPECT_EQ(window.MediaUrlEdit()->text(), QString());
}

TEST_F(SaveWindowTest, ThePlayersMenuSavesThePlayingItemUnderItsNowPlayingTitle) {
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
        [&] {
            return window.Label(kNowPlayingLabel)->text().startsWith(QStringLiteral("正在播放 "));
        },
        [&] {
            program.saving().Actions().saveNowPlaying->trigger();
            return true;
        },
        [&] { return AVideoIsSaved(); },
    });
    EXPECT_EQ(program.Run(std::ref(steps), std::chrono::seconds(90)), 0);
    ASSERT_EQ(steps.done(), 5u);
    const std::string name = GbkToUtf8(title) + ".mp4";
    EXPECT_EQ(NamesIn(Videos()), std::vector<std::string>{name});
    EXPECT_EQ(ReadAll(Videos() + "/" + name), video);
    EXPECT_TRUE(NamesIn(Music()).empty());
}

TEST_F(SaveWindowTest, AShareLinkPlayIsNotSavedUnderTheTitleOfTheItemBefore) {
    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();
    MainWindow& window = host.Window();
    Steps steps({
        [&] { return BillboardsFilled(host); },
        [&] {
            // What a list's run left on the label; the share-link play sets no title of its own.
            host.LabelSetCaption(kNowPlayingLabel, Utf8ToGbk("正在播放 列表里的上一项"));
            window.ShareLinkEdit()->setPlainText(
                QString::fromStdString("https://" + service->Hosts().shortLinkHost) +
                QString::fromUtf8(kShortLinkThreeUrls));
            QTimer::singleShot(0, &window, [&] { program.controller().OnPlayShareLink(); });
            return true;
        },
        [&] { return window.Player()->CurrentUrls().contains(QStringLiteral("mirror=1")); },
        [&] {
            program.saving().Actions().saveNowPlaying->trigger();
            return true;
        },
        [&] { return AVideoIsSaved(); },
    });
    EXPECT_EQ(program.Run(std::ref(steps), std::chrono::seconds(90)), 0);
    ASSERT_EQ(steps.done(), 5u);
    EXPECT_EQ(NamesIn(Videos()), std::vector<std::string>{"未命名.mp4"});
}

TEST_F(SaveWindowTest, FailedSaveSaysWhyInAMessageBoxAndLeavesNoFile) {
    std::ofstream(home.path() + "/Videos") << "a file where the videos folder should be";
    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();
    QString message;
    Steps steps({
        [&] { return BillboardsFilled(host); },
        [&] {
            host.Window().Pages()->setCurrentIndex(TabPage::Videos);
            host.ListSetCurrentRow(kVideoList, 0);
            QTest::keyClick(&host.Window(), Qt::Key_S, Qt::ControlModifier);
            return true;
        },
        [&] { return AcceptMessage(message); },
    });
    EXPECT_EQ(program.Run(std::ref(steps), std::chrono::seconds(90)), 0);
    const QString title = ToQString(host.ListGetCell(kVideoList, 0, VideoColumn::Title));
    EXPECT_TRUE(message.startsWith(QStringLiteral("保存失败：") + title + QStringLiteral("（")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromStdString(Videos()))) << message.toStdString();
    EXPECT_EQ(NamesIn(home.path()), std::vector<std::string>{"Videos"});
}

TEST_F(SaveWindowTest, CancelInTheProgressWindowStopsTheSaveAndRemovesItsPart) {
    service->SetMediaFaults({.stallAfterHeaders = true});
    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();
    SaveProgressDialog& progress = program.saving().Progress();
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

TEST_F(SaveWindowTest, WorksExportAsCsvOffersTheNicknameInTheDocumentsFolder) {
    std::filesystem::create_directories(home.path() + "/Documents");
    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();
    MainWindow& window = host.Window();
    QString offered;
    std::vector<QString> messages;
    auto acceptMessage = [&] { return AcceptMessage(messages); };
    Steps steps({
        [&] { return BillboardsFilled(host); },
        [&] {
            window.ShareLinkEdit()->setPlainText(
                QStringLiteral("https://www.iesdouyin.com/share/user/") +
                QString::fromUtf8(kUser47) + QStringLiteral("?u_code=1"));
            QTimer::singleShot(0, &window, [&] { program.controller().OnListUserWorks(); });
            return true;
        },
        acceptMessage,  // "共有47个视频"
        [&] {
            QTimer::singleShot(0, &window,
                               [&] { program.saving().Actions().exportWorksCsv->trigger(); });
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

// The media files of the videos folder, the record of saved works left out.
std::vector<std::string> MediaNamesIn(const std::string& folder) {
    std::vector<std::string> names = NamesIn(folder);
    std::erase_if(names, [](const std::string& name) { return name.starts_with('.'); });
    return names;
}

TEST_F(SaveWindowTest, TheWorksMenuSavesEveryWorkAndCtrlShiftSThenOnlyTheMissingOne) {
    const std::string user = "MS4wLjABAAAA_five";
    service->AddUser(user, "五个作品的人", 5);
    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();
    MainWindow& window = host.Window();
    std::vector<QString> messages;
    std::string removed;
    auto acceptMessage = [&] { return AcceptMessage(messages); };
    Steps steps({
        [&] { return BillboardsFilled(host); },
        [&] {
            window.ShareLinkEdit()->setPlainText(QStringLiteral("https://www.douyin.com/user/") +
                                                 QString::fromStdString(user));
            QTimer::singleShot(0, &window, [&] { program.controller().OnListUserWorks(); });
            return true;
        },
        acceptMessage,  // "共有5个视频"
        [&] {
            QTreeWidget* works = window.List(kUserWorksList);
            EXPECT_TRUE(works->actions().contains(program.saving().Actions().saveAllWorks));
            program.saving().Actions().saveAllWorks->trigger();
            return true;
        },
        acceptMessage,  // the first batch's result
        [&] {
            removed = MediaNamesIn(Videos()).at(2);
            std::filesystem::remove(Videos() + "/" + removed);
            return true;
        },
        [&] {
            // The key goes where a person's would: to the works list, holding the focus.
            QTreeWidget* works = window.List(kUserWorksList);
            window.activateWindow();
            works->setFocus();
            if (QApplication::focusWidget() != works) {
                return false;
            }
            QTest::keyClick(works, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
            return true;
        },
        acceptMessage,  // the second batch's result
    });
    EXPECT_EQ(program.Run(std::ref(steps), std::chrono::seconds(90)), 0);
    ASSERT_EQ(steps.done(), 8u);

    const QString folder = QString::fromStdString(Videos());
    EXPECT_EQ(messages,
              (std::vector<QString>{
                  QStringLiteral("共有5个视频"),
                  QStringLiteral("已保存 5 个，跳过 0 个已有，失败 0 个（%1）").arg(folder),
                  QStringLiteral("已保存 1 个，跳过 4 个已有，失败 0 个（%1）").arg(folder)}));
    EXPECT_EQ(MediaNamesIn(Videos()).size(), 5u);
    EXPECT_TRUE(std::filesystem::exists(Videos() + "/" + removed)) << removed;
    for (const std::string& name : MediaNamesIn(Videos())) {
        EXPECT_EQ(ReadAll(Videos() + "/" + name), video) << name;
    }
    EXPECT_EQ(service->RequestsTo("/media/video.mp4").size(), 6u);
    EXPECT_EQ(program.saving().Progress().BatchLineFigures()->text(), messages.back());
}

TEST_F(SaveWindowTest, ABatchLeftUnfinishedIsOfferedAtStartAndGoesOnOnlyWhenAsked) {
    std::vector<MediaSaveItem> left;
    for (int work = 0; work < 3; ++work) {
        MediaSaveItem item;
        item.itemId = WorkId(work);
        item.title = Utf8ToGbk("没保存完的 " + std::to_string(work + 1));
        item.link = "https://" + service->Hosts().webHost + "/video/" + WorkId(work);
        left.push_back(item);
    }
    ASSERT_EQ(PendingBatchStore(home.path() + "/.local/state/trelvano").Write(left), 0);
    Program program(service->Hosts(), service->CaFile());
    QtUiHost& host = program.host();
    SaveProgressDialog& progress = program.saving().Progress();
    QString message;
    Steps steps({
        [&] { return BillboardsFilled(host); },
        [&] {
            EXPECT_TRUE(progress.isVisible());
            EXPECT_FALSE(progress.isModal());
            EXPECT_EQ(progress.OfferQuestion()->text(),
                      QStringLiteral("上次有 3 个作品未保存完，继续？"));
            // Nothing starts before the person answers.
            EXPECT_TRUE(service->RequestsTo("/media/video.mp4").empty());
            EXPECT_TRUE(NamesIn(Videos()).empty());
            QTest::mouseClick(progress.OfferGoOnButton(), Qt::LeftButton);
            return true;
        },
        [&] { return AcceptMessage(message); },
    });
    EXPECT_EQ(program.Run(std::ref(steps), std::chrono::seconds(90)), 0);
    ASSERT_EQ(steps.done(), 3u);
    EXPECT_EQ(message, QStringLiteral("已保存 3 个，跳过 0 个已有，失败 0 个（%1）")
                           .arg(QString::fromStdString(Videos())));
    EXPECT_EQ(
        MediaNamesIn(Videos()),
        (std::vector<std::string>{"没保存完的 1.mp4", "没保存完的 2.mp4", "没保存完的 3.mp4"}));
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/.local/state/trelvano/unfinished-saves"));
}

}  // namespace
}  // namespace trelvano::testing

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
