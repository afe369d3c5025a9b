// The window's player as a pure Wayland client (a headless weston of the test's own, no XWayland),
// where the player's render thread draws the engine's frames: frames are drawn off the GUI thread,
// black shows between items, full screen and back, the picture's menu and keys, and closing while
// playing frees the renderer on its thread before the engine ends.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/player/media_player_widget.h"
#include "app/player/mpv_core.h"
#include "app/player/player_video_widget.h"
#include "app/player/render_window.h"
#include "http/transport_settings.h"
#include "tests/app/player_stage.h"
#include "tests/app/weston_server.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_server.h"

namespace trelvano {
namespace {

// What the engine was asked to do by whom, seen from the calls below.
enum class Drawn { Black, Red, Blue, Other };

struct EngineCalls {
    std::mutex mutex;
    std::vector<Drawn> drawn;  // the middle of each frame the engine drew, in order
    std::atomic<int> renders{0};
    std::atomic<int> rendersOnGuiThread{0};
    std::atomic<int> swapsReported{0};
    // Where and in which order the renderer and the core ended.
    std::atomic<bool> rendererFreedOnGuiThread{false};
    std::atomic<int> rendererFreedAt{0};
    std::atomic<int> coreEndedAt{0};
    std::atomic<int> order{0};
};

EngineCalls calls;

bool OnGuiThread() {
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

Drawn Classify(const unsigned char* rgba) {
    const int red = rgba[0];
    const int green = rgba[1];
    const int blue = rgba[2];
    if (red < 40 && green < 40 && blue < 40) {
        return Drawn::Black;
    }
    if (red > 180 && green < 80 && blue < 80) {
        return Drawn::Red;
    }
    if (blue > 180 && red < 80 && green < 80) {
        return Drawn::Blue;
    }
    return Drawn::Other;
}

// The colour the engine drew in the middle of the target it was given.
void RecordDrawn(mpv_render_param* params) {
    const mpv_opengl_fbo* target = nullptr;
    bool skipped = false;
    for (mpv_render_param* param = params; param->type != MPV_RENDER_PARAM_INVALID; ++param) {
        if (param->type == MPV_RENDER_PARAM_OPENGL_FBO) {
            target = static_cast<const mpv_opengl_fbo*>(param->data);
        } else if (param->type == MPV_RENDER_PARAM_SKIP_RENDERING) {
            skipped = *static_cast<const int*>(param->data) != 0;
        }
    }
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (skipped || target == nullptr || context == nullptr) {
        return;
    }
    unsigned char rgba[4] = {};
    QOpenGLFunctions* gl = context->functions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, target->fbo);
    gl->glReadPixels(target->w / 2, target->h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    const std::lock_guard lock(calls.mutex);
    calls.drawn.push_back(Classify(rgba));
}

}  // namespace
}  // namespace trelvano

// The test program's own definitions of these come before libmpv's, so every call the player
// makes passes here first and goes on to the engine.
extern "C" int mpv_render_context_render(mpv_render_context* ctx, mpv_render_param* params) {
    using trelvano::calls;
    static const auto real =
        trelvano::Real<int (*)(mpv_render_context*, mpv_render_param*)>(__func__);
    ++calls.renders;
    if (trelvano::OnGuiThread()) {
        ++calls.rendersOnGuiThread;
    }
    const int result = real(ctx, params);
    trelvano::RecordDrawn(params);
    return result;
}

extern "C" void mpv_render_context_report_swap(mpv_render_context* ctx) {
    static const auto real = trelvano::Real<void (*)(mpv_render_context*)>(__func__);
    ++trelvano::calls.swapsReported;
    real(ctx);
}

extern "C" void mpv_render_context_free(mpv_render_context* ctx) {
    using trelvano::calls;
    static const auto real = trelvano::Real<void (*)(mpv_render_context*)>(__func__);
    calls.rendererFreedOnGuiThread = trelvano::OnGuiThread();
    calls.rendererFreedAt = ++calls.order;
    real(ctx);
}

extern "C" void mpv_terminate_destroy(mpv_handle* ctx) {
    using trelvano::calls;
    static const auto real = trelvano::Real<void (*)(mpv_handle*)>(__func__);
    calls.coreEndedAt = ++calls.order;
    real(ctx);
}

namespace trelvano {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string MakeClip(const char* colour, const QString& path) {
    const std::string command =
        std::string("ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=") + colour +
        ":size=320x240:rate=30:d=8 -c:v libx264 -pix_fmt yuv420p '" + path.toStdString() +
        "' < /dev/null";
    return std::system(command.c_str()) == 0 ? ReadFile(path.toStdString()) : std::string();
}

struct WaylandWorld {
    WestonServer weston;
    std::unique_ptr<QApplication> application;
    QTemporaryDir media;
    std::optional<testing::TestCertificates> certificates;
    testing::TestServer server;
    std::atomic<bool> slowServed{false};
};

WaylandWorld* world = nullptr;

std::string MakeWorld() {
    if (!world->weston.Start(false)) {
        return "weston did not start";
    }
    qputenv("XDG_RUNTIME_DIR", world->weston.RuntimeDir().toLocal8Bit());
    qputenv("WAYLAND_DISPLAY", WestonServer::Socket());
    qunsetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "wayland");
    static int argc = 1;
    static char name[] = "app_wayland_render_tests";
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
    // Its first answer comes late: the item before is gone and the next not there yet.
    world->server.Handle("/late-blue.mp4", [blue](const testing::RecordedRequest& request) {
        testing::TestResponse response = testing::ServeBytes(request, blue, "video/mp4");
        if (!world->slowServed.exchange(true)) {
            response.delay = std::chrono::milliseconds(1500);
        }
        return response;
    });
    testing::TestServerOptions options;
    options.certFile = world->certificates->certFile();
    options.keyFile = world->certificates->keyFile();
    return world->server.Start(options) ? "" : "the media server did not start";
}

// Keys that reach the picture.
class KeyRecorder : public QObject {
  public:
    std::vector<int> keys;

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            keys.push_back(static_cast<QKeyEvent*>(event)->key());
        }
        return false;
    }
};

class WaylandRenderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (WestonServer::Installed(false)) {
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
            GTEST_SKIP() << "weston is not installed";
        }
        ASSERT_TRUE(problem.empty()) << problem;
        player = testing::ShowPlayerInWindow(window);
        ASSERT_NE(player, nullptr);
    }

    std::string EngineProperty(const char* name) { return testing::EngineProperty(*player, name); }
    long long Frames() { return std::atoll(EngineProperty("estimated-frame-number").c_str()); }

    size_t DrawnCount() {
        const std::lock_guard lock(calls.mutex);
        return calls.drawn.size();
    }
    // Whether the engine drew `colour` among the frames it drew from the `from`th on.
    bool DrewSince(size_t from, Drawn colour) {
        const std::lock_guard lock(calls.mutex);
        for (size_t i = from; i < calls.drawn.size(); ++i) {
            if (calls.drawn[i] == colour) {
                return true;
            }
        }
        return false;
    }
    bool Draws(Drawn colour) {
        const size_t from = DrawnCount();
        return QTest::qWaitFor([&] { return DrewSince(from, colour) && Frames() > 0; }, 30000);
    }
    // The window the render thread draws into.
    static QWindow* PictureWindow() {
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (dynamic_cast<RenderWindow*>(window) != nullptr) {
                return window;
            }
        }
        return nullptr;
    }
    std::string DrawnSince(size_t from) {
        const std::lock_guard lock(calls.mutex);
        std::string text;
        for (size_t i = from; i < calls.drawn.size(); ++i) {
            text += "kRBO"[static_cast<int>(calls.drawn[i])];
        }
        return text;
    }

    static inline std::string problem;
    std::unique_ptr<QWidget> window;
    MediaPlayerWidget* player = nullptr;
};

TEST_F(WaylandRenderTest, FramesAreDrawnOnTheRenderThreadAndNeverOnTheGuiThread) {
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    player->SetUrl(QString::fromStdString(world->server.Url("/red.mp4?thread=1")));
    ASSERT_TRUE(Draws(Drawn::Red)) << "renders " << calls.renders;

    testing::PaintCounter paints(player->Video(), testing::PaintCounter::Exposes::Left);
    const long long framesBefore = Frames();
    const int rendersBefore = calls.renders;
    const int swapsBefore = calls.swapsReported;
    QTest::qWait(3000);
    // Three seconds at 30 frames a second were drawn and shown, none by the GUI thread, which
    // painted the picture at most twice.
    EXPECT_GE(Frames() - framesBefore, 60);
    EXPECT_GE(calls.renders - rendersBefore, 60);
    EXPECT_GE(calls.swapsReported - swapsBefore, 60);
    EXPECT_EQ(calls.rendersOnGuiThread, 0);
    EXPECT_LE(paints.Count(), 2);
}

TEST_F(WaylandRenderTest, ASwitchShowsBlackAndNeverAFrameOfTheItemBefore) {
    player->SetUrl(QString::fromStdString(world->server.Url("/red.mp4?switch=1")));
    ASSERT_TRUE(Draws(Drawn::Red));
    player->SetUrl(QString::fromStdString(world->server.Url("/late-blue.mp4")));
    // A frame being drawn as the switch came may still end; none after it.
    QTest::qWait(200);
    const size_t switchedAt = DrawnCount();
    // While the next item's media is late, the window is resized, so its picture is drawn
    // anew: black, not the last frame of the red item.
    player->resize(player->width() - 20, player->height() - 20);
    QTest::qWait(300);
    ASSERT_TRUE(Draws(Drawn::Blue));
    EXPECT_FALSE(DrewSince(switchedAt, Drawn::Red)) << DrawnSince(switchedAt);
    EXPECT_EQ(calls.rendersOnGuiThread, 0);
}

TEST_F(WaylandRenderTest, ThePictureGoesFullScreenAndBackAndGoesOnDrawing) {
    player->SetUrl(QString::fromStdString(world->server.Url("/red.mp4?full=1")));
    ASSERT_TRUE(Draws(Drawn::Red));
    PlayerVideoWidget* video = player->Video();
    QWindow* picture = PictureWindow();
    ASSERT_NE(picture, nullptr);
    // A double click on the render thread's window, handed on to the picture.
    QTest::mouseDClick(picture, Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_TRUE(QTest::qWaitFor([&] { return video->isFullScreen(); }, 10000));
    EXPECT_TRUE(video->FullScreenAction()->isChecked());
    EXPECT_TRUE(Draws(Drawn::Red));
    player->SetUrl(QString::fromStdString(world->server.Url("/blue.mp4?full=1")));
    EXPECT_TRUE(Draws(Drawn::Blue));

    video->FullScreenAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !video->isFullScreen(); }, 10000));
    EXPECT_TRUE(Draws(Drawn::Blue));
    EXPECT_EQ(calls.rendersOnGuiThread, 0);
}

TEST_F(WaylandRenderTest, TheMenuAndTheKeysOverThePictureReachIt) {
    player->SetUrl(QString::fromStdString(world->server.Url("/red.mp4?input=1")));
    ASSERT_TRUE(Draws(Drawn::Red));
    PlayerVideoWidget* video = player->Video();
    QAction save(QStringLiteral("保存到本地"));
    player->AddContextAction(&save);
    QWindow* picture = PictureWindow();
    ASSERT_NE(picture, nullptr);

    // The picture's context menu, from a right click on the render thread's window. The menu
    // runs its own event loop, so a timer looks at it from inside that loop and closes it.
    QList<QAction*> offered;
    QTimer lookAtMenu;
    QObject::connect(&lookAtMenu, &QTimer::timeout, [&] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            offered = menu->actions();
            menu->close();
        }
    });
    lookAtMenu.start(50);
    QTest::mouseClick(picture, Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !offered.isEmpty(); }, 10000));
    lookAtMenu.stop();
    EXPECT_TRUE(offered.contains(video->FullScreenAction()));
    EXPECT_TRUE(offered.contains(&save));

    // Keys pressed while the picture has the focus reach the picture, whichever window has them.
    KeyRecorder keys;
    video->installEventFilter(&keys);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_F11, Qt::Key_Escape}) {
        QTest::keyClick(picture, key);
    }
    video->removeEventFilter(&keys);
    EXPECT_EQ(keys.keys, (std::vector<int>{Qt::Key_Space, Qt::Key_F11, Qt::Key_Escape}));
}

TEST_F(WaylandRenderTest, ClosingWhilePlayingFreesTheRendererOnItsThreadFirstAndEndsAtOnce) {
    player->SetUrl(QString::fromStdString(world->server.Url("/red.mp4?close=1")));
    ASSERT_TRUE(Draws(Drawn::Red));
    const int orderBefore = calls.order;
    QElapsedTimer closing;
    closing.start();
    window.reset();
    EXPECT_LT(closing.elapsed(), 1000);
    EXPECT_GT(calls.rendererFreedAt, orderBefore);
    EXPECT_GT(calls.coreEndedAt, calls.rendererFreedAt);
    EXPECT_FALSE(calls.rendererFreedOnGuiThread);
}

}  // namespace
}  // namespace trelvano
