// Starts the media framework when a person first reaches for a list, so that the first
// double-click plays as promptly as any later item.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAbstractItemView;

namespace trelvano {

class MediaPlayerWidget;

// The media framework holds a good deal of memory, so a window that only shows its lists does
// not start it. The pointer moving over a list, or the keyboard moving into one, is the first
// sign of a coming play; the framework starts then, once, while the person picks a row.
class PlayerWarmUp : public QObject {
  public:
    PlayerWarmUp(MediaPlayerWidget* player, const QList<QAbstractItemView*>& lists,
                 QObject* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void StopWatching();

    QPointer<MediaPlayerWidget> player_;
    QList<QPointer<QObject>> watched_;
};

}  // namespace trelvano
