// What the desktop's media controls see of the window and its player, and what they steer.
#include "app/mpris_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QLabel>

#include "app/main_window.h"
#include "app/media_player_widget.h"
#include "app/mpris_adaptors.h"
#include "app/program_lifetime.h"

namespace trelvano {

namespace {

// Presents the main window and its player widget as a media player on the session bus. Playback
// state, position, length and volume are read from the widget on demand, while title and author
// are cut out of two label captions. Signals from widget and window only start a timer; when it
// fires, PublishChanges sends whatever differs from published_. Commands go to the widget or the
// window, except Next, which goes through the lifetime object. Until Start has filled busName_, no
// property change is sent.
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr char kTrackPrefix[] = "/org/mpris/MediaPlayer2/trelvano/track/";

// A caption without the words the window puts before its value.
QString CaptionValue(const QLabel* label, const char* prefix) {
    const QString caption = label->text();
    const QString words = QString::fromUtf8(prefix);
    // A caption with other wording comes back whole. One that holds nothing but the prefix gives
    // an empty string, which Metadata takes as no author.
    return caption.startsWith(words) ? caption.mid(words.size()) : caption;
}

}  // namespace

MprisService::MprisService(MainWindow& window, ProgramLifetime& lifetime)
    : window_(window), lifetime_(lifetime) {
    // Owned by the service as children and looked up there when Start registers the object, so no
    // pointers are stored.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    publishSoon_.setSingleShot(true);
    // With interval 0 the timer fires after the running handlers have returned, so a source, a
    // state and a caption changed together are compared once.
    publishSoon_.setInterval(0);
    connect(&publishSoon_, &QTimer::timeout, this, &MprisService::PublishChanges);

    MediaPlayerWidget* player = window_.播放器1;
    auto publishSoon = [this] { publishSoon_.start(); };
    connect(player, &MediaPlayerWidget::sourceChanged, this, [this](const QUrl& source) {
        // An emptied source is no new item and takes no number, but it is still published, since
        // the state and track id change with it.
        if (!source.isEmpty()) {
            ++track_;
        }
        publishSoon_.start();
    });
    connect(player, &MediaPlayerWidget::playbackStateChanged, this, publishSoon);
    connect(player, &MediaPlayerWidget::durationChanged, this, publishSoon);
    connect(player, &MediaPlayerWidget::volumeChanged, this, publishSoon);
    // Title and author exist only as captions here, so a caption change has to publish just as a
    // player change does.
    connect(&window_, &MainWindow::captionChanged, this, publishSoon);
    // Sent at once and outside the comparison, because PlayerProperties leaves the position out;
    // the factor turns milliseconds into microseconds.
    connect(player, &MediaPlayerWidget::seeked, this,
            [this](qint64 milliseconds) { emit seeked(milliseconds * 1000); });
}

MprisService::~MprisService() {
    // Empty unless Start succeeded, and then there is neither an object nor a name to withdraw.
    if (!busName_.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        bus.unregisterService(busName_);
    }
}

bool MprisService::Start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    // Registered ahead of the name: once the name is visible, calls can arrive and need an object
    // to answer them.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this,
                            QDBusConnection::ExportAdaptors)) {
        return false;
    }
    // The bus names of MPRIS players are unique per player; another running copy keeps its own.
    const QString name = QString::fromLatin1(kServiceName);
    const QString instance =
        name + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    for (const QString& candidate : {name, instance}) {
        // A refusal, as when another process owns the name, moves on to the candidate that carries
        // the process id.
        if (bus.registerService(candidate)) {
            busName_ = candidate;
            // Taken as already known to clients, so the first signal carries only what changes
            // after this point.
            published_ = PlayerProperties();
            return true;
        }
    }
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    return false;
}

QString MprisService::PlaybackStatus() const {
    switch (window_.播放器1->PlaybackState()) {
        case QMediaPlayer::PlayingState:
            return QStringLiteral("Playing");
        case QMediaPlayer::PausedState:
            return QStringLiteral("Paused");
        case QMediaPlayer::StoppedState:
            break;
    }
    return QStringLiteral("Stopped");
}

QString MprisService::TrackId() const {
    if (window_.播放器1->Source().isEmpty()) {
        return QString::fromLatin1(kNoTrack);
    }
    // The number sets items apart even when their addresses are equal: the third source gives a
    // path ending in "track/3".
    return QString::fromLatin1(kTrackPrefix) + QString::number(track_);
}

QVariantMap MprisService::Metadata() const {
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(TrackId())));
    const QUrl source = window_.播放器1->Source();
    if (source.isEmpty()) {
        return metadata;
    }
    metadata.insert(QStringLiteral("xesam:url"), source.toString());
    // The words must match what the window writes before the title, or they show up as part of it
    // in the media controls.
    metadata.insert(QStringLiteral("xesam:title"), CaptionValue(window_.标签1, "正在播放 "));
    // ResolveVideo puts the same words before the nickname. If only one of the two places changes,
    // the prefix ends up in the artist's name.
    const QString author = CaptionValue(window_.标签5, "作者：");
    if (!author.isEmpty()) {
        metadata.insert(QStringLiteral("xesam:artist"), QStringList{author});
    }
    // A length of 0 counts as unknown and the entry is left out; 90000 ms becomes 90000000.
    if (const qint64 duration = window_.播放器1->Duration(); duration > 0) {
        metadata.insert(QStringLiteral("mpris:length"), qlonglong{duration * 1000});
    }
    return metadata;
}

qlonglong MprisService::PositionMicroseconds() const {
    return window_.播放器1->Position() * 1000;
}

double MprisService::Volume() const {
    // Dividing by 100.0 keeps the fraction: 80 reads as 0.8, where whole-number division would
    // give 0.
    return window_.播放器1->Volume() / 100.0;
}

void MprisService::SetVolume(double volume) {
    window_.播放器1->SetVolume(qRound(qBound(0.0, volume, 1.0) * 100.0));
}

bool MprisService::CanPlay() const {
    return !window_.播放器1->Source().isEmpty();
}

bool MprisService::CanSeek() const {
    return window_.播放器1->Duration() > 0;
}

void MprisService::Raise() {
    // Clears the minimized bit alone, so a maximized window comes back maximized. Showing, raising
    // and activating then cover a window that is hidden, behind others or without focus.
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    window_.show();
    window_.raise();
    window_.activateWindow();
}

// As the window's close button does: the program ends with exit code 0.
void MprisService::Quit() {
    window_.close();
}

void MprisService::Next() {
    // The service knows no list of items; ending the wait for the current one is what lets the run
    // move on.
    lifetime_.EndCurrentWait();
}

void MprisService::PlayPause() {
    window_.播放器1->TogglePlayPause();
}

void MprisService::Play() {
    window_.播放器1->Play();
}

void MprisService::Pause() {
    window_.播放器1->Pause();
}

// Stops the media that plays; the run it belongs to goes on when the item's time is up.
void MprisService::Stop() {
    window_.播放器1->Stop();
}

void MprisService::Seek(qlonglong offsetMicroseconds) {
    MediaPlayerWidget* player = window_.播放器1;
    if (!CanSeek()) {
        return;
    }
    // The offset counts from the current position and cannot go below the start: at 2000 ms, an
    // offset of -5000000 microseconds gives 0.
    const qint64 target = qMax<qint64>(0, player->Position() + offsetMicroseconds / 1000);
    if (target > player->Duration()) {
        Next();  // a seek past the end goes on to the next item
        return;
    }
    player->SetPosition(target);
}

void MprisService::SetPosition(const QString& trackId, qlonglong positionMicroseconds) {
    MediaPlayerWidget* player = window_.播放器1;
    const qint64 target = positionMicroseconds / 1000;
    // A late request that names an earlier item fails the id check and cannot move the one that
    // plays now. Targets outside the item are ignored here, whereas Seek clamps at the start and
    // goes on past the end.
    if (trackId != TrackId() || !CanSeek() || target < 0 || target > player->Duration()) {
        return;
    }
    player->SetPosition(target);
}

QVariantMap MprisService::PlayerProperties() const {
    return {
        {QStringLiteral("PlaybackStatus"), PlaybackStatus()},
        {QStringLiteral("Metadata"), Metadata()},
        {QStringLiteral("Volume"), Volume()},
        {QStringLiteral("CanPlay"), CanPlay()},
        {QStringLiteral("CanPause"), CanPlay()},
        {QStringLiteral("CanSeek"), CanSeek()},
    };
}

void MprisService::PublishChanges() {
    // Returning before published_ is touched leaves the comparison values for Start to set.
    if (busName_.isEmpty()) {
        return;
    }
    const QVariantMap now = PlayerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // Compared entry by entry, so a volume change sends the volume alone, but any change
        // inside the metadata sends the whole map.
        if (published_.value(it.key()) != it.value()) {
            changed.insert(it.key(), it.value());
        }
    }
    published_ = now;
    if (changed.isEmpty()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // Which interface changed, the new values, and an empty list of names that would have to be
    // read again.
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

}  // namespace trelvano
