// The two MPRIS 2 interfaces as D-Bus adaptors of MprisService: the media player itself, and
// its player controls.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace trelvano {

// Describes two D-Bus interfaces through Qt's meta-object system: the class info names the
// interface, the properties can be read over the bus and the public slots can be called. Answers
// that never change are given inline, while those that depend on the player go through service_ to
// the one object both adaptors share.
class MprisService;

class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

  public:
    explicit MprisRootAdaptor(MprisService* service);

    // These two promise that the Quit and Raise slots below really act.
    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Trelvano"); }
    QString DesktopEntry() const { return QStringLiteral("trelvano"); }
    // Media are chosen in the window's lists only: nothing is opened from outside.
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

  public slots:
    void Raise();
    void Quit();

  private:
    // Not owned: the service is the parent of this adaptor.
    MprisService* service_;
};

// MinimumRate and MaximumRate share the getter of Rate, and CanPause shares that of CanPlay, so
// these values cannot drift apart.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPlay)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

  public:
    explicit MprisPlayerAdaptor(MprisService* service);

    QString PlaybackStatus() const;
    double Rate() const { return 1.0; }
    // A written rate changes nothing: a client that sends 1.5 still reads back 1.0, the minimum
    // and maximum.
    void SetRate(double) {}
    QVariantMap Metadata() const;
    double Volume() const;
    void SetVolume(double volume);
    qlonglong Position() const;
    // Next ends the wait of the item that plays, so the run goes on to its next item at once.
    bool CanGoNext() const { return true; }
    // False because Previous below does nothing; the two have to change together.
    bool CanGoPrevious() const { return false; }
    bool CanPlay() const;
    bool CanSeek() const;
    bool CanControl() const { return true; }

  public slots:
    void Next();
    void Previous() {}
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
    // Accepts the call and drops it, in keeping with the empty scheme and type lists of the root
    // adaptor.
    void OpenUri(const QString& uri) { Q_UNUSED(uri) }

  signals:
    void Seeked(qlonglong position);

  private:
    MprisService* service_;
};

}  // namespace trelvano
