// SPDX-License-Identifier: GPL-2.0-or-later
#include "x_session.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace retrace::testing {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Casts the opaque pointer kept by VirtualScreen back to an Xlib display; every member that talks
// to the server goes through it.
Display* xDisplay(void* d)
{
    return static_cast<Display*>(d);
}

// Xlib's default is to end the program on a protocol error, e.g. a window
// that went away between looking and asking.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// A display number counts as taken if either its Unix socket or its lock file exists; for example,
// number 142 is checked as /tmp/.X11-unix/X142 and /tmp/.X142-lock. Another process can still
// claim the number in between, which the constructor detects when the new server exits early.
bool displayInUse(int number)
{
    const std::string n = std::to_string(number);
    const std::filesystem::path socket = std::filesystem::path("/tmp/.X11-unix") / ("X" + n);
    std::string lock = "/tmp/.X";
    lock += n;
    lock += "-lock";
    return std::filesystem::exists(socket) || std::filesystem::exists(lock);
}

} // namespace

VirtualScreen::VirtualScreen(const ScreenSetup& setup)
{
    // Installed for the whole process before any display is opened, so later queries on vanished
    // windows return failure codes instead of ending the test.
    XSetErrorHandler(ignoreXError);
    const std::string screen =
        std::to_string(setup.width) + "x" + std::to_string(setup.height) + "x" + std::to_string(setup.depth);
    // Start somewhere depending on the process, so parallel tests rarely collide.
    const int first = 100 + int(::getpid() % 300);
    // Up to 40 consecutive numbers are tried, stopping once a display opens; if none works,
    // display_ stays null. For example, pid 12345 gives 12345 % 300 = 45, so numbers 145 to 184
    // are tried.
    for (int attempt = 0; attempt < 40 && display_ == nullptr; ++attempt) {
        const int number = first + attempt;
        if (displayInUse(number))
            continue;
        std::string name = ":";
        name += std::to_string(number);
        // The array holds pointers into name and screen, which live through the whole loop body
        // and so through the fork and exec.
        std::vector<const char*> command = {"Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp"};
        // A feature is turned off by disabling its server extension, appended before the
        // terminating null that execvp needs.
        if (!setup.sharedMemory)
            command.insert(command.end(), {"-extension", "MIT-SHM"});
        if (!setup.openGl)
            command.insert(command.end(), {"-extension", "GLX"});
        command.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // In the child, standard output and error go to /dev/null so server messages do not
            // mix with test output; _exit(127) is reached only if exec fails.
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
            ::execvp("Xvfb", const_cast<char* const*>(command.data()));
            ::_exit(127);
        }
        // Polls every 50 ms for up to ten seconds until the new server accepts a connection.
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            int status = 0;
            // A server that already exited, for example because another process took the number,
            // ends the wait at once, and the next number is tried.
            if (::waitpid(pid, &status, WNOHANG) == pid)
                break; // that number was taken after all
            if (Display* d = XOpenDisplay(name.c_str())) {
                display_ = d;
                server_ = pid;
                number_ = number;
                break;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        // A server that exited or never accepted a connection is killed and reaped, so no stray
        // server or zombie remains.
        if (display_ == nullptr) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
}

// Closes the client connection first, then stops and reaps the server; the constructor sets
// server_ only together with display_.
VirtualScreen::~VirtualScreen()
{
    if (display_ != nullptr)
        XCloseDisplay(xDisplay(display_));
    if (server_ > 0) {
        ::kill(server_, SIGTERM);
        ::waitpid(server_, nullptr, 0);
    }
}

// Gives the display string, for example ":145", in the form used for DISPLAY.
std::string VirtualScreen::name() const
{
    std::string name = ":";
    name += std::to_string(number_);
    return name;
}

// Every 50 ms, scans only the direct children of the root window for a viewable one whose name
// equals title. Returns its id, or 0 once the timeout has passed.
unsigned long VirtualScreen::findWindow(const std::string& title, milliseconds timeout)
{
    Display* d = xDisplay(display_);
    const auto until = Clock::now() + timeout;
    while (Clock::now() < until) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) != 0) {
            for (unsigned int i = 0; i < count && found == 0; ++i) {
                char* name = nullptr;
                XWindowAttributes attributes{};
                // Unnamed windows are skipped; a fetched name is freed whether it matched or not.
                if (XFetchName(d, children[i], &name) != 0 && name != nullptr) {
                    if (title == name && XGetWindowAttributes(d, children[i], &attributes) != 0 &&
                        attributes.map_state == IsViewable)
                        found = children[i];
                    XFree(name);
                }
            }
            // The child list from XQueryTree belongs to the caller and is freed on each round.
            if (children != nullptr)
                XFree(children);
        }
        if (found != 0)
            return found;
        std::this_thread::sleep_for(milliseconds(50));
    }
    return 0;
}

// Asks the client to close the window the way a window manager does: a WM_PROTOCOLS message
// carrying WM_DELETE_WINDOW, so the program runs its own shutdown. The flush sends it now rather
// than with the next request.
void VirtualScreen::askToClose(unsigned long window)
{
    Display* d = xDisplay(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
}

void VirtualScreen::resize(unsigned long window, int width, int height)
{
    Display* d = xDisplay(display_);
    XResizeWindow(d, window, unsigned(width), unsigned(height));
    // Flushed so the request reaches the server before the caller goes on to wait for its effect.
    XFlush(d);
}

// Returns the share of pixels with any nonzero low 24 bits, from 0 to 1; for example, 300
// non-black pixels out of 1200 give 0.25. A failed attribute query or capture gives 0.
double VirtualScreen::litShare(unsigned long window)
{
    Display* d = xDisplay(display_);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, window, &attributes) == 0 || attributes.width <= 0 || attributes.height <= 0)
        return 0;
    XImage* image = XGetImage(d, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                              ZPixmap);
    if (image == nullptr)
        return 0;
    long lit = 0;
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            lit += (XGetPixel(image, x, y) & 0xFFFFFF) != 0 ? 1 : 0;
    XDestroyImage(image);
    return double(lit) / (double(attributes.width) * attributes.height);
}

// Copies the window row by row into 24-bit values masked as in litShare. On failure, width and
// height stay 0 and the vector is empty.
std::vector<std::uint32_t> VirtualScreen::grab(unsigned long window, int& width, int& height)
{
    Display* d = xDisplay(display_);
    XWindowAttributes attributes{};
    width = height = 0;
    if (XGetWindowAttributes(d, window, &attributes) == 0 || attributes.width <= 0 || attributes.height <= 0)
        return {};
    XImage* image = XGetImage(d, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                              ZPixmap);
    if (image == nullptr)
        return {};
    width = attributes.width;
    height = attributes.height;
    std::vector<std::uint32_t> pixels;
    // Reserved to width times height so pushes never reallocate; pixel (x, y) ends up at index y *
    // width + x.
    pixels.reserve(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(std::uint32_t(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return pixels;
}

Background::Background(const std::filesystem::path& program, const std::filesystem::path& workDir,
                       const std::vector<std::string>& environment, const std::filesystem::path& outFile,
                       const std::vector<std::string>& args)
{
    // Made before the fork: the child only execs.
    const std::string name = program.filename().string();
    // argv[0] is the file name alone, for example "game" for /opt/bin/game. The child's copy of
    // the address space keeps these pointers valid up to execv.
    std::vector<char*> argv{const_cast<char*>(name.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        // An entry "NAME=value" sets NAME, while an entry without '=' removes that variable. For
        // example, "DISPLAY=:145" sets DISPLAY and "HOME" unsets HOME. Only the child's
        // environment changes.
        for (const std::string& entry : environment) {
            const auto equals = entry.find('=');
            if (equals == std::string::npos)
                ::unsetenv(entry.c_str());
            else
                ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        // Truncated so each run's output starts empty; standard error goes to the same path with
        // ".err" appended.
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard error is kept beside the output, for a failure to be read.
        const std::string errFile = outFile.string() + ".err";
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // A failed chdir or exec ends the child with 127, which waitExit then reports as the exit
        // code.
        if (::chdir(workDir.c_str()) != 0)
            ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
}

// A child whose exit was never observed is killed and reaped, so a hanging program does not
// outlive the test.
Background::~Background()
{
    if (pid_ > 0 && !exitCode_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Polls every 5 ms until the child exits or the timeout passes. Returns the exit status, -1 if the
// child ended by a signal, or empty on timeout. Once a code is recorded, later calls return it
// without waiting.
std::optional<int> Background::waitExit(milliseconds timeout)
{
    const auto until = Clock::now() + timeout;
    while (!exitCode_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (Clock::now() >= until)
            break;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return exitCode_;
}

std::string readText(const std::filesystem::path& path)
{
    // A file that cannot be opened yields an empty string rather than an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Symlinks each listed file from binDir() into dir under the same name. A missing source is
// skipped and makes the result false, while the other files are still linked; create_symlink
// throws if the link already exists.
bool linkShowData(const std::filesystem::path& dir)
{
    bool all = true;
    for (const char* name : {"KUVENDA.DAT", "TOBRIS.S3M"}) {
        const auto source = std::filesystem::absolute(binDir() / name);
        if (!std::filesystem::exists(source)) {
            all = false;
            continue;
        }
        std::filesystem::create_symlink(source, dir / name);
    }
    return all;
}

} // namespace retrace::testing
