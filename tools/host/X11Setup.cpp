#include "host/PluginHost.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace
{
int tolerantXErrorHandler (Display*, XErrorEvent* event)
{
    // Under Xvfb without a window manager some atoms are missing (BadAtom); Xlib's default
    // handler would end the whole process for that.
    std::fprintf (stderr, "zeft_host: ignored X error %d (request %d)\n", (int) event->error_code,
                  (int) event->request_code);
    return 0;
}
} // namespace

void zefthost::prepareX11()
{
    XInitThreads();
    XSetErrorHandler (tolerantXErrorHandler);
}
