// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sdl_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <SDL_syswm.h>

namespace retrace {

namespace {

// SDL falls back to drivers that draw into memory when it finds no display;
// a window there is seen by nobody, so they count only when asked for by name.
bool drivesAScreen(const char* driver)
{
    if (driver == nullptr)
        return false;
    if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)
        return true;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return asked != nullptr && std::strcmp(asked, driver) == 0;
}

// An X server that offers no direct rendering has no graphics card behind it
// for us: its GL would be a rasterizer on the processor. Asked before any GL
// library is loaded, so that those never take their memory.
bool lacksDirectRendering(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11) && defined(RETRACE_HAVE_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return false;
    int opcode = 0;
    int event = 0;
    int error = 0;
    return XQueryExtension(info.info.x11.display, "DRI3", &opcode, &event, &error) == False &&
           XQueryExtension(info.info.x11.display, "DRI2", &opcode, &event, &error) == False;
#else
    (void)window;
    return false;
#endif
}

} // namespace

SdlWindow::~SdlWindow()
{
    close();
}

// The look's window: a context of OpenGL ES 3.0, which runs the page's
// shader as it is, else of desktop OpenGL 3.3. Each is tried in a window of
// its own, since the window's kind of drawing surface follows the context.
bool SdlWindow::openWithLook(const char* title, const PixelRect& size)
{
    struct Attempt {
        GlLookOutput::Api api;
        int profile, major, minor;
    };
    constexpr Attempt attempts[] = {{GlLookOutput::Api::Es30, SDL_GL_CONTEXT_PROFILE_ES, 3, 0},
                                    {GlLookOutput::Api::Core33, SDL_GL_CONTEXT_PROFILE_CORE, 3, 3}};
    for (const Attempt& attempt : attempts) {
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, attempt.profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, attempt.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, attempt.minor);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_OPENGL);
        if (window_ == nullptr)
            continue;
        look_ = GlLookOutput::open(window_, attempt.api);
        if (look_ != nullptr) {
            SDL_SetWindowMinimumSize(window_, BaseWindowWidth / 2, BaseWindowHeight / 2);
            return true;
        }
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    SDL_GL_ResetAttributes();
    return false;
}

bool SdlWindow::open(const char* title, WindowLook look)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    if (!drivesAScreen(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }

    SDL_Rect usable{0, 0, BaseWindowWidth, BaseWindowHeight};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        SDL_GetDisplayBounds(0, &usable);
    const PixelRect size = initialWindowSize(usable.w, usable.h);

    if (look == WindowLook::Vga) {
        if (openWithLook(title, size))
            return true;
        std::fputs("retrace: no OpenGL here; the picture stays sharp\n", stderr);
    }

    window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_SetWindowMinimumSize(window_, BaseWindowWidth / 2, BaseWindowHeight / 2);

    // A renderer asked for by name is used whatever it costs.
    const bool rendererAsked = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    if (rendererAsked || !lacksDirectRendering(window_)) {
        renderer_ = std::make_unique<RendererOutput>();
        if (!renderer_->open(window_)) {
            close();
            return false;
        }
        if (rendererAsked || !renderer_->rendersInSoftware())
            return true;
        renderer_.reset();
    }

    // The window's own memory, without GL behind it. A video driver without
    // such memory keeps the renderer after all.
    memory_ = WindowMemoryOutput::open(window_);
    if (memory_ == nullptr) {
        renderer_ = std::make_unique<RendererOutput>();
        if (renderer_->open(window_))
            return true;
        close();
        return false;
    }
    return true;
}

void SdlWindow::close()
{
    look_.reset();
    renderer_.reset();
    memory_.reset();
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    window_ = nullptr;
}

void SdlWindow::dropTextures()
{
    if (renderer_ != nullptr)
        renderer_->dropTextures();
}

void SdlWindow::present(IndexedFrame& image)
{
    // Much of the show holds still, or changes in a few places: only the
    // pixels that differ from the picture on the screen are drawn again.
    const bool sameSize = image.width == last_.width && image.height == last_.height &&
                          image.pixels.size() == last_.pixels.size();
    if (sameSize && !findChangedSpans(image, last_, changed_))
        return;
    std::swap(last_, image);
    if (look_ != nullptr)
        look_->draw(last_);
    else if (memory_ != nullptr)
        memory_->draw(last_, sameSize ? &changed_ : nullptr);
    else if (renderer_ != nullptr)
        renderer_->draw(last_);
}

void SdlWindow::presentAgain()
{
    if (look_ != nullptr) {
        look_->draw(last_);
    } else if (memory_ != nullptr) {
        memory_->forget();
        memory_->draw(last_);
    } else if (renderer_ != nullptr) {
        renderer_->draw(last_);
    }
}

bool SdlWindow::readBack(const IndexedFrame& image, std::vector<std::uint32_t>& pixels, int& width, int& height)
{
    PixelRect area;
    if (look_ == nullptr || !look_->readBack(image, pixels, area))
        return false;
    width = area.w;
    height = area.h;
    return true;
}

void SdlWindow::toggleFullscreen()
{
    if (window_ == nullptr)
        return;
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
}

} // namespace retrace
