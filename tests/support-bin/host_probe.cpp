// Prints how the plug-in's host tests see the program they run in. The host-recognition tests
// copy this program under host-like paths and run it there.

#include "gui/X11Window.h"

#include <cstdio>

int main()
{
    std::printf ("reaper=%d ardour=%d\n", isReaperHost() ? 1 : 0, isArdourHost() ? 1 : 0);
    return 0;
}
