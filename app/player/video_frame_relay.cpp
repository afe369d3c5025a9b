// The frame thread of the player's picture and the hand-over of frames to the GUI thread.
#include "app/player/video_frame_relay.h"

#include <QMutexLocker>
#include <QVideoSink>

namespace trelvano {

VideoFrameRelay::VideoFrameRelay(QVideoSink* display, QObject* parent)
    : QObject(parent), sink_(new QVideoSink), display_(display) {
    thread_.setObjectName(QStringLiteral("video frames"));
    // The backend's renderer joins the thread of the sink it serves.
    sink_->moveToThread(&thread_);
    connect(sink_, &QVideoSink::videoFrameChanged, sink_,
            [this](const QVideoFrame& frame) { Offer(frame); });
    thread_.start();
}

VideoFrameRelay::~VideoFrameRelay() {
    // The sink's renderer is deleted with it, on the thread it lives on.
    QMetaObject::invokeMethod(
        sink_, [sink = sink_] { delete sink; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void VideoFrameRelay::SetShown(bool shown) {
    QMutexLocker lock(&mutex_);
    shown_ = shown;
    newest_ = QVideoFrame();
}

// On the frame thread: keeps the newest frame and asks the GUI thread once to show it.
void VideoFrameRelay::Offer(const QVideoFrame& frame) {
    QMutexLocker lock(&mutex_);
    if (!shown_) {
        return;
    }
    newest_ = frame;
    if (!deliveryPosted_) {
        deliveryPosted_ = true;
        QMetaObject::invokeMethod(this, &VideoFrameRelay::Deliver, Qt::QueuedConnection);
    }
}

void VideoFrameRelay::Deliver() {
    QVideoFrame frame;
    {
        QMutexLocker lock(&mutex_);
        frame = newest_;
        newest_ = QVideoFrame();
        deliveryPosted_ = false;
        if (!shown_) {
            return;
        }
    }
    if (!display_.isNull()) {
        display_->setVideoFrame(frame);
    }
}

}  // namespace trelvano
