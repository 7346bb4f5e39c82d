// SPDX-License-Identifier: GPL-2.0-or-later
// A whole headless walk of the show, writing the frame trace, as
// `retrace-capture --trace` does.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "display/frame_clock.h"
#include "headless/headless.h"
#include "headless/trace.h"

namespace {

void wholeShowWithTrace(benchmark::State& state)
{
    std::uint64_t boundaries = 0;
    for (auto _ : state) {
        retrace::OutputFile sink("/dev/null");
        retrace::TraceWriter trace(sink);
        retrace::HeadlessOptions options;
        options.dataDirectory = RETRACE_DATA_DIR;
        options.sinks.push_back(&trace);
        const retrace::HeadlessResult r = retrace::runHeadless(options);
        boundaries = r.boundaries;
    }
    // How many times faster than the show plays in real time.
    const double showSeconds = double(boundaries) / retrace::FrameRateHz;
    state.counters["boundaries"] = double(boundaries);
    state.counters["x_realtime"] = benchmark::Counter(showSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(wholeShowWithTrace)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same walk with nothing watching the boundaries: the show's own work
// and the stepping from one boundary to the next, per boundary.
void wholeShowAlone(benchmark::State& state)
{
    std::uint64_t boundaries = 0;
    for (auto _ : state) {
        retrace::HeadlessOptions options;
        options.dataDirectory = RETRACE_DATA_DIR;
        boundaries = retrace::runHeadless(options).boundaries;
    }
    state.counters["boundaries"] = double(boundaries);
    state.counters["per_boundary"] = benchmark::Counter(double(boundaries) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(wholeShowAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
