// Entry of the desktop tests: one X server, application and service double for all of them.
#include "tests/app/desktop_world.h"

int main(int argc, char* argv[]) {
    return trelvano::testing::RunDesktopTests(argc, argv);
}
