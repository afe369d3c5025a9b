// The window's player in a Wayland session: a headless compositor of the test's own with XWayland,
// the program left to choose its platform. It runs as an X11 client through XWayland, and the
// engine's own output shows frames, switches items, goes full screen and back, and ends at once
// when closed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/player/media_player_widget.h"
#include "app/player/picture_platform.h"
#include "app/player/player_video_widget.h"
#include "tests/app/player_stage.h"
#include "tests/app/weston_server.h"

namespace trelvano {
namespace {

struct WaylandWorld {
    WestonServer weston;
    std::unique_ptr<QApplication> application;
    QTemporaryDir media;
    testing::TlsMediaServer mediaServer;
};

WaylandWorld* world = nullptr;

std::string MakeWorld() {
    if (!world->weston.Start(true)) {
        return "weston did not start";
    }
    qputenv("XDG_RUNTIME_DIR", world->weston.RuntimeDir().toLocal8Bit());
    qputenv("WAYLAND_DISPLAY", WestonServer::Socket());
    qputenv("DISPLAY", QByteArray::fromStdString(world->weston.XDisplay()));
    qunsetenv("QT_QPA_PLATFORM");
    // As the program does before it makes its application.
    PreferX11WhereThePictureNeedsIt();
    static int argc = 1;
    static char name[] = "app_wayland_tests";
    static char* argv[] = {name, nullptr};
    world->application = std::make_unique<QApplication>(argc, argv);
    const std::string red = testing::MakeColourClip(
        "red", 5, world->media.filePath(QStringLiteral("red.mp4")), testing::Sound::Without);
    const std::string blue = testing::MakeColourClip(
        "blue", 5, world->media.filePath(QStringLiteral("blue.mp4")), testing::Sound::Without);
    if (red.empty() || blue.empty()) {
        return "no test media";
    }
    testing::TestServer& server = world->mediaServer.server;
    server.Handle("/red.mp4", testing::ServeMedia(red, "video/mp4"));
    server.Handle("/blue.mp4", testing::ServeMedia(blue, "video/mp4"));
    if (!world->mediaServer.Start()) {
        return "no test certificates, or the media server did not start";
    }
    world->mediaServer.TrustedByThePlayer();
    return "";
}

class WaylandPlayerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (WestonServer::Installed(true)) {
            world = new WaylandWorld;
            problem = MakeWorld();
        }
    }
    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }

    void SetUp() override {
        if (world == nullptr) {
            GTEST_SKIP() << "weston or Xwayland is not installed";
        }
        ASSERT_TRUE(problem.empty()) << problem;
        player = testing::ShowPlayerInWindow(window);
        ASSERT_NE(player, nullptr);
    }

    std::string EngineProperty(const char* name) { return testing::EngineProperty(*player, name); }
    long long Frames() { return std::atoll(EngineProperty("estimated-frame-number").c_str()); }
    // The engine shows frames of `path`: its video output is set up and frames go on coming.
    bool ShowsFramesOf(const std::string& path) {
        return QTest::qWaitFor(
            [&] {
                return EngineProperty("path").find(path) != std::string::npos &&
                       EngineProperty("vo-configured") == "yes" && Frames() >= 20;
            },
            30000);
    }

    static inline std::string problem;
    std::unique_ptr<QWidget> window;
    MediaPlayerWidget* player = nullptr;
};

TEST_F(WaylandPlayerTest, TheProgramRunsThroughXWaylandAndTheEngineShowsFrames) {
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    player->SetUrl(QString::fromStdString(world->mediaServer.server.Url("/red.mp4")));
    ASSERT_TRUE(ShowsFramesOf("red.mp4")) << EngineProperty("estimated-frame-number");

    player->SetUrl(QString::fromStdString(world->mediaServer.server.Url("/blue.mp4")));
    ASSERT_TRUE(ShowsFramesOf("blue.mp4")) << EngineProperty("path");

    PlayerVideoWidget* video = player->Video();
    video->FullScreenAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return video->isFullScreen(); }, 10000));
    long long before = Frames();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Frames() > before + 10; }, 10000));
    video->FullScreenAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !video->isFullScreen(); }, 10000));
    before = Frames();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Frames() > before + 10; }, 10000));

    // Closed while it plays: the window and the engine are gone at once.
    QElapsedTimer closing;
    closing.start();
    window.reset();
    EXPECT_LT(closing.elapsed(), 1000);
}

}  // namespace
}  // namespace trelvano
