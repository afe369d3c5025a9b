// The window's player in a Wayland session: a headless compositor of the test's own with XWayland,
// the program left to choose its platform. It runs as an X11 client through XWayland, and the
// engine's own output shows frames, switches items, goes full screen and back, and ends at once
// when closed.
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "app/player/media_player_widget.h"
#include "app/player/mpv_core.h"
#include "app/player/picture_platform.h"
#include "app/player/player_video_widget.h"
#include "http/transport_settings.h"
#include "tests/app/weston_server.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_server.h"

namespace trelvano {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct WaylandWorld {
    WestonServer weston;
    std::unique_ptr<QApplication> application;
    QTemporaryDir media;
    std::optional<testing::TestCertificates> certificates;
    testing::TestServer server;
};

WaylandWorld* world = nullptr;

std::string MakeClip(const char* colour, const QString& path) {
    const std::string command =
        std::string("ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=") + colour +
        ":size=320x240:rate=30:d=5 -c:v libx264 -pix_fmt yuv420p '" + path.toStdString() +
        "' < /dev/null";
    return std::system(command.c_str()) == 0 ? ReadFile(path.toStdString()) : std::string();
}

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
    const std::string red = MakeClip("red", world->media.filePath(QStringLiteral("red.mp4")));
    const std::string blue = MakeClip("blue", world->media.filePath(QStringLiteral("blue.mp4")));
    world->certificates = testing::TestCertificates::Generate();
    if (red.empty() || blue.empty() || !world->certificates) {
        return "no test media or certificates";
    }
    InstallTransportSettings({.extraCaFile = world->certificates->caFile(),
                              .processPendingEvents = {},
                              .cancelRequested = {}});
    for (const auto& [path, bytes] : {std::pair{"/red.mp4", red}, std::pair{"/blue.mp4", blue}}) {
        world->server.Handle(path, [bytes = bytes](const testing::RecordedRequest& request) {
            return testing::ServeBytes(request, bytes, "video/mp4");
        });
    }
    testing::TestServerOptions options;
    options.certFile = world->certificates->certFile();
    options.keyFile = world->certificates->keyFile();
    return world->server.Start(options) ? "" : "the media server did not start";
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
        window = std::make_unique<QWidget>();
        window->resize(400, 700);
        player = new MediaPlayerWidget(window.get());
        player->setGeometry(0, 0, 375, 667);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    std::string EngineProperty(const char* name) {
        auto* core = player->findChild<MpvCore*>();
        char* value = core != nullptr && core->Handle() != nullptr
                          ? mpv_get_property_string(core->Handle(), name)
                          : nullptr;
        std::string text = value != nullptr ? value : "";
        mpv_free(value);
        return text;
    }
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
    player->SetUrl(QString::fromStdString(world->server.Url("/red.mp4")));
    ASSERT_TRUE(ShowsFramesOf("red.mp4")) << EngineProperty("estimated-frame-number");

    player->SetUrl(QString::fromStdString(world->server.Url("/blue.mp4")));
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
