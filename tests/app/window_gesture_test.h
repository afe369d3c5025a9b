// A fixture for gestures on the real window: the window shown, and the menu a right click opens.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/host/qt_ui_host.h"
#include "app/window/main_window.h"

namespace trelvano::testing {

class WindowGestureTest : public ::testing::Test {
  protected:
    // Shows the window and waits until it is on screen; wrap in ASSERT_NO_FATAL_FAILURE.
    void ShowWindow() {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Calls `open`, whose right click makes a menu appear, and chooses `choice` in that menu
    // (nothing when empty) once its own loop runs; answers the menu's captions, none when no menu
    // appeared.
    static QStringList ChooseInMenu(const std::function<void()>& open, const QString& choice) {
        QStringList captions;
        // A gesture without a menu never starts the menu's loop, and nothing is chosen.
        QTimer chooser;
        chooser.setSingleShot(true);
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                return;
            }
            for (QAction* action : menu->actions()) {
                captions.append(action->text());
                if (action->text() == choice) {
                    action->trigger();
                }
            }
            menu->close();
        });
        chooser.start(0);
        open();
        return captions;
    }

    // The context-menu request of a right click at `at`, in `target`'s coordinates.
    static void SendContextMenu(QWidget* target, const QPoint& at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QCoreApplication::sendEvent(target, &event);
    }

    QtUiHost host;
    MainWindow& window = host.Window();
};

}  // namespace trelvano::testing
