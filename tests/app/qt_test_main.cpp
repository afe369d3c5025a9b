// Entry of the widget tests: one application object for every test, drawn offscreen.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/player/player_setup.h"

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    trelvano::PrepareMediaPlayer();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
