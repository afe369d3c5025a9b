// The desktop's media controls over a real session bus (the test runs under dbus-run-session):
// gdbus and playerctl, as a desktop uses them, see what plays and steer it while a playback run
// plays real media from the service double in a real window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QtGlobal>
#include <fstream>
#include <iterator>

#include "app/player/media_player_widget.h"
#include "tests/app/desktop_world.h"

// Steers a running window from outside through bus clients and compares what they print with what
// the window, the player and the service double hold. Widget state is read through OnGui, and
// effects that arrive later are polled with WaitUntil. The steps depend on their order: a row must
// play before its metadata is compared and the player is steered, and quitting comes last because
// it closes the window. Meanwhile a child process logs the signals to a file that is read after
// the run. The last test needs the bus to be unreachable, so the two tests cannot both do their
// work in one environment.
extern char** environ;

namespace trelvano::testing {
namespace {

// Ends in "--method " so that a caller appends the method name and its arguments.
const std::string kBusCall =
    "gdbus call --session --dest org.mpris.MediaPlayer2.trelvano "
    "--object-path /org/mpris/MediaPlayer2 --method ";

// A property of the player interface as gdbus prints it.
std::string PlayerProperty(const std::string& name) {
    // The reply is a tuple of one variant in GVariant text, so true reads "(<true>,)" and expected
    // strings must keep the brackets and the comma.
    return RunTool(kBusCall + "org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player " +
                   name);
}

// Error output is merged in, so a failed comparison shows playerctl's own message. Naming the
// player keeps other players on the same bus out of it.
std::string Playerctl(const std::string& arguments) {
    return RunTool("playerctl --player=trelvano " + arguments + " 2>&1");
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// dbus-monitor writing every PropertiesChanged signal of the player to a file.
class SignalMonitor {
  public:
    explicit SignalMonitor(const std::string& file) : file_(file) {
        // The argument array needs writable char pointers, so the words live in local strings that
        // last until the spawn has returned; the null pointer ends the array.
        std::string program = "dbus-monitor";
        std::string session = "--session";
        std::string rule =
            "type='signal',path='/org/mpris/MediaPlayer2',member='PropertiesChanged'";
        char* argv[] = {program.data(), session.data(), rule.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 is the child's standard output; the file is created if needed and emptied
        // first, so older signals cannot count.
        posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // posix_spawnp looks the program up in PATH and returns an error number instead of setting
        // errno. On failure the pid goes back to -1, which Running and Stop take as no child.
        if (posix_spawnp(&pid_, "dbus-monitor", &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~SignalMonitor() { Stop(); }
    // A copy would hold the same pid, and both destructors would stop and wait for one child.
    SignalMonitor(const SignalMonitor&) = delete;
    SignalMonitor& operator=(const SignalMonitor&) = delete;

    // Tells that the spawn worked and Stop has not run yet; a child that exits by itself is not
    // noticed.
    bool Running() const { return pid_ > 0; }
    std::string Seen() const {
        std::ifstream in(file_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void Stop() {
        // The guard matters because kill with -1 signals every process the user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waiting reaps the child, so it has finished writing when Stop returns. The reset
            // below makes the destructor's second Stop do nothing.
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    std::string file_;
    pid_t pid_ = -1;
};

class MprisTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No display skips the test, while a display whose setup failed, or a missing bus, fails
        // it.
        if (World() == nullptr) {
            GTEST_SKIP() << "Xvfb is not installed, so the window cannot be shown";
        }
        ASSERT_TRUE(World()->problem.empty()) << World()->problem;
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "no session bus: run this test under dbus-run-session";
        World()->service.ClearRequests();
    }
};

// The steps of the test, each run from the driving thread while the window runs.

void ExpectBothInterfacesPublished() {
    // The XML is matched by pieces, so the order of members and any additional ones do not matter.
    const std::string xml = RunTool(
        "gdbus introspect --xml --session --dest org.mpris.MediaPlayer2.trelvano "
        "--object-path /org/mpris/MediaPlayer2");
    for (const char* part :
         {"<interface name=\"org.mpris.MediaPlayer2\">",
          "<interface name=\"org.mpris.MediaPlayer2.Player\">", "<method name=\"PlayPause\"",
          "<method name=\"Next\"", "<method name=\"Raise\"", "<method name=\"Quit\"",
          "<property name=\"Metadata\" type=\"a{sv}\" access=\"read\"",
          "<property name=\"Volume\" type=\"d\" access=\"readwrite\"", "<signal name=\"Seeked\""}) {
        EXPECT_TRUE(Contains(xml, part)) << part;
    }
    EXPECT_EQ(RunTool(kBusCall + "org.freedesktop.DBus.Properties.Get "
                                 "org.mpris.MediaPlayer2 Identity"),
              "(<'Trelvano'>,)");
    EXPECT_EQ(RunTool(kBusCall + "org.freedesktop.DBus.Properties.Get "
                                 "org.mpris.MediaPlayer2 DesktopEntry"),
              "(<'trelvano'>,)");
    // Runs before anything plays: going on to a next item is offered even then, going back is not.
    EXPECT_EQ(PlayerProperty("CanGoNext"), "(<true>,)");
    EXPECT_EQ(PlayerProperty("CanGoPrevious"), "(<false>,)");
}

// What the window shows for the row, without its words in front, and the media's own URL.
// Answers the metadata as the bus carries it.
std::string ExpectMetadataOfRow(DesktopProgram& program, int row) {
    const std::string title = program.VideoTitle(row);
    // Polled because the bus follows the item's start with a delay; on failure the tool runs once
    // more to show the title it has now.
    EXPECT_TRUE(DesktopProgram::WaitUntil([&] { return Playerctl("metadata title") == title; }))
        << Playerctl("metadata title");
    EXPECT_EQ(Playerctl("metadata artist"), "测试作者");
    EXPECT_EQ(Playerctl("metadata xesam:url"),
              World()->media.Url("/media/video.mp4?id=" + VideoItemId(row)));
    // The length may come later than the title, so it is waited for before the metadata is read
    // for the answer.
    EXPECT_TRUE(DesktopProgram::WaitUntil(
        [&] { return Contains(PlayerProperty("Metadata"), "'mpris:length': <int64 "); }));
    const std::string metadata = PlayerProperty("Metadata");
    EXPECT_TRUE(
        Contains(metadata, "'mpris:trackid': <objectpath '/org/mpris/MediaPlayer2/trelvano/track/"))
        << metadata;
    EXPECT_TRUE(Contains(metadata, "'xesam:artist': <['")) << metadata;
    return metadata;
}

void ExpectPlayerSteered(DesktopProgram& program) {
    MediaPlayerWidget* player = program.window().Player();
    Playerctl("play-pause");
    // The second toggle is sent only once the first has shown, so the two cannot run together.
    EXPECT_TRUE(DesktopProgram::WaitUntil([&] { return Playerctl("status") == "Paused"; }));
    // The bus could claim a state the player is not in, so the widget is asked as well, on the GUI
    // thread as Qt requires.
    EXPECT_EQ(program.OnGui([&] { return player->PlaybackState(); }), PlayState::Paused);
    Playerctl("play-pause");
    EXPECT_TRUE(DesktopProgram::WaitUntil([&] { return Playerctl("status") == "Playing"; }));

    Playerctl("volume 0.25");
    EXPECT_TRUE(DesktopProgram::WaitUntil(
        [&] { return program.OnGui([&] { return player->Volume(); }) == 25; }));
    EXPECT_EQ(PlayerProperty("Volume"), "(<0.25>,)");
    // playerctl counts in seconds and the player in milliseconds: 6 becomes 6000, with 100 ms
    // allowed for landing early. There is no upper bound because playback goes on.
    Playerctl("position 6");
    EXPECT_TRUE(DesktopProgram::WaitUntil(
        [&] { return program.OnGui([&] { return player->Position(); }) >= 5900; }));
}

void ExpectRaiseAndQuit(DesktopProgram& program) {
    // Minimized first, so that Raise has something to undo.
    program.OnGui([&] { program.window().showMinimized(); });
    RunTool(kBusCall + "org.mpris.MediaPlayer2.Raise");
    EXPECT_TRUE(DesktopProgram::WaitUntil([&] {
        return program.OnGui(
            [&] { return program.window().isVisible() && !program.window().isMinimized(); });
    }));
    // Quit closes the window as its close button does.
    EXPECT_EQ(RunTool(kBusCall + "org.mpris.MediaPlayer2.Quit"), "()");
    // The empty reply "()" only shows that the call was answered; the closing itself is waited
    // for.
    EXPECT_TRUE(DesktopProgram::WaitUntil(
        [&] { return program.OnGui([&] { return program.host().IsClosing(); }); }));
}

TEST_F(MprisTest, TheDesktopSeesAndSteersWhatARunPlays) {
    DesktopProgram program;
    ASSERT_EQ(program.mediaControls().BusName(), QString::fromLatin1(MprisService::kServiceName));
    QTemporaryDir scratch;
    // Started before the run so that the first signals are caught too. The folder is declared
    // earlier, so it is removed only after the monitor has stopped.
    SignalMonitor monitor(scratch.filePath(QStringLiteral("signals.txt")).toStdString());
    ASSERT_TRUE(monitor.Running());

    // A failed ASSERT inside this lambda leaves only the lambda; the checks after RunDriven still
    // run.
    const int code = program.RunDriven([&] {
        ExpectBothInterfacesPublished();
        EXPECT_EQ(Playerctl("status"), "Stopped");
        ASSERT_TRUE(DesktopProgram::WaitUntil([&] { return program.VideoRows() == 50; }));
        program.PlayVideoRow(0);
        ASSERT_TRUE(DesktopProgram::WaitUntil([&] { return Playerctl("status") == "Playing"; }))
            << Playerctl("status");
        const std::string first = ExpectMetadataOfRow(program, 0);
        ExpectPlayerSteered(program);

        // The item would play for ten minutes; "next" goes on to the row below at once.
        Playerctl("next");
        EXPECT_TRUE(DesktopProgram::WaitUntil([] { return ItemInfoAskedFor(VideoItemId(1)); }));
        EXPECT_NE(ExpectMetadataOfRow(program, 1), first);
        // One "next" moves one row: the item after it must not have been asked for.
        EXPECT_FALSE(ItemInfoAskedFor(VideoItemId(2)));

        ExpectRaiseAndQuit(program);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(program.exitRoutines(), 1);

    monitor.Stop();
    const std::string seen = monitor.Seen();
    // The run of spaces before "Paused" is dbus-monitor's own column layout, so this piece depends
    // on how that tool prints.
    for (const char* part :
         {"string \"PlaybackStatus\"", "variant             string \"Paused\"",
          "string \"Metadata\"", "string \"xesam:title\"", "string \"Volume\""}) {
        EXPECT_TRUE(Contains(seen, part)) << part << " in\n" << seen;
    }
}

// Without a session bus (the test runs with an address where nothing listens) the program
// plays its part as before and says nothing about it.
TEST(MprisWithoutBus, TheProgramRunsAsBeforeSilently) {
    if (World() == nullptr) {
        GTEST_SKIP() << "Xvfb is not installed, so the window cannot be shown";
    }
    ASSERT_TRUE(World()->problem.empty()) << World()->problem;
    if (QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "a session bus is reachable; run with DBUS_SESSION_BUS_ADDRESS pointing "
                        "where nothing listens";
    }
    // Static because a Qt message handler is a plain function pointer: the lambda cannot capture,
    // so it can reach only a static list.
    static QStringList messages;
    // Installed before the program is built so that messages from its start are collected too.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages.append(text); });
    DesktopProgram program;
    EXPECT_TRUE(program.mediaControls().BusName().isEmpty());
    // Starting again by hand must report failure as well, not only leave the name empty.
    EXPECT_FALSE(program.mediaControls().Start());
    const int code = program.RunDriven(
        [&] { EXPECT_TRUE(DesktopProgram::WaitUntil([&] { return program.VideoRows() == 50; })); });
    qInstallMessageHandler(previous);
    EXPECT_EQ(code, 0);
    // Other messages are allowed; only one that mentions the bus, in upper or lower case, fails
    // the test.
    for (const QString& message : messages) {
        EXPECT_FALSE(message.contains(QLatin1String("bus"), Qt::CaseInsensitive))
            << message.toStdString();
    }
}

}  // namespace
}  // namespace trelvano::testing
