// What the desktop's media controls see of the window and its player, and what they steer.
#include "app/mpris/mpris_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QThread>
#include <cmath>

#include "app/mpris/mpris_adaptors.h"
#include "app/mpris/now_playing.h"

namespace trelvano {

namespace {

// Translates between NowPlaying and the session bus. Commands arrive from the adaptors, are
// converted (microseconds to milliseconds, 0.0 to 1.0 into 0 to 100) and passed on. In the other
// direction, signals from NowPlaying start a timer, and when it fires the current properties are
// compared with the last published ones and the differences sent. Nothing is published until Start
// has taken a bus name, which busName_ records.
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr char kTrackPrefix[] = "/org/mpris/MediaPlayer2/trelvano/track/";

}  // namespace

MprisService::MprisService(NowPlaying& nowPlaying) : nowPlaying_(nowPlaying) {
    // No pointer is kept: both become children of the service, where Start's ExportAdaptors finds
    // them, so they have to exist before it runs.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    publishSoon_.setSingleShot(true);
    // Zero means as soon as the event loop is free again. Starting a running timer restarts it, so
    // five changes made in one handler still lead to one PublishChanges.
    publishSoon_.setInterval(0);
    connect(&publishSoon_, &QTimer::timeout, this, &MprisService::PublishChanges);

    connect(&nowPlaying_, &NowPlaying::itemStarted, this, [this] {
        // Counted for every started item, so an address played twice in a row still gets two track
        // ids.
        ++track_;
        publishSoon_.start();
    });
    connect(&nowPlaying_, &NowPlaying::changed, this, [this] { publishSoon_.start(); });
    // Jumps skip the timer and the comparison, as the position is not among the compared
    // properties. 1500 ms goes out as 1500000 microseconds.
    connect(&nowPlaying_, &NowPlaying::seeked, this,
            [this](qint64 milliseconds) { emit seeked(milliseconds * 1000); });
}

MprisService::~MprisService() {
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
    // The object comes before the name, so a client that sees the name appear finds the object
    // already there.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this,
                            QDBusConnection::ExportAdaptors)) {
        return false;
    }
    // The bus names of MPRIS players are unique per player; another running copy keeps its own.
    const QString name = QString::fromLatin1(kServiceName);
    const QString instance =
        name + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    // The plain name is tried first. If it is taken, process 4242 asks for the same name ending in
    // ".instance4242".
    for (const QString& candidate : {name, instance}) {
        if (bus.registerService(candidate)) {
            busName_ = candidate;
            // The starting point for later comparisons: a client reads the present values itself,
            // so only what changes from here needs a signal.
            published_ = PlayerProperties();
            return true;
        }
    }
    // With neither name granted the object is withdrawn, so a failed Start leaves nothing on the
    // bus.
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
    return false;
}

bool MprisService::RaiseRunningCopy(int patience) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    constexpr int kTryEvery = 100;
    QDBusMessage raise = QDBusMessage::createMethodCall(
        QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
        QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Raise"));
    // The first try comes at once, even with a patience of 0; a patience of 250 allows three
    // tries, at 0, 100 and 200 in the count of pauses.
    for (int waited = 0; waited <= patience; waited += kTryEvery) {
        // While nobody owns the name the answer is an error message and not a reply, so the loop
        // tries again.
        if (bus.call(raise, QDBus::Block, kTryEvery * 10).type() == QDBusMessage::ReplyMessage) {
            return true;
        }
        QThread::msleep(kTryEvery);
    }
    return false;
}

QString MprisService::PlaybackStatus() const {
    switch (nowPlaying_.State()) {
        case NowPlaying::Status::Playing:
            return QStringLiteral("Playing");
        case NowPlaying::Status::Paused:
            return QStringLiteral("Paused");
        case NowPlaying::Status::Stopped:
            break;
    }
    return QStringLiteral("Stopped");
}

QString MprisService::TrackId() const {
    if (nowPlaying_.Current().url.isEmpty()) {
        return QString::fromLatin1(kNoTrack);
    }
    return QString::fromLatin1(kTrackPrefix) + QString::number(track_);
}

QVariantMap MprisService::Metadata() const {
    QVariantMap metadata;
    // Present even when nothing is loaded, and then the only entry. The wrapper makes it travel as
    // an object path rather than as a string.
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(TrackId())));
    const NowPlaying::Item item = nowPlaying_.Current();
    if (item.url.isEmpty()) {
        return metadata;
    }
    metadata.insert(QStringLiteral("xesam:url"), item.url.toString());
    metadata.insert(QStringLiteral("xesam:title"), item.title);
    if (!item.author.isEmpty()) {
        metadata.insert(QStringLiteral("xesam:artist"), QStringList{item.author});
    }
    // An unknown length is left out instead of being sent as zero.
    if (item.lengthMs > 0) {
        metadata.insert(QStringLiteral("mpris:length"), qlonglong{item.lengthMs * 1000});
    }
    return metadata;
}

qlonglong MprisService::PositionMicroseconds() const {
    return nowPlaying_.PositionMs() * 1000;
}

double MprisService::Volume() const {
    return nowPlaying_.Volume() / 100.0;
}

// A value that is no number at all (NaN, infinity) is no request: it is ignored.
void MprisService::SetVolume(double volume) {
    if (!std::isfinite(volume)) {
        return;
    }
    // Finite values outside the range are clamped: 1.7 becomes 100, -0.2 becomes 0, and 0.456
    // rounds to 46.
    nowPlaying_.SetVolume(qRound(qBound(0.0, volume, 1.0) * 100.0));
}

bool MprisService::CanPlay() const {
    return !nowPlaying_.Current().url.isEmpty();
}

bool MprisService::CanSeek() const {
    return nowPlaying_.Current().lengthMs > 0;
}

void MprisService::Raise() {
    nowPlaying_.Raise();
}

// As the window's close button does: the program ends with exit code 0.
void MprisService::Quit() {
    nowPlaying_.Quit();
}

void MprisService::Next() {
    nowPlaying_.Next();
}

void MprisService::PlayPause() {
    nowPlaying_.TogglePlayPause();
}

void MprisService::Play() {
    nowPlaying_.Play();
}

void MprisService::Pause() {
    nowPlaying_.Pause();
}

// Stops the media that plays; the run it belongs to goes on when the item's time is up.
void MprisService::Stop() {
    nowPlaying_.Stop();
}

void MprisService::Seek(qlonglong offsetMicroseconds) {
    if (!CanSeek()) {
        return;
    }
    // The offset is relative to the current position: 5 seconds back from second 2 gives 0, not
    // -3. Dividing before adding also keeps very large offsets from overflowing.
    const qint64 target = qMax<qint64>(0, nowPlaying_.PositionMs() + offsetMicroseconds / 1000);
    // A target exactly at the length still counts as inside the item.
    if (target > nowPlaying_.Current().lengthMs) {
        Next();  // a seek past the end goes on to the next item
        return;
    }
    nowPlaying_.SetPositionMs(target);
}

void MprisService::SetPosition(const QString& trackId, qlonglong positionMicroseconds) {
    const qint64 target = positionMicroseconds / 1000;
    // The id must be that of the current item, so a request meant for the item before is dropped
    // when it arrives late. Unlike Seek, a target outside the item is ignored, neither clamped nor
    // taken as a wish for the next one.
    if (trackId != TrackId() || !CanSeek() || target < 0 ||
        target > nowPlaying_.Current().lengthMs) {
        return;
    }
    nowPlaying_.SetPositionMs(target);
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
    if (busName_.isEmpty()) {
        return;
    }
    const QVariantMap now = PlayerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (published_.value(it.key()) != it.value()) {
            changed.insert(it.key(), it.value());
        }
    }
    // Stored even when nothing differs, and before sending, so the next comparison starts from
    // these values.
    published_ = now;
    if (changed.isEmpty()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The last list would name properties whose new value is withheld; it is empty because each
    // changed value is sent along.
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

}  // namespace trelvano
