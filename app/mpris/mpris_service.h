// MprisService: the program on the desktop's session bus as an MPRIS 2 media player, so that
// media keys, the desktop's media controls and playerctl see and steer what plays.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

namespace trelvano {

class NowPlaying;

class MprisService : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.trelvano";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    explicit MprisService(NowPlaying& nowPlaying);
    ~MprisService() override;

    // Publishes the player on the session bus. Without a bus, or when the bus refuses, it
    // answers false and the program goes on as before, silently. A second running program
    // takes a name of its own ending in ".instance<pid>".
    bool Start();
    // Asks the copy of the program that owns the name to raise its window, trying for up to
    // `patience` milliseconds (that copy may be starting still); true once it answered.
    static bool RaiseRunningCopy(int patience);

    // The name taken on the bus; empty until Start succeeded.
    const QString& BusName() const { return busName_; }

    // What the two interfaces read and do; the adaptors forward to these.
    QString PlaybackStatus() const;
    QVariantMap Metadata() const;
    qlonglong PositionMicroseconds() const;
    double Volume() const;
    void SetVolume(double volume);
    bool CanPlay() const;
    bool CanSeek() const;
    void Raise();
    void Quit();
    void Next();
    void PlayPause();
    void Play();
    void Pause();
    void Stop();
    void Seek(qlonglong offsetMicroseconds);
    void SetPosition(const QString& trackId, qlonglong positionMicroseconds);

  signals:
    // The position jumped; in microseconds, as the bus carries it.
    void seeked(qlonglong positionMicroseconds);

  private:
    QString TrackId() const;
    // The player's properties as the bus shows them, Position aside (it is read, not signalled).
    QVariantMap PlayerProperties() const;
    // Sends PropertiesChanged with whatever differs from what was last sent.
    void PublishChanges();

    NowPlaying& nowPlaying_;
    QString busName_;
    // Counts the media handed to the player, so that each gets a track id of its own.
    quint64 track_ = 0;
    QVariantMap published_;
    // Changes come in bursts (a new item changes its source, title and author at once); they
    // are sent together once the burst is over.
    QTimer publishSoon_;
};

}  // namespace trelvano
