// The key filter on the lists and the player, and the full-screen shortcut.
#include "app/keyboard_gestures.h"

#include <QAction>
#include <QChildEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QTreeWidget>
#include <utility>

#include "app/main_window.h"
#include "app/media_player_widget.h"
#include "app/player_video_widget.h"
#include "features/ui_host.h"

namespace trelvano {

namespace {

constexpr ListControl kLists[] = {ListControl::超级列表框1, ListControl::超级列表框2,
                                  ListControl::超级列表框3, ListControl::超级列表框4,
                                  ListControl::超级列表框5, ListControl::超级列表框6};

bool IsReturn(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool IsSpace(const QKeyEvent* key) {
    return key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier;
}

}  // namespace

KeyboardGestures::KeyboardGestures(MainWindow& window, std::function<void(ListControl)> playRow)
    : QObject(&window), window_(window), playRow_(std::move(playRow)) {
    for (ListControl list : kLists) {
        window_.List(list)->installEventFilter(this);
    }
    // The player makes its picture when it first plays; its parts are watched as they come.
    WatchPlayerPart(window_.播放器1);
    for (QObject* part : window_.播放器1->children()) {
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
    if (event->type() == QEvent::ChildAdded && watched == window_.播放器1) {
        WatchPlayerPart(static_cast<QChildEvent*>(event)->child());
        return false;
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    for (ListControl list : kLists) {
        if (watched == window_.List(list)) {
            return OnListKey(list, key);
        }
    }
    return OnPlayerKey(key);
}

bool KeyboardGestures::OnListKey(ListControl list, QKeyEvent* event) {
    if (IsSpace(event)) {
        if (!event->isAutoRepeat()) {
            window_.播放器1->TogglePlayPause();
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
    if (!IsSpace(event)) {
        return false;
    }
    if (!event->isAutoRepeat()) {
        window_.播放器1->TogglePlayPause();
    }
    return true;
}

void KeyboardGestures::ToggleFullScreen() {
    window_.播放器1->Video()->FullScreenAction()->trigger();
}

}  // namespace trelvano
