// What the process sets up for the player before the application object exists.
#pragma once

namespace trelvano {

// Call in main() before QApplication is made. The picture leaves the window when it goes full
// screen; with every OpenGL context shared, Qt keeps the picture's context across that move, and
// so mpv keeps drawing the item that plays.
void PrepareMediaPlayer();

}  // namespace trelvano
