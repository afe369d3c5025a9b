// The world of the desktop tests: a private X server, the double, the clip and its server.
#include "tests/app/desktop_world.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <thread>

#include "app/input/gesture_handlers.h"
#include "features/ui/window_roles.h"
#include "http/transport_settings.h"
#include "tests/app/xvfb_server.h"
#include "tests/support/service_fixtures.h"
#include "text/charset.h"

namespace trelvano::testing {

namespace {

// Stays null when Xvfb is not installed, which tests take as the sign to skip. When it is set but
// its `problem` is not empty, the setup failed.
std::unique_ptr<DesktopWorld> world;

// A clip long enough to still play while a test looks at it.
constexpr int kClipSeconds = 20;

// Item info whose play URL is the clip on the media server, lasting ten minutes.
std::string PlayableItemInfo(const std::string& itemId, const std::string& mediaBase) {
    std::string body = ItemInfoJson(itemId, mediaBase);
    const std::string shortLength = "\"duration\":3000";
    const std::string longLength =
        "\"duration\":" + std::to_string(DesktopWorld::kItemMilliseconds);
    // Every occurrence is replaced. The search resumes behind the inserted text, so a new length
    // whose digits begin with 3000 would not be matched again and again.
    for (std::size_t at = body.find(shortLength); at != std::string::npos;
         at = body.find(shortLength, at + longLength.size())) {
        body.replace(at, shortLength.size(), longLength);
    }
    return body;
}

// Answers the first problem met, or an empty string when everything is up. The media server is
// started before the item infos are made, because they carry its base URL.
std::string SetUpWorld(DesktopWorld& w, const QTemporaryDir& scratch) {
    if (!w.service.Start()) {
        return "the service double did not start";
    }
    if (!w.media.Start()) {
        return "the media server did not start";
    }
    const GeneratedMedia media = GenerateTestMedia(scratch.path().toStdString(), kClipSeconds);
    if (media.mp4.empty()) {
        return "ffmpeg could not make the test clip";
    }
    // The handler keeps its own copy of the clip, since `media` is gone when this function returns
    // and requests come later.
    w.media.Handle("/media/video.mp4", [clip = media.mp4](const RecordedRequest& request) {
        return ServeBytes(request, clip, "video/mp4");
    });
    for (int row = 0; row < DesktopWorld::kPlayableVideos; ++row) {
        const std::string id = VideoItemId(row);
        w.service.SetItemInfo(id, PlayableItemInfo(id, w.media.BaseUrl()));
    }
    return {};
}

}  // namespace

DesktopWorld* World() {
    return world.get();
}

int RunDesktopTests(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    // Declared before the application so that the X server is still there when the application,
    // its client, is destroyed.
    XvfbServer xvfb;
    std::unique_ptr<QApplication> application;
    QTemporaryDir scratch;
    if (XvfbServer::Installed()) {
        world = std::make_unique<DesktopWorld>();
        if (!xvfb.Start()) {
            world->problem = "Xvfb did not start";
        } else {
            // Both variables must be set before the QApplication is constructed, because Qt
            // chooses its platform plugin and display at that point.
            qputenv("DISPLAY", QByteArray::fromStdString(xvfb.Display()));
            qputenv("QT_QPA_PLATFORM", "xcb");
            application = std::make_unique<QApplication>(argc, argv);
            world->problem = SetUpWorld(*world, scratch);
        }
    }
    // The tests run even after a failed setup, so that each can report the problem or skip.
    const int result = RUN_ALL_TESTS();
    // The world is a global and would otherwise outlive main's locals, so it is taken down here,
    // ahead of the application and the X server.
    world.reset();
    application.reset();
    return result;
}

// Dereferences World(), so a program may be made only after the test has checked that the world
// exists.
DesktopProgram::DesktopProgram()
    : controller_(host_, World()->service.Hosts()),
      nowPlaying_(host_.Window(), host_.Lifetime()),
      mediaControls_(nowPlaying_) {
    host_.RegisterExitHandler([this] {
        ++exitRoutines_;
        controller_.OnExit();
    });
    // The callbacks capture this program, so the settings must not stay installed beyond its life;
    // the destructor replaces them with empty ones.
    InstallTransportSettings({.extraCaFile = World()->service.CaFile(),
                              .processPendingEvents = [this] { host_.ProcessPendingEvents(); },
                              .cancelRequested = [this] { return host_.IsClosing(); }});
    ConnectGestures(host_.Window(), HandlersFor(controller_));
    mediaControls_.Start();
}

DesktopProgram::~DesktopProgram() {
    InstallTransportSettings({});
}

// `drive` runs on a thread of its own while this one stays in the event loop, so it has to reach
// the widgets through OnGui or Post. When it returns, the window is closed and the run's exit code
// is answered.
int DesktopProgram::RunDriven(std::function<void()> drive) {
    std::atomic<bool> driven{false};
    std::thread driver;
    QObject::connect(&window(), &MainWindow::created, &window(), [&] {
        driver = std::thread([&] {
            drive();
            driven = true;
            // Queued, so that the close is carried out on the GUI thread and not on the driver's.
            QMetaObject::invokeMethod(
                &window(), [this] { window().close(); }, Qt::QueuedConnection);
        });
    });
    const int code = host_.RunMainWindow();
    // The driver may still be asking the GUI thread for something.
    while (!driven) {
        // If the window closes before `drive` is done, joining at once could deadlock, with the
        // driver waiting for this thread to handle its call.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (driver.joinable()) {
        driver.join();
    }
    // `driven` is set before the close is queued, so the loop above can end with that event still
    // waiting. It is delivered here, while the window exists.
    QCoreApplication::processEvents();
    return code;
}

void DesktopProgram::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(&window(), std::move(task), Qt::QueuedConnection);
}

// The condition is tested before the deadline, so it is tried at least once even with a limit of
// zero. The calling thread sleeps between tries, so this belongs on the driver's thread; on the
// GUI thread no events would be handled meanwhile.
bool DesktopProgram::WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void DesktopProgram::PlayVideoRow(int row) {
    // The row must be current before the double click is handled. OnGui hands back its result and
    // so completes first, while the posted call is not waited for.
    OnGui([this, row] { host_.ListSetCurrentRow(kVideoList, row); });
    Post([this] { controller_.OnListDoubleClicked(kVideoList); });
}

std::string DesktopProgram::VideoTitle(int row) {
    return GbkToUtf8(
        OnGui([this, row] { return host_.ListGetCell(kVideoList, row, VideoColumn::Title); }));
}

int DesktopProgram::VideoRows() {
    return OnGui([this] { return host_.ListRowCount(kVideoList); });
}

std::string VideoItemId(int row) {
    return BillboardItemId(4, row);
}

bool ItemInfoAskedFor(const std::string& itemId) {
    for (const RecordedRequest& request :
         World()->service.RequestsTo("/web/api/v2/aweme/iteminfo/")) {
        if (QueryValue(request.target, "item_ids") == itemId) {
            return true;
        }
    }
    return false;
}

// Answers what the command wrote to standard output, without trailing line ends: "12\r\n" becomes
// "12". The exit status is dropped, so a command that cannot be run and one that prints nothing
// both give an empty string.
std::string RunTool(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, read);
    }
    pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

}  // namespace trelvano::testing
