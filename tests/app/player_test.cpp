// The window's player under a real X server with software OpenGL, its media served over TLS from
// loopback: the picture reaches the screen, items switch, a failing mirror gives way to the next,
// an item ends, the controls act on the engine, songs play without a picture, and the picture goes
// full screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/player/media_player_widget.h"
#include "app/player/player_controls.h"
#include "app/player/player_video_widget.h"
#include "http/media_stream.h"
#include "http/transport_settings.h"
#include "tests/app/player_stage.h"
#include "tests/app/x_screen.h"
#include "tests/app/xvfb_server.h"
#include "tests/support/test_server.h"

namespace trelvano {
namespace {

using testing::MakeColourClip;
using testing::MakeMedia;
using testing::ServeMedia;
using testing::TestServer;
using testing::TlsMediaServer;

// Everything the tests share: the X server, the application, the media and its TLS server.
struct PlayerWorld {
    XvfbServer xvfb;
    std::unique_ptr<QApplication> application;
    QTemporaryDir media;
    TlsMediaServer trusted;
    // Serves the blue clip under a certificate from a CA nobody trusts.
    TlsMediaServer untrusted;
    std::string problem;
};

PlayerWorld* world = nullptr;

std::string MediaUrl(const std::string& pathAndQuery) {
    return world->trusted.server.Url(pathAndQuery);
}

int RequestsFor(const std::string& target) {
    int count = 0;
    for (const testing::RecordedRequest& request : world->trusted.server.Requests()) {
        count += request.target == target ? 1 : 0;
    }
    return count;
}

std::string MakeWorld() {
    if (!world->xvfb.Start()) {
        return "Xvfb did not start";
    }
    qputenv("DISPLAY", QByteArray::fromStdString(world->xvfb.Display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static char name[] = "app_player_tests";
    static char* argv[] = {name, nullptr};
    world->application = std::make_unique<QApplication>(argc, argv);

    const std::string red =
        MakeColourClip("red", 5, world->media.filePath(QStringLiteral("red.mp4")));
    const std::string blue =
        MakeColourClip("blue", 5, world->media.filePath(QStringLiteral("blue.mp4")));
    const std::string shortClip =
        MakeColourClip("green", 1, world->media.filePath(QStringLiteral("short.mp4")));
    const std::string song =
        MakeMedia("-f lavfi -i sine=d=4", world->media.filePath(QStringLiteral("song.wav")));
    if (red.empty() || blue.empty() || shortClip.empty() || song.empty()) {
        return "ffmpeg could not make the test media";
    }
    TestServer& server = world->trusted.server;
    server.Handle("/red.mp4", ServeMedia(red, "video/mp4"));
    server.Handle("/blue.mp4", ServeMedia(blue, "video/mp4"));
    server.Handle("/short.mp4", ServeMedia(shortClip, "video/mp4"));
    server.Handle("/song.wav", ServeMedia(song, "audio/x-wav"));
    server.Handle("/broken.mp4", ServeMedia(std::string(4000, 'x'), "video/mp4"));
    world->untrusted.server.Handle("/blue.mp4", ServeMedia(blue, "video/mp4"));
    if (!world->trusted.Start() || !world->untrusted.Start()) {
        return "the media servers did not start";
    }
    // The player trusts the test CA through the program's settings, as a person's would be.
    world->trusted.TrustedByThePlayer();
    return "";
}

bool Near(const QColor& seen, const QColor& wanted) {
    constexpr int kTolerance = 60;
    return std::abs(seen.red() - wanted.red()) < kTolerance &&
           std::abs(seen.green() - wanted.green()) < kTolerance &&
           std::abs(seen.blue() - wanted.blue()) < kTolerance;
}

class PlayerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (XvfbServer::Installed()) {
            world = new PlayerWorld;
            world->problem = MakeWorld();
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
        ASSERT_TRUE(world->problem.empty()) << world->problem;
        player = testing::ShowPlayerInWindow(window);
        ASSERT_NE(player, nullptr);
    }

    // Handles events until `done` holds, for 30 seconds at most.
    template <typename Predicate>
    bool Await(Predicate done) {
        return QTest::qWaitFor(done, 30000);
    }

    // The middle of the picture as the X server shows it: what a person sees.
    QColor PictureOnScreen() {
        PlayerVideoWidget* video = player->Video();
        const QPoint middle = video->mapToGlobal(video->rect().center());
        return MeanScreenColour(world->xvfb.Display(),
                                QRect(middle - QPoint(20, 20), QSize(40, 40)))
            .value_or(QColor(1, 2, 3));
    }

    bool Shows(const QColor& colour) {
        return Await([&] { return Near(PictureOnScreen(), colour); });
    }

    // What the engine itself holds, asked directly.
    std::string EngineProperty(const char* name) { return testing::EngineProperty(*player, name); }

    std::unique_ptr<QWidget> window;
    MediaPlayerWidget* player = nullptr;
};

TEST_F(PlayerTest, AClipOverTlsReachesTheScreenAndTheControlsActOnIt) {
    const QUrl clip(QString::fromStdString(MediaUrl("/red.mp4")));
    EXPECT_TRUE(Near(PictureOnScreen(), Qt::black)) << PictureOnScreen().name().toStdString();
    player->SetUrl(clip.toString());
    EXPECT_EQ(player->Source(), clip);
    EXPECT_EQ(player->PlaybackState(), PlayState::Playing);
    ASSERT_TRUE(Shows(Qt::red)) << PictureOnScreen().name().toStdString();
    ASSERT_TRUE(Await([&] { return player->Position() > 0; }));
    // The control bar follows the engine: the clip lasts five seconds.
    EXPECT_TRUE(Await([&] { return player->Controls()->SeekBar()->maximum() >= 4; }))
        << player->Controls()->SeekBar()->maximum();
    EXPECT_NEAR(player->Duration(), 5000, 200);

    // Paused, the position holds still; a seek while paused moves it, and playing on goes on
    // from there.
    QTest::mouseClick(player->Controls()->PlayPauseButton(), Qt::LeftButton);
    EXPECT_EQ(player->PlaybackState(), PlayState::Paused);
    ASSERT_TRUE(Await([&] { return EngineProperty("pause") == "yes"; }));
    // The player hears of the position a few times a second: it catches up with the engine.
    ASSERT_TRUE(Await([&] {
        return std::llabs(player->Position() -
                          std::llround(std::atof(EngineProperty("time-pos").c_str()) * 1000)) <= 1;
    }));
    const qint64 pausedAt = player->Position();
    QTest::qWait(400);
    EXPECT_EQ(player->Position(), pausedAt);
    ASSERT_LT(pausedAt, 2500);
    QSlider* seek = player->Controls()->SeekBar();
    seek->setSliderDown(true);
    seek->setSliderPosition(3);
    seek->setSliderDown(false);
    EXPECT_TRUE(Await([&] { return std::atof(EngineProperty("time-pos").c_str()) >= 2.9; }))
        << EngineProperty("time-pos");
    EXPECT_EQ(player->PlaybackState(), PlayState::Paused);
    QTest::mouseClick(player->Controls()->PlayPauseButton(), Qt::LeftButton);
    EXPECT_EQ(player->PlaybackState(), PlayState::Playing);
    EXPECT_TRUE(Await([&] { return player->Position() > 3100; })) << player->Position();

    QTest::mouseClick(player->Controls()->MuteButton(), Qt::LeftButton);
    EXPECT_TRUE(Await([&] { return EngineProperty("mute") == "yes"; }));
    player->Controls()->VolumeBar()->setValue(30);
    EXPECT_TRUE(Await([&] { return EngineProperty("volume") == "30.000000"; }))
        << EngineProperty("volume");
    QTest::mouseClick(player->Controls()->MuteButton(), Qt::LeftButton);
    EXPECT_TRUE(Await([&] { return EngineProperty("mute") == "no"; }));

    player->SetUrl(QString());
    EXPECT_TRUE(player->Source().isEmpty());
    EXPECT_EQ(player->PlaybackState(), PlayState::Stopped);
    EXPECT_TRUE(Shows(Qt::black)) << PictureOnScreen().name().toStdString();
}

TEST_F(PlayerTest, ASwitchShowsTheNextItemWithoutHoldingTheWindow) {
    player->SetUrl(QString::fromStdString(MediaUrl("/red.mp4?item=1")));
    ASSERT_TRUE(Shows(Qt::red));
    const QString next = QString::fromStdString(MediaUrl("/blue.mp4?item=2"));
    QElapsedTimer handOver;
    handOver.start();
    player->SetUrl(next);
    // Nothing waits for the engine: the call returns long before any frame could change.
    EXPECT_LT(handOver.elapsed(), 50);
    EXPECT_EQ(player->Source(), QUrl(next));
    ASSERT_TRUE(Shows(Qt::blue)) << PictureOnScreen().name().toStdString();
    EXPECT_EQ(player->PlaybackState(), PlayState::Playing);
    EXPECT_GE(RequestsFor("/blue.mp4?item=2"), 1);
}

// The engine makes its output, and draws the kind of frame the service's videos have, as the
// window first shows, so that the first item a person plays does not wait for either; what it
// drew meanwhile is never reported as an item of the person's.
TEST_F(PlayerTest, TheEnginesOutputIsReadyBeforeTheFirstItemAndItsWarmUpStaysUnseen) {
    QSignalSpy durations(player, &MediaPlayerWidget::durationChanged);
    QSignalSpy states(player, &MediaPlayerWidget::playbackStateChanged);
    ASSERT_TRUE(Await([&] { return EngineProperty("vo-configured") == "yes"; }));
    EXPECT_EQ(EngineProperty("current-vo"), "gpu");
    // The warm-up frame has been loaded and has ended.
    ASSERT_TRUE(Await([&] {
        return EngineProperty("playlist-count") == "1" && EngineProperty("idle-active") == "yes";
    })) << EngineProperty("playlist-count");
    QTest::qWait(300);  // news the engine sent as it ended reaches the window
    EXPECT_EQ(durations.count(), 0);
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(player->Duration(), 0);
    EXPECT_EQ(player->Position(), 0);
    EXPECT_EQ(player->PlaybackState(), PlayState::Stopped);
    EXPECT_TRUE(Near(PictureOnScreen(), Qt::black)) << PictureOnScreen().name().toStdString();

    player->SetUrl(QString::fromStdString(MediaUrl("/red.mp4?item=warm")));
    EXPECT_TRUE(Shows(Qt::red)) << PictureOnScreen().name().toStdString();
    EXPECT_TRUE(Await([&] { return player->Duration() > 4000; })) << player->Duration();
}

TEST_F(PlayerTest, MediaRequestsCarryTheProgramsOwnAgent) {
    player->SetUrl(QString::fromStdString(MediaUrl("/red.mp4?agent=1")));
    ASSERT_TRUE(Await([&] { return RequestsFor("/red.mp4?agent=1") >= 1; }));
    for (const testing::RecordedRequest& request : world->trusted.server.Requests()) {
        if (request.target == "/red.mp4?agent=1") {
            EXPECT_EQ(request.Header("User-Agent"), kMediaUserAgent);
        }
    }
}

TEST_F(PlayerTest, AFailingMirrorGivesWayToTheNext) {
    // A local file that would play shows the other colour if it were ever opened.
    const std::string localBlue =
        QUrl::fromLocalFile(world->media.filePath(QStringLiteral("blue.mp4")))
            .toString()
            .toStdString();
    struct Failing {
        const char* why;
        std::string url;
    };
    const Failing failing[] = {
        {"not found", MediaUrl("/missing.mp4")},
        {"not media", MediaUrl("/broken.mp4")},
        {"a local file", localBlue},
        {"a certificate no trusted CA signed", world->untrusted.server.Url("/blue.mp4")},
        {"another protocol", "smb://127.0.0.1/share/clip.mp4"},
        {"a stream protocol", "rtsp://127.0.0.1:1/clip"},
    };
    int tried = 0;
    for (const Failing& mirror : failing) {
        SCOPED_TRACE(mirror.why);
        const QColor colour = Qt::red;
        const std::string good = MediaUrl("/red.mp4?after=" + std::to_string(++tried));
        player->SetUrl(QString());
        ASSERT_TRUE(Shows(Qt::black));
        player->SetUrl(QString::fromStdString(mirror.url + "," + good));
        EXPECT_TRUE(Shows(colour)) << PictureOnScreen().name().toStdString();
        EXPECT_EQ(player->Source(), QUrl(QString::fromStdString(good)));
        EXPECT_EQ(player->CurrentUrls(), QString::fromStdString(mirror.url + "," + good));
    }
}

TEST_F(PlayerTest, WhenEveryMirrorFailsThePlayerIsIdleQuietAndReady) {
    const std::string joined =
        MediaUrl("/missing.mp4") + ",file:///etc/hostname," + MediaUrl("/broken.mp4");
    player->SetUrl(QString::fromStdString(joined));
    ASSERT_TRUE(Await([&] { return player->Source().isEmpty(); }));
    EXPECT_EQ(player->PlaybackState(), PlayState::Stopped);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 1);

    player->SetUrl(QString::fromStdString(MediaUrl("/red.mp4")));
    EXPECT_TRUE(Shows(Qt::red));
}

TEST_F(PlayerTest, AnItemThatEndsLeavesThePlayerStoppedAndReadyToPlayItAgain) {
    const QUrl clip(QString::fromStdString(MediaUrl("/short.mp4")));
    player->SetUrl(clip.toString());
    ASSERT_TRUE(Shows(QColor(0, 128, 0))) << PictureOnScreen().name().toStdString();
    ASSERT_TRUE(Await([&] { return player->PlaybackState() == PlayState::Stopped; }));
    EXPECT_EQ(player->Source(), clip);

    const int requestsBefore = RequestsFor("/short.mp4");
    player->Play();
    EXPECT_EQ(player->PlaybackState(), PlayState::Playing);
    EXPECT_TRUE(Await([&] { return RequestsFor("/short.mp4") > requestsBefore; }));
    EXPECT_TRUE(Await([&] { return player->PlaybackState() == PlayState::Stopped; }));
}

TEST_F(PlayerTest, TheUrlPlayingNowIsOpenedAfreshWhenHandedOverAgain) {
    const std::string target = "/red.mp4?item=again";
    const QString url = QString::fromStdString(MediaUrl(target));
    player->SetUrl(url);
    ASSERT_TRUE(Await([&] { return player->Position() > 1500; }));
    const int requestsBefore = RequestsFor(target);

    player->SetUrl(url);
    // Opened again from the start: a new request, and the position starts over.
    EXPECT_TRUE(Await([&] {
        return RequestsFor(target) > requestsBefore &&
               player->PlaybackState() == PlayState::Playing && player->Position() > 0 &&
               player->Position() < 1500;
    })) << "requests "
        << RequestsFor(target) << ", position " << player->Position();
}

// An item handed over with a start opens there, as a run going on from where it was does; the
// next item, handed over without one, starts from its beginning.
TEST_F(PlayerTest, AnItemStartsWhereItWasAskedToAndTheNextFromItsBeginning) {
    const auto engineTime = [this] { return std::atof(EngineProperty("time-pos").c_str()); };
    QElapsedTimer clock;
    clock.start();
    player->SetUrl(QString::fromStdString(MediaUrl("/red.mp4?start=3")), 3000);
    ASSERT_TRUE(Await([&] { return engineTime() >= 3.0; })) << EngineProperty("time-pos");
    EXPECT_LE(clock.elapsed(), 2000);

    player->SetUrl(QString::fromStdString(MediaUrl("/blue.mp4?start=none")));
    EXPECT_TRUE(Await([&] {
        const double seconds = engineTime();
        return seconds > 0.0 && seconds < 1.5;
    })) << EngineProperty("time-pos");
}

TEST_F(PlayerTest, ASongPlaysAsSoundWithThePictureLeftEmpty) {
    player->SetUrl(QString::fromStdString(MediaUrl("/song.wav")));
    ASSERT_TRUE(Await([&] { return player->Position() > 300; }))
        << "position: " << player->Position();
    EXPECT_EQ(player->PlaybackState(), PlayState::Playing);
    EXPECT_TRUE(Near(PictureOnScreen(), Qt::black)) << PictureOnScreen().name().toStdString();
}

TEST_F(PlayerTest, ThePictureGoesFullScreenAndBackAndKeepsPlaying) {
    player->SetUrl(QString::fromStdString(MediaUrl("/red.mp4?full=1")));
    ASSERT_TRUE(Shows(Qt::red));
    PlayerVideoWidget* video = player->Video();
    QTest::mouseDClick(video, Qt::LeftButton);
    ASSERT_TRUE(Await([&] { return video->isFullScreen(); }));
    EXPECT_TRUE(video->FullScreenAction()->isChecked());
    // The item goes on in the full-screen window: its picture still reaches the screen.
    EXPECT_TRUE(Shows(Qt::red)) << PictureOnScreen().name().toStdString();
    player->SetUrl(QString::fromStdString(MediaUrl("/blue.mp4?full=1")));
    EXPECT_TRUE(Shows(Qt::blue)) << PictureOnScreen().name().toStdString();
    QTest::mouseDClick(video, Qt::LeftButton);
    ASSERT_TRUE(Await([&] { return !video->isFullScreen(); }));
    EXPECT_FALSE(video->FullScreenAction()->isChecked());
    EXPECT_TRUE(Shows(Qt::blue)) << PictureOnScreen().name().toStdString();

    // The context menu offers the same.
    ASSERT_TRUE(video->actions().contains(video->FullScreenAction()));
    EXPECT_EQ(video->contextMenuPolicy(), Qt::ActionsContextMenu);
    video->FullScreenAction()->trigger();
    EXPECT_TRUE(Await([&] { return video->isFullScreen(); }));
    video->FullScreenAction()->trigger();
    EXPECT_TRUE(Await([&] { return !video->isFullScreen(); }));
}

TEST_F(PlayerTest, FramesAreDrawnByTheEngineNeverOnTheGuiThread) {
    player->SetUrl(QString::fromStdString(MediaUrl("/red.mp4?thread=1")));
    ASSERT_TRUE(Shows(Qt::red));
    testing::PaintCounter paints(player->Video(), testing::PaintCounter::Exposes::Counted);
    const long long framesBefore = std::atoll(EngineProperty("estimated-frame-number").c_str());
    QTest::qWait(3000);
    const long long frames =
        std::atoll(EngineProperty("estimated-frame-number").c_str()) - framesBefore;
    // Three seconds at 30 frames a second reached the screen, and the GUI thread painted none.
    EXPECT_GE(frames, 60);
    EXPECT_TRUE(Near(PictureOnScreen(), Qt::red)) << PictureOnScreen().name().toStdString();
    EXPECT_LE(paints.Count(), 2) << "frames " << frames;
}

// Runs xdotool against the test's own X server.
bool Xdotool(const std::string& arguments) {
    return std::system(("xdotool " + arguments + " > /dev/null 2>&1").c_str()) == 0;
}

// Key-press events that reach the picture.
class KeyCounter : public QObject {
  public:
    int spaces = 0;

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
            ++spaces;
        }
        return false;
    }
};

TEST_F(PlayerTest, ClicksKeysAndTheMenuOverTheEnginesPictureReachTheWindow) {
    player->SetUrl(QString::fromStdString(MediaUrl("/red.mp4?input=1")));
    ASSERT_TRUE(Shows(Qt::red));
    PlayerVideoWidget* video = player->Video();
    const QPoint middle = video->mapToGlobal(video->rect().center());
    const std::string at = std::to_string(middle.x()) + " " + std::to_string(middle.y());

    // A key pressed by the person with the pointer over the picture and the focus on it.
    video->activateWindow();
    video->setFocus();
    ASSERT_TRUE(Await([&] { return video->hasFocus(); }));
    KeyCounter keys;
    video->installEventFilter(&keys);
    ASSERT_TRUE(Xdotool("mousemove " + at + " key space"));
    EXPECT_TRUE(Await([&] { return keys.spaces >= 1; }));
    video->removeEventFilter(&keys);

    // A double click goes full screen and back, and the item goes on showing.
    ASSERT_TRUE(Xdotool("mousemove " + at + " click --repeat 2 --delay 80 1"));
    ASSERT_TRUE(Await([&] { return video->isFullScreen(); }));
    EXPECT_TRUE(Shows(Qt::red)) << PictureOnScreen().name().toStdString();
    const QPoint fullMiddle = video->mapToGlobal(video->rect().center());
    ASSERT_TRUE(Xdotool("mousemove " + std::to_string(fullMiddle.x()) + " " +
                        std::to_string(fullMiddle.y()) + " click --repeat 2 --delay 80 1"));
    EXPECT_TRUE(Await([&] { return !video->isFullScreen(); }));
    EXPECT_TRUE(Shows(Qt::red)) << PictureOnScreen().name().toStdString();

    // The picture's context menu, from a right click on the engine's window. The menu runs its
    // own event loop, so a timer looks at it from inside that loop and closes it.
    bool offersFullScreen = false;
    bool menuSeen = false;
    QTimer lookAtMenu;
    QObject::connect(&lookAtMenu, &QTimer::timeout, [&] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            menuSeen = true;
            offersFullScreen = menu->actions().contains(video->FullScreenAction());
            menu->close();
        }
    });
    lookAtMenu.start(50);
    ASSERT_TRUE(Xdotool("mousemove " + at + " click 3"));
    EXPECT_TRUE(Await([&] { return menuSeen; }));
    lookAtMenu.stop();
    EXPECT_TRUE(offersFullScreen);
}

TEST_F(PlayerTest, WithoutADecoderDeviceSoftwareDecodesInSilence) {
    // What the engine writes on the standard error while it looks for a decoder and plays.
    QTemporaryDir dir;
    const QString errPath = dir.filePath(QStringLiteral("stderr"));
    std::fflush(stderr);
    const int saved = dup(2);
    const int capture = open(errPath.toLocal8Bit().constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(capture, 0);
    dup2(capture, 2);
    close(capture);
    player->SetUrl(QString::fromStdString(MediaUrl("/red.mp4?hwdec=1")));
    const bool shown = Shows(Qt::red);
    const std::string decoder = EngineProperty("hwdec-current");
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);

    EXPECT_TRUE(shown);
    EXPECT_NE(EngineProperty("hwdec"), "no");
    EXPECT_TRUE(decoder.empty() || decoder == "no") << decoder;
    const std::string written = testing::ReadWholeFile(errPath.toStdString());
    for (const char* noise : {"libcuda", "CUDA", "VDPAU", "libva", "hwdec"}) {
        EXPECT_EQ(written.find(noise), std::string::npos) << noise << " in: " << written;
    }
}

}  // namespace
}  // namespace trelvano
