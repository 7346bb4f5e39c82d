// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The keyboard as the BIOS keeps it: a buffer of up to 15 key presses that the
// show can test without removing and then read.
#include <array>
#include <cstdint>
#include <mutex>

namespace retrace {

class Keyboard {
public:
    virtual ~Keyboard() = default;
    virtual bool keyWaiting() = 0;      // a key is in the buffer; it stays there
    virtual std::uint16_t readKey() = 0; // takes the oldest key out (0 when none)
};

// Shared between the thread that receives key presses and the show's thread.
class KeyBuffer final : public Keyboard {
public:
    static constexpr int Capacity = 15;

    // Returns false when the buffer is full and the press is dropped.
    bool pushKey(std::uint16_t key);
    bool keyWaiting() override;
    std::uint16_t readKey() override;

private:
    std::mutex mutex_;
    std::array<std::uint16_t, Capacity> keys_{};
    int head_ = 0;
    int count_ = 0;
};

} // namespace retrace
