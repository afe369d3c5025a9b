// Putting the host together: the window first, then what lives and acts on it.
#include "app/host/qt_ui_host.h"

#include <QString>
#include <thread>

#include "app/player/media_player_widget.h"
#include "app/window/main_window.h"
#include "http/request_thread_guard.h"

namespace trelvano {

QtUiHost::QtUiHost()
    : window_(std::make_unique<MainWindow>()),
      lifetime_(*window_),
      widgets_(*window_, lifetime_.Dispatcher()),
      desktop_(lifetime_.Dispatcher()) {
    lifetime_.AddClosingStep([this] {
        // Kept for whoever remembers, as the window closes, where the item was.
        positionAtClose_ = static_cast<int>(window_->Player()->Position());
        window_->Player()->SetUrl(QString());
    });
    // Every request runs on a background thread; one on this thread would freeze the window.
    // Debug builds (the tests) stop at once so that the path is found; the program logs it.
#ifdef TRELVANO_FATAL_THREAD_GUARD
    ForbidRequestsOn(std::this_thread::get_id(), GuardViolation::Abort);
#else
    ForbidRequestsOn(std::this_thread::get_id(), GuardViolation::LogOnce);
#endif
}

int QtUiHost::PlayerPositionMs() {
    return lifetime_.IsClosing() ? positionAtClose_.load() : widgets_.PlayerPositionMs();
}

// Background routines may still be using the widget operations: they end before any part of
// the host goes.
QtUiHost::~QtUiHost() {
    lifetime_.Finish();
    AllowRequestsEverywhere();
}

}  // namespace trelvano
