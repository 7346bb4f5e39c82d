// SPDX-License-Identifier: GPL-2.0-or-later
// Built into the window program only with the sanitizers. The libraries the
// window and sound stand on (X, D-Bus, the audio and GL drivers SDL loads at
// run time) keep allocations until exit on purpose. Their leaks are passed
// over by the name of the library whose code made them; everything the
// program allocates itself is checked. (A GL driver that is unloaded before
// the check at exit can no longer be named: with SDL's renderer, as with a
// graphics card, the check has to be left off.)
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0"; // the program's output stays its own
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libX11.so\n"
           "leak:libxcb.so\n"
           "leak:libXext.so\n"
           "leak:libXcursor.so\n"
           "leak:libXi.so\n"
           "leak:libXrandr.so\n"
           "leak:libXss.so\n"
           "leak:libdbus-1.so\n"
           "leak:libSDL2-2.0.so\n"
           "leak:libGLX\n"
           "leak:libGL.so\n"
           "leak:libEGL\n"
           "leak:libasound.so\n"
           "leak:libpulse\n"
           "leak:libfontconfig.so\n";
}
