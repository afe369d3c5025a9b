// The picture of 播放器1: double-click or its context menu switches full screen (the keys live with
// the other keys).
#pragma once

#include <QVideoWidget>

class QAction;

namespace trelvano {

class PlayerVideoWidget : public QVideoWidget {
    Q_OBJECT
  public:
    explicit PlayerVideoWidget(QWidget* parent = nullptr);

    QAction* FullScreenAction() const { return fullScreenAction_; }

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    QAction* fullScreenAction_;
};

}  // namespace trelvano
