// Keeps the controls of a tab page where the layout puts them: measured from the tab control's
// own corner, as a native tab control measures them, whatever height the tab bar takes.
#pragma once

#include <QObject>
#include <QRect>

class QTabWidget;
class QWidget;

namespace trelvano {

class TabPagePlacer : public QObject {
  public:
    explicit TabPagePlacer(QTabWidget* tabs);

    // Puts `control` on `page` at `geometry`, measured from the tab control's corner.
    void Place(QWidget* page, QWidget* control, const QRect& geometry);
    // Gives a control already placed a new place, kept as Place keeps it.
    void MoveTo(QWidget* control, const QRect& geometry);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void PlaceChildren(QWidget* page);

    QTabWidget* tabs_;
};

}  // namespace trelvano
