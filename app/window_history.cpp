// Wiring the billboard history to the window.
#include "app/window_history.h"

#include <QMetaObject>
#include <QPointer>
#include <utility>

#include "app/host/qt_text.h"
#include "app/host/qt_ui_host.h"
#include "app/input/trend_gesture.h"
#include "app/window/main_window.h"
#include "app/window/trend_window.h"
#include "features/main_controller.h"
#include "features/ui/window_roles.h"

namespace trelvano {

// The service is made before the BillboardHistory built on it, and both exist before the
// controller or a gesture can reach them.
WindowHistory::WindowHistory(QtUiHost& host, MainController& controller, const std::string& path,
                             int keepDays, HistoryService::Clock clock)
    : host_(host), controller_(controller), receiver_(std::make_unique<QObject>()) {
    QObject* receiver = receiver_.get();
    service_ = std::make_unique<HistoryService>(
        path, keepDays,
        [receiver](std::function<void()> call) {
            // Queued, so the call runs from the event loop of the thread that receiver_ lives on;
            // Qt discards calls still pending when receiver_ is destroyed.
            QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
        },
        std::move(clock));
    billboards_ = std::make_unique<BillboardHistory>(host, *service_);
    controller_.KeepHistoryIn(billboards_.get());
    ConnectTrendGesture(host.Window(), [this](ListControl list) { OpenTrend(list); });
}

WindowHistory::~WindowHistory() {
    // Detached first, so the controller hands over no load once the service is gone. The service
    // in turn ends before receiver_, whose raw pointer its callback holds.
    controller_.KeepHistoryIn(nullptr);
    service_.reset();
}

void WindowHistory::OpenTrend(ListControl list) {
    const int row = host_.ListGetCurrentRow(list);
    const std::optional<Billboard> billboard = BillboardOfList(list);
    if (row < 0 || !billboard) {
        return;
    }
    const int titleColumn = *billboard == Billboard::HotSongs
                                ? static_cast<int>(SongColumn::Name)
                                : static_cast<int>(TopicColumn::Title);
    // Read now, because the list may have changed by the time the trend arrives.
    const QString title = ToQString(host_.ListGetCell(list, row, titleColumn));
    // Turns null if the window is destroyed before the answer comes, which then opens nothing.
    QPointer<MainWindow> window(&host_.Window());
    billboards_->ReadTrend(list, row, [window, title](TrendSeries series) {
        if (window.isNull()) {
            return;
        }
        auto* trend = new TrendWindow(title, std::move(series), window);
        trend->show();
    });
}

}  // namespace trelvano
