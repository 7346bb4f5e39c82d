// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "display/palette.h"

namespace retrace {
namespace {

// What the routines did, in order; "|" marks each boundary the host saw.
struct Log {
    std::string text;
};

// Records its own end, so a test sees when (and in which order) frames go.
struct Goes {
    Log& log;
    char name;
    ~Goes() { log.text += name; }
};

Routine inner(Display& d, Log& log)
{
    Goes g{log, 'i'};
    log.text += "a";
    co_await waitFrame(d);
    log.text += "b";
    co_await waitFrames(d, 3);
    log.text += "c";
    co_await waitFrames(d, 0); // no boundary
    log.text += "d";
}

Routine outer(Display& d, Log& log)
{
    Goes g{log, 'o'};
    log.text += "<";
    co_await inner(d, log);
    co_await Routine(); // finished before it starts
    co_await inner(d, log);
    log.text += ">";
}

std::string drive(Routine r, Log& log, int most = 1000)
{
    while (most-- > 0 && r.advance())
        log.text += "|";
    return log.text;
}

TEST(Routine, RunsLazilyThenToEachBoundaryThroughNestedRoutines)
{
    Display d;
    Log log;
    Routine r = outer(d, log);
    EXPECT_EQ(log.text, ""); // nothing runs before the first advance
    EXPECT_EQ(drive(std::move(r), log), "<a|b|||cdia|b|||cdi>o");
}

TEST(Routine, AfterItsEndAdvanceStaysFalse)
{
    Display d;
    Log log;
    Routine r = inner(d, log);
    while (r.advance()) {
    }
    EXPECT_TRUE(r.done());
    EXPECT_FALSE(r.advance());
    EXPECT_FALSE(Routine().advance());
}

TEST(Routine, DroppedAtABoundaryDestroysTheWholeChainInnermostFirst)
{
    Display d;
    Log log;
    {
        Routine r = outer(d, log);
        r.advance();
        r.advance(); // inside the wait of three
        log.text += "!";
    }
    EXPECT_EQ(log.text, "<ab!io");
}

Routine failing(Display& d)
{
    co_await waitFrame(d);
    throw std::runtime_error("late");
}

Routine catching(Display& d, Log& log)
{
    try {
        co_await failing(d);
    } catch (const std::runtime_error& e) {
        log.text += e.what();
    }
    co_await failing(d);
}

TEST(Routine, AnExceptionReachesTheCallerAndThenTheHost)
{
    Display d;
    Log log;
    Routine r = catching(d, log);
    EXPECT_TRUE(r.advance());
    EXPECT_TRUE(r.advance());
    EXPECT_EQ(log.text, "late");
    EXPECT_THROW(r.advance(), std::runtime_error);
}

Routine noWait(int& count)
{
    ++count;
    co_return;
}

Routine manyInTurn(Display& d, int& count, int n)
{
    for (int i = 0; i < n; ++i)
        co_await noWait(count);
    co_await waitFrame(d);
}

TEST(Routine, AMillionNestedCallsInTurnTakeNoStack)
{
    // Each callee's end hands control back through the host's loop; were the
    // calls stacked instead, a million of them would overflow the stack.
    Display d;
    int count = 0;
    Routine r = manyInTurn(d, count, 1'000'000);
    EXPECT_TRUE(r.advance());
    EXPECT_EQ(count, 1'000'000);
    EXPECT_FALSE(r.advance());
}

Routine fades(Display& d, int n)
{
    for (int i = 0; i < n; ++i) {
        co_await waitFrame(d);
        runPaletteOp(d, StepToBlack, 3, nullptr); // a step a frame, as the scenes do
    }
    co_await fadeOutFull(d);
}

TEST(Routine, StepsOfThePaletteEngineMakeNoFrames)
{
    Display d;
    const std::uint64_t before = Routine::framesMade();
    Routine r = fades(d, 500);
    while (r.advance()) {
    }
    EXPECT_EQ(Routine::framesMade() - before, 2u); // the routine and its one fade
}

} // namespace
} // namespace retrace
