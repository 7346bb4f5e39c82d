#pragma once
// The window's side of the frame clock: at each boundary the state the show
// left is drawn in the window, and the window's events are taken, keys into
// the keyboard buffer and requests to end as a stop of the clock. It runs on
// the show's own thread, between the boundary and the show's next frame.
#include <atomic>
#include <cstdint>

#include "display/presenter.h"
#include "display/realtime_clock.h"
#include "platform/sdl_window.h"
#include "show/keyboard.h"

namespace retrace {

class WindowFrames final : public FramePublisher {
public:
    // `ending` is raised from outside, by a signal handler for example, and
    // stops the clock at the next boundary.
    WindowFrames(SdlWindow& window, KeyBuffer& keys, const std::atomic<bool>& ending);
    void attach(RealtimeClock& clock) { clock_ = &clock; }

    void publishFrame(std::uint64_t boundary, const DisplayState& shown) override;
    // Draws `shown` without waiting for a boundary: the picture before the first.
    void show(const DisplayState& shown, std::uint64_t boundary);
    void takeEvents();

private:
    SdlWindow& window_;
    KeyBuffer& keys_;
    const std::atomic<bool>& ending_;
    RealtimeClock* clock_ = nullptr;
    IndexedFrame image_;
};

} // namespace retrace
