#include "platform/sdl_window.h"

#include <algorithm>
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

// GL drawn by the processor, as Mesa names its rasterizers.
bool rendersInSoftware(SDL_Renderer* renderer)
{
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr)
        return false;
    if (std::strcmp(info.name, "software") == 0)
        return true;
    if (std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char*(SDLCALL*)(unsigned int);
    constexpr unsigned int GlRenderer = 0x1F01;
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const auto* name = getString != nullptr ? reinterpret_cast<const char*>(getString(GlRenderer)) : nullptr;
    if (name == nullptr)
        return false;
    return std::strstr(name, "llvmpipe") != nullptr || std::strstr(name, "softpipe") != nullptr ||
           std::strstr(name, "swrast") != nullptr;
}

} // namespace

SdlWindow::~SdlWindow()
{
    close();
}

bool SdlWindow::open(const char* title)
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
        if (!openRenderer()) {
            close();
            return false;
        }
        if (rendererAsked || !rendersInSoftware(renderer_))
            return true;
        dropTextures();
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }

    // The window's own memory, shared with the X server, without GL behind
    // it: ours where we can have it, else SDL's. A video driver without such
    // memory keeps the renderer after all.
    canvas_ = X11Canvas::open(window_);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (canvas_ == nullptr && SDL_GetWindowSurface(window_) == nullptr) {
        if (openRenderer())
            return true;
        close();
        return false;
    }
    drawsItself_ = true;
    drawIntoSurface();
    return true;
}

bool SdlWindow::openRenderer()
{
    // No waiting for the display's refresh: the window is drawn on the show's
    // thread at each boundary, and the frame clock alone paces the show.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (renderer_ == nullptr)
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr)
        return false;
    targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;

    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    return true;
}

void SdlWindow::drawIntoSurface(const std::vector<ColumnSpan>* changed)
{
    // The window's memory: our own, shared with the X server, or SDL's.
    SDL_Surface* surface = nullptr;
    std::uint8_t* memory = nullptr;
    int pitch = 0; // in bytes
    int width = 0;
    int height = 0;
    bool direct = true; // pixels are 0xXXRRGGBB
    if (canvas_ != nullptr) {
        memory = reinterpret_cast<std::uint8_t*>(canvas_->pixels());
        if (memory == nullptr)
            return;
        pitch = canvas_->pitch() * 4;
        width = canvas_->width();
        height = canvas_->height();
    } else {
        surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr)
            return;
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
            return;
        memory = static_cast<std::uint8_t*>(surface->pixels);
        pitch = surface->pitch;
        width = surface->w;
        height = surface->h;
        const SDL_PixelFormat* format = surface->format;
        direct = format->BytesPerPixel == 4 && format->Rmask == 0x00FF0000u && format->Gmask == 0x0000FF00u &&
                 format->Bmask == 0x000000FFu;
    }
    auto fillBlack = [&](const PixelRect& r) {
        if (r.w <= 0 || r.h <= 0)
            return;
        if (surface != nullptr) {
            const SDL_Rect rect{r.x, r.y, r.w, r.h};
            SDL_FillRect(surface, &rect, SDL_MapRGB(surface->format, 0, 0, 0));
            return;
        }
        for (int y = r.y; y < r.y + r.h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(memory + std::size_t(y) * std::size_t(pitch));
            std::fill(row + r.x, row + r.x + r.w, 0xFF000000u);
        }
    };
    auto finish = [&](bool all, const PixelRect& area) {
        if (surface != nullptr && SDL_MUSTLOCK(surface))
            SDL_UnlockSurface(surface);
        const PixelRect shown = all ? PixelRect{0, 0, width, height} : area;
        if (shown.w <= 0 || shown.h <= 0)
            return;
        if (canvas_ != nullptr) {
            canvas_->show(shown);
        } else if (all) {
            SDL_UpdateWindowSurface(window_);
        } else {
            const SDL_Rect rect{shown.x, shown.y, shown.w, shown.h};
            SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
        }
    };
    const void* identity = surface != nullptr ? static_cast<const void*>(surface) : memory;

    if (last_.width <= 0 || last_.height <= 0) {
        fillBlack({0, 0, width, height});
        drawnMemory_ = nullptr;
        finish(true, {});
        return;
    }

    const FrameLayout layout = layoutFrame(last_.width, last_.height, width, height);
    const PixelRect& screen = layout.screen;
    // A new or resized window memory, or a new screen area in it, is drawn in full.
    const bool whole = identity != drawnMemory_ || width != drawnWidth_ || height != drawnHeight_ ||
                       screen.x != drawnScreen_.x || screen.y != drawnScreen_.y || screen.w != drawnScreen_.w ||
                       screen.h != drawnScreen_.h;
    if (whole) {
        changed = nullptr;
        // The letterbox around the screen area.
        fillBlack({0, 0, width, screen.y});
        fillBlack({0, screen.y + screen.h, width, height - screen.y - screen.h});
        fillBlack({0, screen.y, screen.x, screen.h});
        fillBlack({screen.x + screen.w, screen.y, width - screen.x - screen.w, screen.h});
        drawnMemory_ = identity;
        drawnWidth_ = width;
        drawnHeight_ = height;
        drawnScreen_ = screen;
    }

    const std::size_t bytesPerPixel = surface != nullptr ? surface->format->BytesPerPixel : 4;
    std::uint8_t* base = memory + std::size_t(screen.y) * std::size_t(pitch) + std::size_t(screen.x) * bytesPerPixel;
    PixelRect drawn;
    // The window's memory is read by the display server, not by us.
    scaler_.streamOutput(direct);
    if (direct) {
        drawn = scaler_.scale(last_, layout, reinterpret_cast<std::uint32_t*>(base), pitch / 4, changed);
    } else {
        converted_.resize(std::size_t(screen.w) * std::size_t(screen.h));
        drawn = scaler_.scale(last_, layout, converted_.data(), screen.w, changed);
        if (drawn.w > 0 && drawn.h > 0)
            SDL_ConvertPixels(drawn.w, drawn.h, SDL_PIXELFORMAT_ARGB8888,
                              converted_.data() + std::size_t(drawn.y) * std::size_t(screen.w) + std::size_t(drawn.x),
                              screen.w * 4, surface->format->format,
                              base + std::size_t(drawn.y) * std::size_t(pitch) + std::size_t(drawn.x) * bytesPerPixel,
                              pitch);
    }
    finish(whole, {screen.x + drawn.x, screen.y + drawn.y, drawn.w, drawn.h});
}

void SdlWindow::close()
{
    dropTextures();
    if (renderer_ != nullptr)
        SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    drawsItself_ = false;
    canvas_.reset();
    drawnMemory_ = nullptr;
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    window_ = nullptr;
}

void SdlWindow::dropTextures()
{
    if (frame_ != nullptr)
        SDL_DestroyTexture(frame_);
    if (scaled_ != nullptr)
        SDL_DestroyTexture(scaled_);
    frame_ = nullptr;
    scaled_ = nullptr;
    frameWidth_ = frameHeight_ = scaledWidth_ = scaledHeight_ = 0;
}

bool SdlWindow::makeTextures(int frameWidth, int frameHeight, const FrameLayout& layout)
{
    if (frame_ == nullptr || frameWidth != frameWidth_ || frameHeight != frameHeight_) {
        if (frame_ != nullptr)
            SDL_DestroyTexture(frame_);
        frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   frameWidth, frameHeight);
        if (frame_ == nullptr)
            return false;
        SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
        frameWidth_ = frameWidth;
        frameHeight_ = frameHeight;
    }
    if (!targets_)
        return true;

    const int w = frameWidth * layout.scaleX;
    const int h = frameHeight * layout.scaleY;
    if (scaled_ == nullptr || w != scaledWidth_ || h != scaledHeight_) {
        if (scaled_ != nullptr)
            SDL_DestroyTexture(scaled_);
        scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (scaled_ == nullptr) {
            targets_ = false; // enlarge without smoothing, straight to the screen area
            return true;
        }
        SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
        scaledWidth_ = w;
        scaledHeight_ = h;
    }
    return true;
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
    if (drawsItself_)
        drawIntoSurface(sameSize ? &changed_ : nullptr);
    else
        presentAgain();
}

void SdlWindow::presentAgain()
{
    if (drawsItself_) {
        drawnMemory_ = nullptr;
        drawIntoSurface();
        return;
    }
    if (renderer_ == nullptr || last_.width <= 0 || last_.height <= 0)
        return;
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    const FrameLayout layout = layoutFrame(last_.width, last_.height, outputWidth, outputHeight);
    if (!makeTextures(last_.width, last_.height, layout))
        return;

    void* texels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(frame_, nullptr, &texels, &pitch) != 0)
        return;
    for (int y = 0; y < last_.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) + std::size_t(y) * std::size_t(pitch));
        const std::uint8_t* indices = last_.pixels.data() + std::size_t(y) * std::size_t(last_.width);
        for (int x = 0; x < last_.width; ++x)
            row[x] = 0xFF000000u | last_.palette[indices[x]];
    }
    SDL_UnlockTexture(frame_);
    const SDL_Rect screen{layout.screen.x, layout.screen.y, layout.screen.w, layout.screen.h};
    if (targets_) {
        SDL_SetRenderTarget(renderer_, scaled_);
        SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, targets_ ? scaled_ : frame_, nullptr, &screen);
    SDL_RenderPresent(renderer_);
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
