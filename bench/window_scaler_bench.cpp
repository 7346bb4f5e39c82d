// SPDX-License-Identifier: GPL-2.0-or-later
// The window's own enlargement: the cost of drawing a whole changed frame
// into the window's memory, as the window program does at each boundary when
// it draws without a graphics card.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <vector>

#include "headless/headless.h"
#include "platform/changed_spans.h"
#include "platform/frame_scaler.h"
#include "platform/window_layout.h"

namespace {

using namespace retrace;

IndexedFrame busyFrame(int width, int height)
{
    IndexedFrame image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = std::uint8_t(i * 31 + i / std::size_t(width) * 7);
    for (std::uint32_t i = 0; i < 256; ++i)
        image.palette[i] = i << 16 | (255 - i) << 8 | (i * 3 & 0xFF);
    return image;
}

void scaleWholeFrame(benchmark::State& state)
{
    const int frameWidth = int(state.range(0));
    const int frameHeight = int(state.range(1));
    const FrameLayout layout = layoutFrame(frameWidth, frameHeight, int(state.range(2)), int(state.range(3)));
    IndexedFrame image = busyFrame(frameWidth, frameHeight);
    std::vector<std::uint32_t> window(std::size_t(layout.screen.w) * std::size_t(layout.screen.h));
    FrameScaler scaler;
    std::uint32_t shift = 0;
    for (auto _ : state) {
        // A palette step, as most of the show's frames have: every row changes.
        image.palette[0] = ++shift;
        scaler.scale(image, layout, window.data(), layout.screen.w);
        benchmark::DoNotOptimize(window.data());
    }
}

BENCHMARK(scaleWholeFrame)
    ->Args({320, 200, 640, 480})
    ->Args({320, 200, 1280, 960})
    ->Args({720, 400, 640, 480})
    ->Unit(benchmark::kMicrosecond);

// What the window does at each boundary of the whole show, on the show's own
// frames: find where the picture changed and draw that into a 640 x 480
// window memory. After each frame another thread reads the window memory, as
// the display server does from its own core, and the caches are filled with
// other data, as the rest of the machine leaves them; only the drawing is
// timed. With argument 1 the window memory is streamed, as the window does;
// with 0 it is written through the cache. (The 4 MB of filling data may leave
// the window memory in the shared cache; in the window it is mostly back in
// memory by the next wake, where a plain fill costs what it costs from memory.)
class WindowDrawing final : public FrameSink {
public:
    WindowDrawing(std::vector<std::uint32_t>& window, bool stream) : window_(window) { scaler_.streamOutput(stream); }

    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override
    {
        evictCaches();
        presentIndexedFrame(shown, boundary, next_);
        const auto start = std::chrono::steady_clock::now();
        const bool sameSize = next_.width == last_.width && next_.height == last_.height;
        if (!sameSize || findChangedSpans(next_, last_, spans_)) {
            const FrameLayout layout = layoutFrame(next_.width, next_.height, 640, 480);
            std::swap(next_, last_);
            scaler_.scale(last_, layout, window_.data(), 640, sameSize ? &spans_ : nullptr);
            ++drawn;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
        // The display server's copy of the window.
        std::async(std::launch::async, [this] {
            std::uint32_t sum = 0;
            for (const std::uint32_t pixel : window_)
                sum += pixel;
            benchmark::DoNotOptimize(sum);
        }).get();
    }

    double seconds = 0;
    std::uint64_t frames = 0;
    std::uint64_t drawn = 0;

private:
    void evictCaches()
    {
        for (std::size_t i = 0; i < elsewhere_.size(); i += 16)
            elsewhere_[i] += 1;
    }

    std::vector<std::uint32_t>& window_;
    IndexedFrame next_;
    IndexedFrame last_;
    std::vector<ColumnSpan> spans_;
    FrameScaler scaler_;
    std::vector<std::uint32_t> elsewhere_ = std::vector<std::uint32_t>(4 << 20 >> 2);
};

void drawTheWholeShow(benchmark::State& state)
{
    std::vector<std::uint32_t> window(640 * 480);
    for (auto _ : state) {
        WindowDrawing drawing(window, state.range(0) != 0);
        HeadlessOptions options;
        options.dataDirectory = RETRACE_DATA_DIR;
        options.sinks.push_back(&drawing);
        std::FILE* console = std::tmpfile();
        options.console = console;
        const HeadlessResult result = runHeadless(options);
        std::fclose(console);
        if (result.exitCode != 0 || drawing.frames == 0) {
            state.SkipWithError("the show did not run: is KUVENDA.DAT built?");
            return;
        }
        state.SetIterationTime(drawing.seconds);
        state.counters["frames"] = double(drawing.frames);
        state.counters["drawn"] = double(drawing.drawn);
        state.counters["us_per_frame"] = drawing.seconds / double(drawing.frames) * 1e6;
    }
}

BENCHMARK(drawTheWholeShow)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
