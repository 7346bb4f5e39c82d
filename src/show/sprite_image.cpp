#include "show/sprite_image.h"

namespace retrace {

const std::array<std::uint8_t, SpriteSize * SpriteSize> SpriteImage = {};

} // namespace retrace
