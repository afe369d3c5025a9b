// Takes the media player's frames on a thread of its own and shows the newest on the picture.
#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QVideoFrame>

class QVideoSink;

namespace trelvano {

// The backend hands each frame to the thread of the sink it renders into and waits there until
// that thread has taken it. With the sink on the GUI thread, every pause, stop or source change
// made from the GUI thread would wait for a frame that the blocked GUI thread cannot take, until
// the backend's render timeout. On a thread of its own the sink takes frames at once, and the
// GUI thread is handed only the newest of them whenever it is free.
class VideoFrameRelay : public QObject {
  public:
    // Shows the frames on `display`, a sink of the GUI thread (a video widget's).
    explicit VideoFrameRelay(QVideoSink* display, QObject* parent = nullptr);
    // Give the media player another sink (or delete it) before the relay goes.
    ~VideoFrameRelay() override;
    VideoFrameRelay(const VideoFrameRelay&) = delete;
    VideoFrameRelay& operator=(const VideoFrameRelay&) = delete;

    // The sink to give the media player as its video output.
    QVideoSink* Sink() const { return sink_; }
    // A hidden relay drops its frames: its player is on its way out, or not yet playing.
    void SetShown(bool shown);

  private:
    void Offer(const QVideoFrame& frame);
    void Deliver();

    QThread thread_;
    QVideoSink* sink_;
    QPointer<QVideoSink> display_;
    QMutex mutex_;
    QVideoFrame newest_;
    bool deliveryPosted_ = false;
    bool shown_ = true;
};

}  // namespace trelvano
