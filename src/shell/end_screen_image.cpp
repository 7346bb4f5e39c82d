#include "shell/end_screen.h"

namespace retrace {

const std::array<std::uint8_t, EndScreenImageSize> EndScreenImage = {};

} // namespace retrace
