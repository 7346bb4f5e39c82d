// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "show/keyboard.h"

namespace retrace {
namespace {

TEST(KeyBuffer, HoldsFifteenPressesInOrderAndDropsWhatComesWhenFull)
{
    KeyBuffer keys;
    EXPECT_FALSE(keys.keyWaiting());
    EXPECT_EQ(keys.readKey(), 0); // nothing waiting: 0
    for (std::uint16_t k = 1; k <= KeyBuffer::Capacity; ++k)
        EXPECT_TRUE(keys.pushKey(k));
    EXPECT_FALSE(keys.pushKey(99)) << "the sixteenth press is dropped";
    EXPECT_TRUE(keys.keyWaiting());
    EXPECT_TRUE(keys.keyWaiting()) << "testing does not take the key";
    for (std::uint16_t k = 1; k <= KeyBuffer::Capacity; ++k)
        EXPECT_EQ(keys.readKey(), k);
    EXPECT_FALSE(keys.keyWaiting());
}

TEST(KeyBuffer, WrapsRoundItsEndAndKeepsTheOrder)
{
    // Reading and writing a few at a time walks the buffer's start past its
    // end several times over.
    KeyBuffer keys;
    std::uint16_t written = 0, read = 0;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(keys.pushKey(++written));
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(keys.readKey(), ++read);
        // Before the next round would overflow, fill it up and empty it:
        // full as it wraps, the oldest waiting key is still first.
        if (written - read + 4 > KeyBuffer::Capacity) {
            while (written - read < KeyBuffer::Capacity)
                EXPECT_TRUE(keys.pushKey(++written));
            EXPECT_FALSE(keys.pushKey(0xFFFF));
            while (read < written)
                ASSERT_EQ(keys.readKey(), ++read);
        }
    }
    EXPECT_GT(written, 3 * KeyBuffer::Capacity);
}

} // namespace
} // namespace retrace
