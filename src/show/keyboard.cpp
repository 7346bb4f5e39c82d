// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/keyboard.h"

namespace retrace {

bool KeyBuffer::pushKey(std::uint16_t key)
{
    std::lock_guard lock(mutex_);
    if (count_ == Capacity)
        return false;
    // The new key goes into slot (head + count) mod 15. With head 14 and count 3, it lands in slot
    // 2.
    keys_[std::size_t((head_ + count_) % Capacity)] = key;
    ++count_;
    return true;
}

bool KeyBuffer::keyWaiting()
{
    std::lock_guard lock(mutex_);
    return count_ > 0;
}

std::uint16_t KeyBuffer::readKey()
{
    std::lock_guard lock(mutex_);
    if (count_ == 0)
        return 0;
    const std::uint16_t key = keys_[std::size_t(head_)];
    // The head wraps modulo Capacity. An empty buffer returns 0 and changes nothing.
    head_ = (head_ + 1) % Capacity;
    --count_;
    return key;
}

} // namespace retrace
