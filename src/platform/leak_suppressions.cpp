// Built into the window program only with the sanitizers. The libraries the
// window and sound stand on (X, the audio and GL drivers SDL loads and unloads
// at run time) keep allocations until exit on purpose, and once a driver is
// unloaded the leak checker cannot even name it. So the window program runs
// without the leak check; the core's code is leak-checked by the unit tests.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
