// Putting the host together: the window first, then what lives and acts on it.
#include "app/host/qt_ui_host.h"

#include <QString>

#include "app/player/media_player_widget.h"
#include "app/window/main_window.h"

namespace trelvano {

QtUiHost::QtUiHost()
    : window_(std::make_unique<MainWindow>()),
      lifetime_(*window_),
      widgets_(*window_, lifetime_.Dispatcher()),
      desktop_(lifetime_.Dispatcher()) {
    lifetime_.AddClosingStep([this] { window_->Player()->SetUrl(QString()); });
}

// Background routines may still be using the widget operations: they end before any part of
// the host goes.
QtUiHost::~QtUiHost() {
    lifetime_.Finish();
}

}  // namespace trelvano
