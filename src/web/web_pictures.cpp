// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_pictures.h"

#include <emscripten.h>

#include "shell/start_screen.h"

// Boundary `n`'s picture for the page: `width` x `height` colour indices
// at `pixels`, the 256 colours (0x00RRGGBB) at `palette`.
EM_JS(void, retrace_web_keep, (double n, const std::uint8_t* pixels, const std::uint32_t* palette, int width, int height), {
    Module.retraceKeep(n, pixels, palette, width, height);
});

namespace retrace {

PictureRun::PictureRun(const char* dataDirectory, std::uint64_t keyAt, std::uint16_t key)
    : checks_{[] { return true; }, [] { return true; }}, keyAt_(keyAt), key_(key)
{
    // The prompt the headless runs and the live run show, so the pictures are theirs.
    intro_.display.state = makeStartScreen("/retrace", "retrace");
    intro_.show.dataDirectory = dataDirectory;
    intro_.keyboard = &keys_;
    run_.emplace(intro_, music_, module_, checks_, console_.file(), dataDirectory);
}

bool PictureRun::advance(std::uint64_t first, std::uint64_t last, std::uint64_t slice)
{
    for (std::uint64_t n = 0; n < slice && boundary_ < last && !ended_; ++n) {
        if (!run_->advance()) {
            ended_ = true;
            break;
        }
        ++boundary_;
        if (boundary_ >= first) {
            presentIndexedFrame(run_->shown(), boundary_, picture_);
            retrace_web_keep(double(boundary_), picture_.pixels.data(), picture_.palette.data(), picture_.width,
                             picture_.height);
        }
        // As in the headless runs: the show sees the key from the boundary after this one on.
        if (boundary_ == keyAt_)
            keys_.pushKey(key_);
    }
    return !ended_;
}

} // namespace retrace
