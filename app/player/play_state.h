// What the player is doing, as its users ask about it.
#pragma once

namespace trelvano {

// Stopped: nothing loaded, the item played to its end, or Stop was called.
enum class PlayState { Stopped, Playing, Paused };

}  // namespace trelvano
