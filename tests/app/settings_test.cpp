// The settings remembered between runs, in a real file under a temporary configuration folder:
// what is written comes back, a person's host names are followed, and a damaged or unreadable
// file gives the defaults with one line of note.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <optional>
#include <utility>

#include "app/player/media_player_widget.h"
#include "app/player/player_controls.h"
#include "app/remembered_settings.h"
#include "app/window/main_window.h"

namespace trelvano {
namespace {

// Points the desktop's configuration folder at a fresh temporary folder for one test.
class SettingsTest : public ::testing::Test {
  protected:
    // The path is asked for only after the variable points at the temporary folder, because
    // SettingsFilePath works it out from the environment. Asked earlier, it would name the real
    // settings of whoever runs the tests.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        path = SettingsFilePath();
    }
    // Runs after a failed assertion in a test body too, so the changed variable does not leak into
    // the next test.
    void TearDown() override { qputenv("XDG_CONFIG_HOME", savedConfigHome); }

    void WriteFile(const QByteArray& bytes) {
        // QFile creates a missing file but not a missing folder, so the folder has to be made
        // first.
        ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/trelvano")));
        QFile file(path);
        // WriteOnly empties an existing file, so a second call replaces the content. The bytes are
        // flushed when file goes out of scope, before a test loads them.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray ReadFile() {
        QFile file(path);
        // A file that cannot be opened reads as empty, the same as one with nothing in it.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir home;
    QByteArray savedConfigHome;
    QString path;
};

TEST_F(SettingsTest, TheFileLivesInTheDesktopsConfigurationFolder) {
    EXPECT_EQ(path, home.path() + QStringLiteral("/trelvano/trelvano.conf"));
    // Without XDG_CONFIG_HOME the folder is ~/.config.
    QTemporaryDir otherHome;
    // HOME is changed only around the one call and put back before the comparison; the other
    // variable is restored by TearDown.
    const QByteArray savedHome = qgetenv("HOME");
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", otherHome.path().toUtf8());
    const QString underHome = SettingsFilePath();
    qputenv("HOME", savedHome);
    EXPECT_EQ(underHome, otherHome.path() + QStringLiteral("/.config/trelvano/trelvano.conf"));
}

TEST_F(SettingsTest, WithoutAFileEverythingIsTheDefaultAndNothingIsSaid) {
    const RememberedSettings settings = LoadSettings(path);
    // These are optionals, so the test is for presence and not value: a remembered volume of 0 or
    // a remembered "not muted" would count as set here.
    EXPECT_FALSE(settings.volume || settings.muted || settings.playMode || settings.windowPosition);
    EXPECT_EQ(settings.hosts.creatorHost, ServiceHosts{}.creatorHost);
    // A missing file is no error: it may be written, or the first save could never create it.
    EXPECT_TRUE(settings.writable);
    EXPECT_TRUE(settings.note.isEmpty());

    MainWindow window;
    ApplySettings(settings, window);
    // With nothing remembered, ApplySettings leaves the window's own starting values in place.
    EXPECT_EQ(window.Player()->Volume(), 80);
    EXPECT_FALSE(window.Player()->Muted());
    EXPECT_EQ(window.geometry(), QRect(50, 50, 911, 718));
}

TEST_F(SettingsTest, WhatOneRunLeavesTheNextRunFinds) {
    // A person's host name is in the file before the first save and must survive it.
    WriteFile("[service]\ncreatorHost=creator.example.net:8443\n");
    {
        // The scope ends the first window before the file is loaded, as the end of a run would, so
        // the values can only come from the file.
        MainWindow window;
        window.Player()->SetVolume(35);
        window.Player()->SetMuted(true);
        window.PlayModeBox()->setCurrentIndex(2);
        // Only the position is changed. The size stays as it was, which lets the later check
        // expect 911 by 718 at the new place.
        window.setGeometry(QRect(QPoint(120, 90), window.geometry().size()));
        ASSERT_TRUE(SaveSettings(path, window));
    }
    const RememberedSettings settings = LoadSettings(path);
    EXPECT_TRUE(settings.note.isEmpty()) << settings.note.toStdString();
    EXPECT_EQ(settings.volume, 35);
    EXPECT_EQ(settings.muted, true);
    EXPECT_EQ(settings.playMode, 2);
    EXPECT_EQ(settings.windowPosition, QPoint(120, 90));
    EXPECT_EQ(settings.hosts.creatorHost, "creator.example.net:8443");

    // A second window starts from its own defaults, so a volume of 35 in it must have been applied
    // from the settings.
    MainWindow next;
    ApplySettings(settings, next);
    EXPECT_EQ(next.Player()->Volume(), 35);
    EXPECT_TRUE(next.Player()->Muted());
    // The control bar shows what the player does.
    EXPECT_EQ(next.Player()->Controls()->VolumeBar()->value(), 35);
    EXPECT_TRUE(next.Player()->Controls()->MuteButton()->isChecked());
    EXPECT_EQ(next.geometry(), QRect(120, 90, 911, 718));
    // The play mode is for the start-up load to select, not for this step.
    EXPECT_EQ(next.PlayModeBox()->currentIndex(), 0);
}

TEST_F(SettingsTest, HostNamesCanBeSetAndUnusableValuesAreNamedInOneLine) {
    // Good and bad values are mixed so that each is judged alone: a name and a bracketed IPv6
    // address with a port are accepted, while a path with a query and a user part are refused. The
    // window has a left but no top, which is not a position.
    WriteFile(
        "[service]\n"
        "creatorHost=creator.example.net\n"
        "webApiHost=\"evil.example/path?x=\"\n"
        "sharePageHost=[::1]:8443\n"
        "shortLinkHost=user@v.example\n"
        "[player]\nvolume=loud\nmuted=maybe\nhardwareDecoding=sometimes\n"
        "[playback]\nmode=7\n"
        "[window]\nleft=300\n");
    const RememberedSettings settings = LoadSettings(path);
    const ServiceHosts defaults;
    EXPECT_EQ(settings.hosts.creatorHost, "creator.example.net");
    // A refused host falls back to the default for that key only; the accepted ones beside it are
    // kept.
    EXPECT_EQ(settings.hosts.webApiHost, defaults.webApiHost);
    EXPECT_EQ(settings.hosts.sharePageHost, "[::1]:8443");
    EXPECT_EQ(settings.hosts.shortLinkHost, defaults.shortLinkHost);
    EXPECT_EQ(settings.hosts.webHost, defaults.webHost);
    EXPECT_FALSE(settings.volume || settings.muted || settings.playMode ||
                 settings.windowPosition || settings.hardwareDecoding);
    // The file is still the person's: the next save keeps what it could read.
    EXPECT_TRUE(settings.writable);
    EXPECT_FALSE(settings.note.contains(QLatin1Char('\n')));
    // The incomplete position is reported under its section, since neither coordinate is wrong
    // alone. The accepted creatorHost must not be mentioned.
    for (const char* key : {"service/webApiHost", "service/shortLinkHost", "player/volume",
                            "player/muted", "player/hardwareDecoding", "playback/mode", "window"}) {
        EXPECT_TRUE(settings.note.contains(QLatin1String(key))) << key;
    }
    EXPECT_FALSE(settings.note.contains(QLatin1String("creatorHost")));
}

TEST_F(SettingsTest, HardwareDecodingCanBeTurnedOff) {
    WriteFile("[player]\nhardwareDecoding=false\n");
    // An empty optional is not equal to false, so this passes only if the value was really read.
    // The second file shows that 1 is understood as true.
    EXPECT_EQ(LoadSettings(path).hardwareDecoding, false);
    WriteFile("[player]\nhardwareDecoding=1\n");
    EXPECT_EQ(LoadSettings(path).hardwareDecoding, true);
}

TEST_F(SettingsTest, AHostsPortMustBeOneAConnectionCanUse) {
    // The usable range is 1 to 65535, with both ends and their neighbours 0 and 65536 tried. The
    // bracketed case checks that the port is found after the address and not at one of its inner
    // colons.
    const std::pair<const char*, bool> cases[] = {
        {"creator.example.net:0", false},     {"creator.example.net:65536", false},
        {"creator.example.net:99999", false}, {"[::1]:0", false},
        {"creator.example.net:1", true},      {"creator.example.net:65535", true},
    };
    for (const auto& [host, usable] : cases) {
        WriteFile(QByteArray("[service]\ncreatorHost=") + host + "\n");
        const RememberedSettings settings = LoadSettings(path);
        EXPECT_EQ(settings.hosts.creatorHost == host, usable) << host;
        // The note must name the key exactly when the host was refused, so a fallback is never
        // silent and a good port draws no complaint.
        EXPECT_EQ(settings.note.contains(QLatin1String("service/creatorHost")), !usable) << host;
    }
}

// The content is a QByteArray because one of the cases contains zero bytes, which would end a
// plain C string.
struct BrokenFile {
    const char* name;
    QByteArray bytes;
};

TEST_F(SettingsTest, ADamagedFileGivesTheDefaultsAndIsLeftAsItIs) {
    for (const BrokenFile& broken : {
             BrokenFile{"unclosed section", "[player\nvolume=30\n"},
             BrokenFile{"binary bytes", QByteArray("\x00\x01\x02\xff\xfe garbage", 14)},
             BrokenFile{"line without a value", "[player]\nvolume\n"},
         }) {
        SCOPED_TRACE(broken.name);
        WriteFile(broken.bytes);
        const RememberedSettings settings = LoadSettings(path);
        // Nothing is taken from a damaged file, not even the well-formed volume=30 under the
        // unclosed section.
        EXPECT_FALSE(settings.volume || settings.muted || settings.playMode ||
                     settings.windowPosition);
        EXPECT_EQ(settings.hosts.creatorHost, ServiceHosts{}.creatorHost);
        // This is the difference from a file with merely unusable values: that one stays writable,
        // while this one is closed to saving so that its content is not overwritten.
        EXPECT_FALSE(settings.writable);
        EXPECT_TRUE(settings.note.startsWith(QStringLiteral("trelvano: settings file ") + path));
        EXPECT_TRUE(settings.note.contains(QLatin1String("damaged")));
        EXPECT_FALSE(settings.note.contains(QLatin1Char('\n')));
        // Loading must not repair or rewrite the file; the bytes are compared with what was put
        // there.
        EXPECT_EQ(ReadFile(), broken.bytes);
    }
}

TEST_F(SettingsTest, AnUnreadableFileGivesTheDefaults) {
    // A folder where the file should be cannot be read as one, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(path));
    const RememberedSettings settings = LoadSettings(path);
    EXPECT_FALSE(settings.writable);
    EXPECT_FALSE(settings.volume || settings.playMode);
    EXPECT_TRUE(settings.note.contains(QLatin1String("cannot be read")));
    MainWindow window;
    // SaveSettings is given only the path and the window, not the loaded settings, so it has to
    // notice the unusable file by itself and answer false.
    EXPECT_FALSE(SaveSettings(path, window));
}

TEST_F(SettingsTest, APositionOffEveryScreenIsNotUsed) {
    WriteFile("[window]\nleft=-5000\ntop=-5000\n");
    const RememberedSettings settings = LoadSettings(path);
    // Loading keeps the position as written; it is ApplySettings that compares it with the screens
    // and then leaves the window at its default 50, 50.
    ASSERT_EQ(settings.windowPosition, QPoint(-5000, -5000));
    MainWindow window;
    ApplySettings(settings, window);
    EXPECT_EQ(window.geometry().topLeft(), QPoint(50, 50));
}

// The permission bits of the file, as the system keeps them.
unsigned ModeOf(const QString& file) {
    struct stat status {};
    // The mask drops the file type: a regular file's 0100600 becomes 0600. A failed stat gives 0,
    // which cannot be mistaken for the expected mode.
    return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_mode & 07777U : 0U;
}

TEST_F(SettingsTest, ACookieIsKeptInAFileOnlyItsOwnerCanRead) {
    // The semicolon, comma, percent sign and quotes can all have a meaning in a settings file, so
    // getting the same text back shows they are escaped on the way in and out.
    const Text cookie = "sessionid=s3cr3t; ttwid=1%7Cabc, d=\"q\"";
    // Made new, and over a file that was readable by everyone.
    ASSERT_TRUE(SaveServiceCookie(path, cookie));
    EXPECT_EQ(ModeOf(path), 0600U);
    EXPECT_EQ(LoadSettings(path).hosts.cookie->Get(), cookie);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    // The changed text proves that the file was written again, and the mode after it that an
    // existing wide permission is narrowed and not inherited.
    ASSERT_TRUE(SaveServiceCookie(path, cookie + "; x=1"));
    EXPECT_EQ(ModeOf(path), 0600U);
    EXPECT_EQ(LoadSettings(path).hosts.cookie->Get(), cookie + "; x=1");

    // What the window remembers at the end leaves it there, and the file private.
    {
        MainWindow window;
        // The window knows nothing of the cookie, so this save must carry over what the file
        // already holds.
        ASSERT_TRUE(SaveSettings(path, window));
    }
    EXPECT_EQ(ModeOf(path), 0600U);
    const RememberedSettings loaded = LoadSettings(path);
    EXPECT_EQ(loaded.hosts.cookie->Get(), cookie + "; x=1");
    EXPECT_TRUE(loaded.note.isEmpty());

    ASSERT_TRUE(SaveServiceCookie(path, ""));
    // The key itself has to go: the word no longer occurs anywhere in the file.
    EXPECT_FALSE(ReadFile().contains("cookie"));
    EXPECT_EQ(LoadSettings(path).hosts.cookie->Get(), "");
}

TEST_F(SettingsTest, ACookieWrittenInByHandIsCleanedAndItsFileMadePrivate) {
    WriteFile("[service]\ncookie=\"Cookie: a=1; b=2\"\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    // Loading strips the header name in front of the value. It also narrows the file's mode from
    // 0644, with no save in between.
    EXPECT_EQ(LoadSettings(path).hosts.cookie->Get(), "a=1; b=2");
    EXPECT_EQ(ModeOf(path), 0600U);
    WriteFile("[service]\ncookie=a=1, b=2\n");  // unquoted commas read as a list
    // The value arrives as two items, "a=1" and "b=2", and is joined again with a bare comma, so
    // the space after the comma is lost.
    EXPECT_EQ(LoadSettings(path).hosts.cookie->Get(), "a=1,b=2");
}

}  // namespace
}  // namespace trelvano
