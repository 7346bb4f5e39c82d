#include "show/plasma.h"

namespace retrace {

const std::array<std::uint8_t, 256> PlasmaCosine = {};

void drawPlasma(DisplayState&, PlasmaPanel&, std::uint8_t, std::uint8_t) {}

} // namespace retrace
