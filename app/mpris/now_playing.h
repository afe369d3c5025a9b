// NowPlaying: what the desktop's media controls learn of the item that plays and what they may
// ask of it. The media controls know no player and no window; a binding answers for both.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace trelvano {

class NowPlaying : public QObject {
    Q_OBJECT
  public:
    enum class Status { Stopped, Playing, Paused };

    struct Item {
        QString title;
        QString author;
        QUrl url;             // empty while nothing is loaded
        qint64 lengthMs = 0;  // 0 while unknown
    };

    using QObject::QObject;

    virtual Item Current() const = 0;
    virtual Status State() const = 0;
    virtual qint64 PositionMs() const = 0;
    virtual int Volume() const = 0;  // 0 to 100

    virtual void SetVolume(int volume) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void TogglePlayPause() = 0;
    virtual void Stop() = 0;
    virtual void SetPositionMs(qint64 position) = 0;
    // Goes on to the next item of the running list at once.
    virtual void Next() = 0;
    virtual void Raise() = 0;
    // As the window's close button does.
    virtual void Quit() = 0;

  signals:
    // A new item was handed to the player.
    void itemStarted();
    // The item's details, the state, the length or the volume changed.
    void changed();
    // A jump in the position, not the steady advance.
    void seeked(qint64 positionMs);
};

}  // namespace trelvano
