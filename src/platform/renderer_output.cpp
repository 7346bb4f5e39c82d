// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/renderer_output.h"

#include <cstring>

namespace retrace {

RendererOutput::~RendererOutput()
{
    // The textures belong to the renderer, so they are destroyed before it.
    dropTextures();
    if (renderer_ != nullptr)
        SDL_DestroyRenderer(renderer_);
}

bool RendererOutput::open(SDL_Window* window)
{
    // No waiting for the display's refresh: the window is drawn on the show's
    // thread at each boundary, and the frame clock alone paces the show.
    renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    // An accelerated renderer is tried first, with SDL's software renderer as the fallback.
    if (renderer_ == nullptr)
        renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr)
        return false;
    // Records whether the renderer supports render targets, which decides whether draw() scales in
    // two passes.
    targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    // The window shows black before the first frame.
    SDL_RenderPresent(renderer_);
    return true;
}

// GL drawn by the processor, as Mesa names its rasterizers.
bool RendererOutput::rendersInSoftware() const
{
    SDL_RendererInfo info{};
    // True for SDL's software renderer, or for an "opengl…" renderer whose GL_RENDERER string
    // names llvmpipe, softpipe or swrast. Any failed query counts as drawn by hardware.
    if (SDL_GetRendererInfo(renderer_, &info) != 0 || info.name == nullptr)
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

void RendererOutput::dropTextures()
{
    if (frame_ != nullptr)
        SDL_DestroyTexture(frame_);
    if (scaled_ != nullptr)
        SDL_DestroyTexture(scaled_);
    frame_ = nullptr;
    scaled_ = nullptr;
    // The sizes are zeroed so the next makeTextures creates both textures again.
    frameWidth_ = frameHeight_ = scaledWidth_ = scaledHeight_ = 0;
}

bool RendererOutput::makeTextures(int frameWidth, int frameHeight, const FrameLayout& layout)
{
    // frame_ holds the frame at its own size and is enlarged with nearest filtering. scaled_ is
    // frame_ times the layout's whole-number scales: 320 × 200 at scales 3 and 3 gives 960 × 600.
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
            // targets_ stays off from here on, so later frames skip scaled_ and copy frame_
            // straight to the screen area.
            targets_ = false; // enlarge without smoothing, straight to the screen area
            return true;
        }
        SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
        scaledWidth_ = w;
        scaledHeight_ = h;
    }
    return true;
}

void RendererOutput::draw(const IndexedFrame& image)
{
    if (renderer_ == nullptr || image.width <= 0 || image.height <= 0)
        return;
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    const FrameLayout layout = layoutFrame(image.width, image.height, outputWidth, outputHeight);
    if (!makeTextures(image.width, image.height, layout))
        return;

    void* texels = nullptr;
    int pitch = 0;
    // pitch can exceed width × 4, so each row is addressed by pitch and not by width.
    if (SDL_LockTexture(frame_, nullptr, &texels, &pitch) != 0)
        return;
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) + std::size_t(y) * std::size_t(pitch));
        const std::uint8_t* indices = image.pixels.data() + std::size_t(y) * std::size_t(image.width);
        for (int x = 0; x < image.width; ++x)
            row[x] = 0xFF000000u | image.palette[indices[x]];
    }
    SDL_UnlockTexture(frame_);
    const SDL_Rect screen{layout.screen.x, layout.screen.y, layout.screen.w, layout.screen.h};
    if (targets_) {
        // The first pass enlarges with nearest filtering to whole-number multiples, keeping pixels
        // sharp. Only the final copy into the screen area is smoothed by scaled_'s linear filter.
        SDL_SetRenderTarget(renderer_, scaled_);
        SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // The clear runs after the target is set back to the window, giving the black border around
    // the picture.
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, targets_ ? scaled_ : frame_, nullptr, &screen);
    SDL_RenderPresent(renderer_);
}

} // namespace retrace
