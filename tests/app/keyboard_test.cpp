// The keys in the real window, with real media playing: Return on a row plays it as a
// double-click does, Space plays and pauses from a list or the player but types a blank in an
// edit box, and F11 switches the picture to full screen and back.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "app/player/media_player_widget.h"
#include "app/player/player_video_widget.h"
#include "features/ui/window_roles.h"
#include "tests/app/desktop_world.h"

namespace trelvano::testing {
namespace {

class KeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (World() == nullptr) {
            GTEST_SKIP() << "Xvfb is not installed, so the window cannot be shown";
        }
        ASSERT_TRUE(World()->problem.empty()) << World()->problem;
        World()->service.ClearRequests();
    }

    PlayState State() {
        return program.OnGui([&] { return program.window().Player()->PlaybackState(); });
    }
    bool WaitForState(PlayState state) {
        return DesktopProgram::WaitUntil([&] { return State() == state; });
    }
    // Puts the keyboard focus on `row` of the video billboard, as the arrow keys would.
    void FocusVideoRow(int row) {
        program.OnGui([&] {
            QTreeWidget* list = program.window().List(kVideoList);
            list->setFocus();
            list->setCurrentItem(list->topLevelItem(row));
        });
    }

    DesktopProgram program;
};

TEST_F(KeyboardTest, ReturnOrEnterOnARowPlaysItAsADoubleClickDoes) {
    const int code = program.RunDriven([&] {
        ASSERT_TRUE(DesktopProgram::WaitUntil([&] { return program.VideoRows() == 50; }));
        FocusVideoRow(2);
        // Queued: the run it starts keeps going for as long as the window lives.
        program.Post([&] { QTest::keyClick(program.window().List(kVideoList), Qt::Key_Return); });
        EXPECT_TRUE(DesktopProgram::WaitUntil([] { return ItemInfoAskedFor(VideoItemId(2)); }));
        const QString nowPlaying =
            QStringLiteral("正在播放 ") + QString::fromStdString(program.VideoTitle(2));
        EXPECT_TRUE(DesktopProgram::WaitUntil([&] {
            return program.OnGui([&] {
                return program.window().Label(kNowPlayingLabel)->text();
            }) == nowPlaying;
        }));
        EXPECT_TRUE(WaitForState(PlayState::Playing));

        // The keypad's Enter does the same, starting a run inside the one that plays.
        FocusVideoRow(3);
        program.Post([&] {
            QTest::keyClick(program.window().List(kVideoList), Qt::Key_Enter, Qt::KeypadModifier);
        });
        EXPECT_TRUE(DesktopProgram::WaitUntil([] { return ItemInfoAskedFor(VideoItemId(3)); }));
        EXPECT_FALSE(ItemInfoAskedFor(VideoItemId(4)));
    });
    EXPECT_EQ(code, 0);
}

TEST_F(KeyboardTest, SpacePlaysAndPausesFromAListOrThePlayerButNotInAnEditBox) {
    const int code = program.RunDriven([&] {
        ASSERT_TRUE(DesktopProgram::WaitUntil([&] { return program.VideoRows() == 50; }));
        program.PlayVideoRow(0);
        ASSERT_TRUE(WaitForState(PlayState::Playing));

        FocusVideoRow(5);
        program.OnGui([&] { QTest::keyClick(program.window().List(kVideoList), Qt::Key_Space); });
        EXPECT_TRUE(WaitForState(PlayState::Paused));
        // Space is no double-click: nothing else plays.
        EXPECT_FALSE(ItemInfoAskedFor(VideoItemId(5)));

        program.OnGui([&] {
            PlayerVideoWidget* picture = program.window().Player()->Video();
            picture->setFocus();
            QTest::keyClick(picture, Qt::Key_Space);
        });
        EXPECT_TRUE(WaitForState(PlayState::Playing));

        const QString typed = program.OnGui([&] {
            QLineEdit* edit = program.window().MediaUrlEdit();
            edit->setFocus();
            edit->end(false);
            QTest::keyClick(edit, Qt::Key_Space);
            return edit->text();
        });
        EXPECT_TRUE(typed.endsWith(QLatin1Char(' ')));
        EXPECT_EQ(State(), PlayState::Playing);
    });
    EXPECT_EQ(code, 0);
}

TEST_F(KeyboardTest, F11SwitchesThePictureToFullScreenAndBack) {
    const int code = program.RunDriven([&] {
        program.OnGui([&] {
            program.window().activateWindow();
            // Without a window manager activation may go unreported; the key is sent to the
            // window itself either way.
            static_cast<void>(QTest::qWaitForWindowActive(&program.window()));
            QTest::keyClick(&program.window(), Qt::Key_F11);
        });
        EXPECT_TRUE(DesktopProgram::WaitUntil([&] {
            return program.OnGui(
                [&] { return program.window().Player()->Video()->isFullScreen(); });
        }));
        // The full-screen picture is a window of its own, and hears the key too.
        program.OnGui([&] {
            PlayerVideoWidget* picture = program.window().Player()->Video();
            picture->activateWindow();
            static_cast<void>(QTest::qWaitForWindowActive(picture));
            QTest::keyClick(picture, Qt::Key_F11);
        });
        EXPECT_TRUE(DesktopProgram::WaitUntil([&] {
            return program.OnGui(
                [&] { return !program.window().Player()->Video()->isFullScreen(); });
        }));
    });
    EXPECT_EQ(code, 0);
}

TEST_F(KeyboardTest, EscOnTheFullScreenPictureLeavesFullScreenAndIsIgnoredOtherwise) {
    const int code = program.RunDriven([&] {
        program.OnGui([&] { program.window().Player()->Video()->FullScreenAction()->trigger(); });
        EXPECT_TRUE(DesktopProgram::WaitUntil([&] {
            return program.OnGui(
                [&] { return program.window().Player()->Video()->isFullScreen(); });
        }));
        program.OnGui([&] {
            PlayerVideoWidget* picture = program.window().Player()->Video();
            picture->activateWindow();
            static_cast<void>(QTest::qWaitForWindowActive(picture));
            QTest::keyClick(picture, Qt::Key_Escape);
        });
        EXPECT_TRUE(DesktopProgram::WaitUntil([&] {
            return program.OnGui([&] {
                PlayerVideoWidget* picture = program.window().Player()->Video();
                return !picture->isFullScreen() && !picture->FullScreenAction()->isChecked();
            });
        }));
        // In the window the key does nothing to the picture.
        program.OnGui([&] { QTest::keyClick(program.window().Player()->Video(), Qt::Key_Escape); });
        EXPECT_FALSE(
            program.OnGui([&] { return program.window().Player()->Video()->isFullScreen(); }));
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace trelvano::testing
