// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/palette.h"

#include <algorithm>

namespace retrace {

namespace {

enum class Direction { Up, Down };

constexpr int WholePalette = DacSize;

void writeDacAndShadow(Display& d, int count, const std::uint8_t* source)
{
    writeDac(d.state, d.palette.DacStartIndex, source, count);
    std::uint8_t* shadow = d.palette.ShadowPalette.data();
    if (source != shadow)
        std::copy(source, source + count, shadow);
}

// One pass over ShadowPalette bytes 0..count-1. Every byte off its goal moves
// one unit in the operation's direction, modulo 256: a byte past its goal keeps
// going the same way round until it meets it. Returns true when every byte was
// already at its goal before the pass.
bool stepShadow(Display& d, int count, const std::uint8_t* target, std::uint8_t level, Direction dir)
{
    int atGoal = 0;
    for (int i = 0; i < count; ++i) {
        std::uint8_t& b = d.palette.ShadowPalette[std::size_t(i)];
        const std::uint8_t goal = target ? target[i] : level;
        if (b == goal)
            ++atGoal;
        else
            b = std::uint8_t(dir == Direction::Up ? b + 1 : b - 1);
    }
    return atGoal == count;
}

// A looping operation: pass, wait a frame, write the whole range, until a pass
// finds everything at its goal (so it always ends with one unchanged frame).
Routine loopToGoal(Display& d, int count, const std::uint8_t* target, std::uint8_t level, Direction dir)
{
    for (;;) {
        const bool done = stepShadow(d, count, target, level, dir);
        co_await waitFrame(d);
        writeDacAndShadow(d, count, d.palette.ShadowPalette.data());
        if (done)
            co_return;
    }
}

void singleStep(Display& d, int count, const std::uint8_t* target, std::uint8_t level, Direction dir)
{
    const bool done = stepShadow(d, count, target, level, dir);
    writeDacAndShadow(d, count, d.palette.ShadowPalette.data());
    d.palette.DoneFlag = done ? 1 : 0;
}

} // namespace

Routine runPaletteOp(Display& d, int code, int count, const std::uint8_t* source)
{
    if (code < 0 || code > WriteDirect)
        return {};
    if (code == FadeAllToWhite || code == FadeAllDownTo || code == StepAllUpTo || code == StepAllToBlack) {
        count = WholePalette;
        d.palette.DacStartIndex = 0;
    }
    count = std::clamp(count, 0, WholePalette); // the shadow holds no more
    d.palette.LastPaletteCount = std::uint16_t(count);

    // A loop's frames are made once per fade; the steps, called every
    // frame by the scenes, make none.
    switch (code) {
    case FadeUpFromBlack:
        clearShadowPalette(d);
        return loopToGoal(d, count, source, 0, Direction::Up);
    case FadeDownToBlack: return loopToGoal(d, count, nullptr, 0, Direction::Down);
    case FadeAllToWhite:
    case FadeUpToWhite: return loopToGoal(d, count, nullptr, 63, Direction::Up);
    case FadeAllDownTo:
    case FadeDownTo: return loopToGoal(d, count, source, 0, Direction::Down);
    case StepAllUpTo:
    case StepUpTo: singleStep(d, count, source, 0, Direction::Up); break;
    case StepAllToBlack:
    case StepToBlack: singleStep(d, count, nullptr, 0, Direction::Down); break;
    case WriteDirect: writeDacAndShadow(d, count, source); break;
    }
    return {};
}

Routine fadeInFull(Display& d, const std::uint8_t* target)
{
    d.palette.DacStartIndex = 0;
    return runPaletteOp(d, FadeUpFromBlack, WholePalette, target);
}

Routine fadeOutFull(Display& d)
{
    d.palette.DacStartIndex = 0;
    return runPaletteOp(d, FadeDownToBlack, WholePalette, nullptr);
}

void writePalette(Display& d, const std::uint8_t* source)
{
    writeDac(d.state, 0, source, WholePalette);
    std::copy(source, source + WholePalette, d.palette.ShadowPalette.begin());
}

void clearShadowPalette(Display& d)
{
    d.palette.ShadowPalette.fill(0);
}

} // namespace retrace
