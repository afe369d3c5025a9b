// Reading and writing the settings file with QSettings; every value is checked before use.
#include "app/remembered_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include "app/player/media_player_widget.h"
#include "app/window/main_window.h"

namespace trelvano {

namespace {

constexpr char kVolume[] = "player/volume";
constexpr char kMuted[] = "player/muted";
constexpr char kPlayMode[] = "playback/mode";
constexpr char kHardwareDecoding[] = "player/hardwareDecoding";
constexpr char kLeft[] = "window/left";
constexpr char kTop[] = "window/top";
constexpr char kCookie[] = "service/cookie";
constexpr int kPlayModes = 3;
constexpr char kHistoryKeepDays[] = "history/keepDays";
// A hundred years: more is surely a slip of the keyboard.
constexpr int kMostKeepDays = 36500;

// The keys a person may set to follow the service to new host names.
struct HostKey {
    const char* key;
    Text ServiceHosts::*host;
};
constexpr HostKey kHostKeys[] = {
    {"service/creatorHost", &ServiceHosts::creatorHost},
    {"service/webApiHost", &ServiceHosts::webApiHost},
    {"service/sharePageHost", &ServiceHosts::sharePageHost},
    {"service/shortLinkHost", &ServiceHosts::shortLinkHost},
    {"service/webHost", &ServiceHosts::webHost},
};

// A host name with an optional port and nothing else: the text goes into URLs, where a slash,
// an "@" or a blank would change what is asked for and from whom. A port no connection can use
// (0, or above 65535) would only make every load fail as if the host were down.
bool IsHostName(const QString& text) {
    static const QRegularExpression hostAndPort(QStringLiteral(
        R"re(^([A-Za-z0-9](?:[A-Za-z0-9.-]{0,251}[A-Za-z0-9])?|\[[0-9A-Fa-f:.]+\])(?::([0-9]{1,5}))?$)re"));
    const QRegularExpressionMatch match = hostAndPort.match(text);
    if (!match.hasMatch()) {
        return false;
    }
    const QString port = match.captured(2);
    return port.isEmpty() || (port.toInt() >= 1 && port.toInt() <= 65535);
}

// A whole number within the bounds, or nothing.
std::optional<int> ReadInt(const QSettings& file, const char* key, int low, int high) {
    bool ok = false;
    const int value = file.value(QLatin1String(key)).toString().trimmed().toInt(&ok);
    return ok && value >= low && value <= high ? std::optional<int>(value) : std::nullopt;
}

std::optional<bool> ReadBool(const QSettings& file, const char* key) {
    const QString text = file.value(QLatin1String(key)).toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1")) {
        return true;
    }
    if (text == QLatin1String("false") || text == QLatin1String("0")) {
        return false;
    }
    return std::nullopt;
}

// Reads what the file remembers; the keys that are there but unusable are named in `unusable`.
void ReadValues(const QSettings& file, RememberedSettings& settings, QStringList& unusable) {
    auto read = [&](const char* key, auto value, auto& into) {
        if (file.contains(QLatin1String(key))) {
            into = value;
            if (!into) {
                unusable.append(QLatin1String(key));
            }
        }
    };
    read(kVolume, ReadInt(file, kVolume, 0, 100), settings.volume);
    read(kMuted, ReadBool(file, kMuted), settings.muted);
    read(kPlayMode, ReadInt(file, kPlayMode, 0, kPlayModes - 1), settings.playMode);
    std::optional<int> keepDays;
    read(kHistoryKeepDays, ReadInt(file, kHistoryKeepDays, 0, kMostKeepDays), keepDays);
    settings.historyKeepDays = keepDays.value_or(settings.historyKeepDays);
    read(kHardwareDecoding, ReadBool(file, kHardwareDecoding), settings.hardwareDecoding);
    const bool hasPosition =
        file.contains(QLatin1String(kLeft)) || file.contains(QLatin1String(kTop));
    const std::optional<int> left = ReadInt(file, kLeft, -100000, 100000);
    const std::optional<int> top = ReadInt(file, kTop, -100000, 100000);
    if (left && top) {
        settings.windowPosition = QPoint(*left, *top);
    } else if (hasPosition) {
        unusable.append(QStringLiteral("window"));
    }
    for (const HostKey& hostKey : kHostKeys) {
        if (!file.contains(QLatin1String(hostKey.key))) {
            continue;
        }
        const QString host = file.value(QLatin1String(hostKey.key)).toString().trimmed();
        if (IsHostName(host)) {
            settings.hosts.*hostKey.host = host.toStdString();
        } else {
            unusable.append(QLatin1String(hostKey.key));
        }
    }
}

// The cookie as written: QSettings reads an unquoted value with commas as a list.
QString CookieValue(const QSettings& file) {
    const QVariant value = file.value(QLatin1String(kCookie));
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                    : value.toString();
}

// Makes the file, or keeps it, readable and writable by its owner alone, before anything secret
// goes in: QSettings replaces the file with a copy that takes the permissions of the one it
// replaces, and makes that copy 0600 until then, so the cookie never stands in a wider file.
bool MakeOwnerOnly(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return false;
    }
    const bool done = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    return ::close(fd) == 0 && done;
}

// True when the window's title bar would be on one of the screens, so the person can reach it.
bool OnAScreen(const QPoint& position) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(position + QPoint(40, 10))) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString HistoryFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/trelvano/history.sqlite3");
}

QString SettingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/trelvano/trelvano.conf");
}

RememberedSettings LoadSettings(const QString& path) {
    RememberedSettings settings;
    const QFileInfo info(path);
    if (!info.exists()) {
        return settings;
    }
    const QString prefix = QStringLiteral("trelvano: settings file %1 ").arg(path);
    if (!info.isFile() || !info.isReadable()) {
        settings.writable = false;
        settings.note = prefix + QStringLiteral("cannot be read; using the defaults");
        return settings;
    }
    QSettings file(path, QSettings::IniFormat);
    // QSettings may put off reading a file it has read before until it is asked for a key; only
    // then does the status tell whether the file could be parsed.
    file.allKeys();
    if (file.status() != QSettings::NoError) {
        settings.writable = false;
        settings.note = prefix + QStringLiteral("is damaged; using the defaults");
        return settings;
    }
    QStringList unusable;
    ReadValues(file, settings, unusable);
    if (const QString cookie = CookieValue(file); !cookie.isEmpty()) {
        settings.hosts.cookie->Set(cookie.toStdString());
        // A cookie written in by hand: the file becomes its owner's alone, as a saved one is.
        if ((info.permissions() &
             (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)) != 0) {
            MakeOwnerOnly(path);
        }
    }
    if (!unusable.isEmpty()) {
        settings.note = prefix + QStringLiteral(
                                     "has unusable values (%1); using the defaults "
                                     "for them")
                                     .arg(unusable.join(QStringLiteral(", ")));
    }
    return settings;
}

void ApplySettings(const RememberedSettings& settings, MainWindow& window) {
    if (settings.volume) {
        window.Player()->SetVolume(*settings.volume);
    }
    if (settings.muted) {
        window.Player()->SetMuted(*settings.muted);
    }
    if (settings.hardwareDecoding) {
        window.Player()->SetHardwareDecoding(*settings.hardwareDecoding);
    }
    if (settings.windowPosition && OnAScreen(*settings.windowPosition)) {
        window.setGeometry(QRect(*settings.windowPosition, window.geometry().size()));
    }
}

bool SaveSettings(const QString& path, MainWindow& window) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    // The file may hold the cookie: it stays its owner's alone.
    if (!MakeOwnerOnly(path)) {
        return false;
    }
    QSettings file(path, QSettings::IniFormat);
    file.setValue(QLatin1String(kVolume), window.Player()->Volume());
    file.setValue(QLatin1String(kMuted), window.Player()->Muted());
    file.setValue(QLatin1String(kPlayMode), qMax(0, window.PlayModeBox()->currentIndex()));
    file.setValue(QLatin1String(kLeft), window.geometry().left());
    file.setValue(QLatin1String(kTop), window.geometry().top());
    file.sync();
    return file.status() == QSettings::NoError;
}

bool SaveServiceCookie(const QString& path, const Text& cookie) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !MakeOwnerOnly(path)) {
        return false;
    }
    QSettings file(path, QSettings::IniFormat);
    if (cookie.empty()) {
        file.remove(QLatin1String(kCookie));
    } else {
        file.setValue(QLatin1String(kCookie), QString::fromStdString(cookie));
    }
    file.sync();
    return file.status() == QSettings::NoError && MakeOwnerOnly(path);
}

}  // namespace trelvano
