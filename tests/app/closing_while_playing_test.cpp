// Closing the window while an item plays: the run ends, the player's engine goes with the
// program, and the program is done with exit code zero at once.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "app/player/media_player_widget.h"
#include "tests/app/desktop_world.h"

namespace trelvano::testing {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ClosingWhilePlayingTest, TheProgramEndsWithExitCodeZeroWithinASecond) {
    if (World() == nullptr) {
        GTEST_SKIP() << "Xvfb is not installed, so the window cannot be shown";
    }
    ASSERT_TRUE(World()->problem.empty()) << World()->problem;
    Clock::time_point closedAt;
    std::optional<int> code;
    {
        DesktopProgram program;
        code = program.RunDriven([&] {
            ASSERT_TRUE(DesktopProgram::WaitUntil([&] { return program.VideoRows() == 50; }));
            program.PlayVideoRow(0);
            ASSERT_TRUE(DesktopProgram::WaitUntil([&] {
                return program.OnGui([&] {
                    const MediaPlayerWidget* player = program.window().Player();
                    return player->PlaybackState() == PlayState::Playing &&
                           player->Position() > 500;
                });
            }));
            closedAt = Clock::now();
            // Returning closes the window, as the window manager's close would.
        });
    }  // the rest of the program, the player's engine with it, ends here as main() ends
    const auto closing = Clock::now() - closedAt;
    EXPECT_EQ(code, 0);
    EXPECT_LT(closing, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(closing).count() << " ms";
}

}  // namespace
}  // namespace trelvano::testing
