// 播放器1 under a real X server: a clip generated here and served from loopback plays, a failing
// mirror gives way to the next, songs play without a picture, and the picture goes full screen.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QAction>
#include <QApplication>
#include <QAudioOutput>
#include <QKeyEvent>
#include <QMediaPlayer>
#include <QPointer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/player/media_framework_choice.h"
#include "app/player/media_player_widget.h"
#include "app/player/player_controls.h"
#include "app/player/player_video_widget.h"
#include "tests/app/xvfb_server.h"

namespace trelvano {
namespace {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a gst-launch-1.0 pipeline that writes `path`; answers the file's bytes ("" on failure).
std::string MakeMedia(const std::string& pipeline, const QString& path) {
    const std::string command =
        "gst-launch-1.0 -q " + pipeline + " ! filesink location='" + path.toStdString() + "'";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return ReadFile(path);
}

// Everything the tests share: the X server, the application, the media and its server.
struct PlayerWorld {
    XvfbServer xvfb;
    std::unique_ptr<QApplication> application;
    QTemporaryDir media;
    std::string clip;
    std::string song;
    httplib::Server server;
    std::thread serving;
    int port = 0;
    // Every request for the clip, as "path?query".
    std::mutex requestsMutex;
    std::vector<std::string> clipRequests;
    // The User-Agent line of each of them.
    std::vector<std::string> clipAgents;

    int ClipRequestsFor(const std::string& target) {
        std::lock_guard lock(requestsMutex);
        return static_cast<int>(std::count(clipRequests.begin(), clipRequests.end(), target));
    }

    std::string Url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    ~PlayerWorld() {
        server.stop();
        if (serving.joinable()) {
            serving.join();
        }
    }
};

PlayerWorld* world = nullptr;
std::string worldProblem;

class PlayerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!XvfbServer::Installed()) {
            return;
        }
        world = new PlayerWorld;
        if (!world->xvfb.Start()) {
            worldProblem = "Xvfb did not start";
            return;
        }
        qputenv("DISPLAY", QByteArray::fromStdString(world->xvfb.Display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        ChooseMediaFramework();
        static int argc = 1;
        static char name[] = "app_player_tests";
        static char* argv[] = {name, nullptr};
        world->application = std::make_unique<QApplication>(argc, argv);

        world->clip = MakeMedia(
            "videotestsrc num-buffers=150 ! video/x-raw,width=320,height=240,framerate=30/1 ! "
            "x264enc ! mp4mux",
            world->media.filePath(QStringLiteral("clip.mp4")));
        world->song = MakeMedia("audiotestsrc num-buffers=200 ! wavenc",
                                world->media.filePath(QStringLiteral("song.wav")));
        if (world->clip.empty() || world->song.empty()) {
            worldProblem = "gst-launch-1.0 could not make the test media";
            return;
        }
        world->server.Get(
            "/clip.mp4", [](const httplib::Request& request, httplib::Response& response) {
                {
                    std::lock_guard lock(world->requestsMutex);
                    world->clipRequests.push_back(request.target);
                    world->clipAgents.push_back(request.get_header_value("User-Agent"));
                }
                response.set_content(world->clip, "video/mp4");
            });
        world->server.Get("/song.wav", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(world->song, "audio/x-wav");
        });
        world->port = world->server.bind_to_any_port("127.0.0.1");
        world->serving = std::thread([] { world->server.listen_after_bind(); });
        if (!world->server.is_running()) {
            const Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
            while (!world->server.is_running() && Clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }

    void SetUp() override {
        if (world == nullptr) {
            GTEST_SKIP() << "Xvfb is not installed, so the player cannot be shown";
        }
        ASSERT_TRUE(worldProblem.empty()) << worldProblem;
        window = std::make_unique<QWidget>();
        window->resize(400, 700);
        player = new MediaPlayerWidget(window.get());
        player->setGeometry(0, 0, 375, 667);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QObject::connect(player->Video()->videoSink(), &QVideoSink::videoFrameChanged, window.get(),
                         [this](const QVideoFrame& frame) {
                             if (frame.isValid()) {
                                 ++frames;
                             }
                         });
    }

    // Handles events until `done` holds, for 30 seconds at most.
    template <typename Predicate>
    bool Await(Predicate done) {
        return QTest::qWaitFor(done, 30000);
    }

    std::unique_ptr<QWidget> window;
    MediaPlayerWidget* player = nullptr;
    int frames = 0;
};

TEST_F(PlayerTest, PlaysAClipFromLoopbackAndFramesArrive) {
    const QUrl clip(QString::fromStdString(world->Url("/clip.mp4")));
    player->SetUrl(clip.toString());
    ASSERT_TRUE(Await([&] { return frames >= 10; })) << "frames: " << frames;
    EXPECT_EQ(player->Player()->source(), clip);
    EXPECT_EQ(player->Player()->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(player->Player()->hasVideo());
    ASSERT_TRUE(Await([&] { return player->Player()->position() > 0; }));
    // The control bar follows the player: the clip lasts five seconds.
    EXPECT_TRUE(Await([&] { return player->Controls()->SeekBar()->maximum() >= 4; }))
        << player->Controls()->SeekBar()->maximum();

    // Play/pause and the seek bar act on the player that plays now; seeking while paused shows
    // that the move comes from the seek bar and not from playback.
    QTest::mouseClick(player->Controls()->PlayPauseButton(), Qt::LeftButton);
    ASSERT_TRUE(
        Await([&] { return player->Player()->playbackState() == QMediaPlayer::PausedState; }));
    // The pipeline settles into its paused state after the player reports it; a seek sent before
    // that is dropped by the backend.
    QTest::qWait(500);
    ASSERT_LT(player->Player()->position(), 2500);
    QSlider* seek = player->Controls()->SeekBar();
    seek->setSliderDown(true);
    seek->setSliderPosition(3);
    seek->setSliderDown(false);
    EXPECT_TRUE(Await([&] { return player->Player()->position() >= 2900; }))
        << player->Player()->position();
    EXPECT_EQ(player->Player()->playbackState(), QMediaPlayer::PausedState);
    QTest::mouseClick(player->Controls()->PlayPauseButton(), Qt::LeftButton);
    EXPECT_TRUE(
        Await([&] { return player->Player()->playbackState() == QMediaPlayer::PlayingState; }));
    QTest::mouseClick(player->Controls()->MuteButton(), Qt::LeftButton);
    EXPECT_TRUE(player->Player()->audioOutput()->isMuted());
    player->Controls()->VolumeBar()->setValue(30);
    EXPECT_FLOAT_EQ(player->Player()->audioOutput()->volume(), 0.3f);
    QTest::mouseClick(player->Controls()->MuteButton(), Qt::LeftButton);
    EXPECT_FALSE(player->Player()->audioOutput()->isMuted());

    player->SetUrl(QString());
    EXPECT_TRUE(player->Player()->source().isEmpty());
    EXPECT_EQ(player->Player()->playbackState(), QMediaPlayer::StoppedState);
}

TEST_F(PlayerTest, TheMediaIsFetchedByTheLibcurlSourceTheProgramChooses) {
    player->SetUrl(QString::fromStdString(world->Url("/clip.mp4?agent=1")));
    ASSERT_TRUE(Await([&] { return world->ClipRequestsFor("/clip.mp4?agent=1") >= 1; }));
    std::lock_guard lock(world->requestsMutex);
    for (std::size_t i = 0; i < world->clipRequests.size(); ++i) {
        if (world->clipRequests[i] == "/clip.mp4?agent=1") {
            EXPECT_TRUE(world->clipAgents[i].starts_with("GStreamer curlhttpsrc"))
                << world->clipAgents[i];
        }
    }
}

TEST_F(PlayerTest, AFailingFirstMirrorGivesWayToTheNext) {
    const std::string joined = world->Url("/missing.mp4") + "," + world->Url("/clip.mp4");
    player->SetUrl(QString::fromStdString(joined));
    ASSERT_TRUE(Await([&] { return frames >= 5; })) << "frames: " << frames;
    EXPECT_EQ(player->Player()->source(), QUrl(QString::fromStdString(world->Url("/clip.mp4"))));
}

TEST_F(PlayerTest, WhenEveryMirrorFailsThePlayerIsIdleQuietAndReady) {
    const std::string joined = world->Url("/missing.mp4") + "," + world->Url("/gone.mp4");
    player->SetUrl(QString::fromStdString(joined));
    ASSERT_TRUE(Await([&] { return player->Player()->source().isEmpty(); }));
    EXPECT_EQ(player->Player()->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 1);

    player->SetUrl(QString::fromStdString(world->Url("/clip.mp4")));
    EXPECT_TRUE(Await([&] { return frames >= 5; })) << "frames: " << frames;
}

TEST_F(PlayerTest, ANewSourceWhilePlayingPlaysTheNewItemInAPlayerOfItsOwn) {
    const QString first = QString::fromStdString(world->Url("/clip.mp4?item=1"));
    const QString second = QString::fromStdString(world->Url("/clip.mp4?item=2"));
    player->SetUrl(first);
    ASSERT_TRUE(Await([&] { return frames >= 5; })) << "frames: " << frames;
    std::vector<QMediaPlayer*> announced;
    QObject::connect(player, &MediaPlayerWidget::playerChanged, window.get(),
                     [&](QMediaPlayer* media) { announced.push_back(media); });

    QPointer<QMediaPlayer> before = player->Player();
    player->SetUrl(second);
    ASSERT_EQ(announced, std::vector<QMediaPlayer*>{player->Player()});
    // The player before falls silent at once and is gone a moment later.
    ASSERT_FALSE(before.isNull());
    EXPECT_TRUE(before->audioOutput()->isMuted());
    EXPECT_FALSE(player->Player()->audioOutput()->isMuted());
    EXPECT_TRUE(Await([&] { return before.isNull(); }));
    const int framesBefore = frames;
    ASSERT_TRUE(Await([&] { return frames >= framesBefore + 5; }));
    EXPECT_EQ(player->Player()->source(), QUrl(second));
    EXPECT_EQ(player->Player()->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_GE(world->ClipRequestsFor("/clip.mp4?item=2"), 1);
}

TEST_F(PlayerTest, TheUrlPlayingNowIsOpenedAfreshWhenHandedOverAgain) {
    const std::string target = "/clip.mp4?item=again";
    const QString url = QString::fromStdString(world->Url(target.c_str()));
    player->SetUrl(url);
    ASSERT_TRUE(Await([&] { return player->Player()->position() > 1500; }));
    const int requestsBefore = world->ClipRequestsFor(target);

    player->SetUrl(url);
    // Opened again from the start: a new request, and the position starts over.
    EXPECT_TRUE(Await([&] {
        return world->ClipRequestsFor(target) > requestsBefore &&
               player->Player()->playbackState() == QMediaPlayer::PlayingState &&
               player->Player()->position() > 0 && player->Player()->position() < 1500;
    })) << "requests "
        << world->ClipRequestsFor(target) << ", position " << player->Player()->position();
}

TEST_F(PlayerTest, ASongPlaysAsSoundWithThePictureLeftEmpty) {
    player->SetUrl(QString::fromStdString(world->Url("/song.wav")));
    ASSERT_TRUE(Await([&] { return player->Player()->position() > 300; }))
        << "position: " << player->Player()->position();
    EXPECT_FALSE(player->Player()->hasVideo());
    EXPECT_EQ(frames, 0);
}

TEST_F(PlayerTest, DoubleClickOnThePictureGoesFullScreenAndBack) {
    PlayerVideoWidget* video = player->Video();
    QTest::mouseDClick(video, Qt::LeftButton);
    ASSERT_TRUE(Await([&] { return video->isFullScreen(); }));
    EXPECT_TRUE(video->FullScreenAction()->isChecked());
    QTest::mouseDClick(video, Qt::LeftButton);
    ASSERT_TRUE(Await([&] { return !video->isFullScreen(); }));
    EXPECT_FALSE(video->FullScreenAction()->isChecked());

    // The context menu offers the same.
    ASSERT_TRUE(video->actions().contains(video->FullScreenAction()));
    EXPECT_EQ(video->contextMenuPolicy(), Qt::ActionsContextMenu);
    video->FullScreenAction()->trigger();
    EXPECT_TRUE(Await([&] { return video->isFullScreen(); }));
    video->FullScreenAction()->trigger();
    EXPECT_TRUE(Await([&] { return !video->isFullScreen(); }));
}

}  // namespace
}  // namespace trelvano
