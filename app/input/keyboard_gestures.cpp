// Every key of the window: Return and Space on the lists, Space and Esc on the player, F11.
#include "app/input/keyboard_gestures.h"

#include <QAction>
#include <QKeyEvent>
#include <QShortcut>
#include <QTreeWidget>
#include <utility>

#include "app/player/media_player_widget.h"
#include "app/player/player_video_widget.h"
#include "app/window/main_window.h"
#include "features/ui/ui_host.h"
#include "features/ui/window_roles.h"

namespace trelvano {

namespace {

bool IsReturn(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool IsSpace(const QKeyEvent* key) {
    return key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier;
}

bool IsEscape(const QKeyEvent* key) {
    return key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
}

}  // namespace

KeyboardGestures::KeyboardGestures(MainWindow& window, std::function<void(ListControl)> playRow)
    : QObject(&window), window_(window), playRow_(std::move(playRow)) {
    for (ListControl list : kAllLists) {
        window_.List(list)->installEventFilter(this);
    }
    // The player's parts (its picture and its control bar) exist from its constructor on.
    WatchPlayerPart(window_.Player());
    for (QObject* part : window_.Player()->children()) {
        WatchPlayerPart(part);
    }
    // The full-screen picture is a window of its own, so the key is heard in every window.
    auto* fullScreen = new QShortcut(QKeySequence(Qt::Key_F11), &window_);
    fullScreen->setContext(Qt::ApplicationShortcut);
    connect(fullScreen, &QShortcut::activated, this, &KeyboardGestures::ToggleFullScreen);
}

void KeyboardGestures::WatchPlayerPart(QObject* part) {
    if (part->isWidgetType()) {
        part->installEventFilter(this);
    }
}

bool KeyboardGestures::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    for (ListControl list : kAllLists) {
        if (watched == window_.List(list)) {
            return OnListKey(list, key);
        }
    }
    return OnPlayerKey(key);
}

bool KeyboardGestures::OnListKey(ListControl list, QKeyEvent* event) {
    if (IsSpace(event)) {
        if (!event->isAutoRepeat()) {
            window_.Player()->TogglePlayPause();
        }
        return true;
    }
    QTreeWidget* widget = window_.List(list);
    if (!IsReturn(event) || !playRow_ || widget->currentItem() == nullptr) {
        return false;
    }
    // The row under the keyboard focus becomes the selected row, which is the one a run reads.
    widget->setCurrentItem(widget->currentItem());
    if (!event->isAutoRepeat()) {
        playRow_(list);
    }
    return true;
}

bool KeyboardGestures::OnPlayerKey(QKeyEvent* event) {
    if (IsEscape(event)) {
        QAction* fullScreen = window_.Player()->Video()->FullScreenAction();
        if (!fullScreen->isChecked()) {
            return false;
        }
        fullScreen->trigger();
        return true;
    }
    if (!IsSpace(event)) {
        return false;
    }
    if (!event->isAutoRepeat()) {
        window_.Player()->TogglePlayPause();
    }
    return true;
}

void KeyboardGestures::ToggleFullScreen() {
    window_.Player()->Video()->FullScreenAction()->trigger();
}

}  // namespace trelvano
