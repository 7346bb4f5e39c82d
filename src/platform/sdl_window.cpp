#include "platform/sdl_window.h"

#include <cstdlib>
#include <cstring>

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

    // Vsync where the display has it; the show's pacing never depends on it.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ == nullptr)
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) {
        close();
        return false;
    }
    targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;

    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    return true;
}

void SdlWindow::close()
{
    dropTextures();
    if (renderer_ != nullptr)
        SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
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

void SdlWindow::present(const FrameImage& image)
{
    last_.width = image.width;
    last_.height = image.height;
    last_.pixels.assign(image.pixels.begin(), image.pixels.end());
    presentAgain();
}

void SdlWindow::presentAgain()
{
    if (renderer_ == nullptr || last_.width <= 0 || last_.height <= 0)
        return;
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    const FrameLayout layout = layoutFrame(last_.width, last_.height, outputWidth, outputHeight);
    if (!makeTextures(last_.width, last_.height, layout))
        return;

    SDL_UpdateTexture(frame_, nullptr, last_.pixels.data(), last_.width * int(sizeof(std::uint32_t)));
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
