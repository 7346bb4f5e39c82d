#include "platform/sdl_window.h"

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

    // The window's own memory, shared with the X server, without GL behind it.
    // A video driver without such memory keeps the renderer after all.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_GetWindowSurface(window_) == nullptr) {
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
    // Vsync where the display has it; the show's pacing never depends on it.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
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

void SdlWindow::drawIntoSurface(int firstRow, int endRow)
{
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr)
        return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return;
    const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    if (last_.width <= 0 || last_.height <= 0) {
        SDL_FillRect(surface, nullptr, black);
        drawnSurface_ = nullptr;
        if (SDL_MUSTLOCK(surface))
            SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurface(window_);
        return;
    }

    const FrameLayout layout = layoutFrame(last_.width, last_.height, surface->w, surface->h);
    const PixelRect& screen = layout.screen;
    // A new or resized window memory, or a new screen area in it, is drawn in full.
    const bool whole = surface != drawnSurface_ || surface->w != drawnWidth_ || surface->h != drawnHeight_ ||
                       screen.x != drawnScreen_.x || screen.y != drawnScreen_.y || screen.w != drawnScreen_.w ||
                       screen.h != drawnScreen_.h;
    if (whole) {
        firstRow = 0;
        endRow = last_.height;
        // The letterbox around the screen area.
        const SDL_Rect bars[] = {
            {0, 0, surface->w, screen.y},
            {0, screen.y + screen.h, surface->w, surface->h - screen.y - screen.h},
            {0, screen.y, screen.x, screen.h},
            {screen.x + screen.w, screen.y, surface->w - screen.x - screen.w, screen.h},
        };
        for (const SDL_Rect& bar : bars)
            if (bar.w > 0 && bar.h > 0)
                SDL_FillRect(surface, &bar, black);
        drawnSurface_ = surface;
        drawnWidth_ = surface->w;
        drawnHeight_ = surface->h;
        drawnScreen_ = screen;
    }

    const SDL_PixelFormat* format = surface->format;
    const bool direct = format->BytesPerPixel == 4 && format->Rmask == 0x00FF0000u && format->Gmask == 0x0000FF00u &&
                        format->Bmask == 0x000000FFu;
    auto* base = static_cast<std::uint8_t*>(surface->pixels) + std::size_t(screen.y) * std::size_t(surface->pitch) +
                 std::size_t(screen.x) * format->BytesPerPixel;
    FrameScaler::Rows rows;
    if (direct) {
        rows = scaler_.scale(last_, layout, reinterpret_cast<std::uint32_t*>(base), surface->pitch / 4, firstRow, endRow);
    } else {
        converted_.resize(std::size_t(screen.w) * std::size_t(screen.h));
        rows = scaler_.scale(last_, layout, converted_.data(), screen.w, firstRow, endRow);
        if (rows.end > rows.first)
            SDL_ConvertPixels(screen.w, rows.end - rows.first, SDL_PIXELFORMAT_ARGB8888,
                              converted_.data() + std::size_t(rows.first) * std::size_t(screen.w), screen.w * 4,
                              format->format, base + std::size_t(rows.first) * std::size_t(surface->pitch),
                              surface->pitch);
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (whole) {
        SDL_UpdateWindowSurface(window_);
    } else if (rows.end > rows.first) {
        const SDL_Rect band{screen.x, screen.y + rows.first, screen.w, rows.end - rows.first};
        SDL_UpdateWindowSurfaceRects(window_, &band, 1);
    }
}

void SdlWindow::close()
{
    dropTextures();
    if (renderer_ != nullptr)
        SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    drawsItself_ = false;
    drawnSurface_ = nullptr;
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
    // Much of the show holds still, or changes in a band of rows: only the
    // rows that differ from the picture on the screen are drawn again. A row
    // differs when its indices do, or when it uses a colour that changed.
    int firstRow = 0;
    int endRow = image.height;
    if (image.width == last_.width && image.height == last_.height && image.pixels.size() == last_.pixels.size()) {
        bool recoloured[256];
        bool anyRecoloured = false;
        for (std::size_t i = 0; i < 256; ++i) {
            recoloured[i] = image.palette[i] != last_.palette[i];
            anyRecoloured = anyRecoloured || recoloured[i];
        }
        const std::size_t width = std::size_t(image.width);
        auto sameRow = [&](int row) {
            const std::uint8_t* now = image.pixels.data() + std::size_t(row) * width;
            if (std::memcmp(now, last_.pixels.data() + std::size_t(row) * width, width) != 0)
                return false;
            if (anyRecoloured)
                for (std::size_t x = 0; x < width; ++x)
                    if (recoloured[now[x]])
                        return false;
            return true;
        };
        while (firstRow < endRow && sameRow(firstRow))
            ++firstRow;
        if (firstRow == endRow)
            return;
        while (sameRow(endRow - 1))
            --endRow;
    }
    std::swap(last_, image);
    if (drawsItself_)
        drawIntoSurface(firstRow, endRow);
    else
        presentAgain();
}

void SdlWindow::presentAgain()
{
    if (drawsItself_) {
        drawnSurface_ = nullptr;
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
