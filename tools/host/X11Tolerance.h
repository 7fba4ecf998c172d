#pragma once

#include <dlfcn.h>

// Xvfb runs without a window manager, so some atoms the framework asks for are missing
// (BadAtom); Xlib's default handler would end the whole process for that. Called once the
// framework has opened its display (it installs its own handler then), before windows are made.
// libX11 is reached at run time, as the plug-in's own code does, so nothing here links it.
inline void tolerateMissingX11Atoms()
{
    static const bool done = []
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        if (auto* lib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
            if (auto set = (SetHandler) dlsym (lib, "XSetErrorHandler"))
                set ([] (void*, void*) { return 0; });
        return true;
    }();
    (void) done;
}
