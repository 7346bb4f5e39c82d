// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reducing a true-colour canvas to palette entries: median cut refined by
// k-means, then Floyd-Steinberg error diffusion.
#include <vector>

#include "art.h"

namespace assetgen {

// Chooses `count` colours for the canvas pixels where `use` is true (all
// pixels when `use` is empty). The colours in `fixed` are already in the
// palette: they take part in the fitting but do not move.
std::vector<Rgb> chooseColours(const Canvas& canvas, const std::vector<bool>& use, int count,
                               const std::vector<Rgb>& fixed);

// Maps every pixel where `use` is true (all when empty) to the nearest entry in
// first..last of `palette`, diffusing the error to the neighbours that are
// mapped too. Other pixels of `out` are left alone.
void mapToPalette(const Canvas& canvas, const std::vector<bool>& use, const Palette& palette, int first,
                  int last, bool diffuse, Picture& out);

// Reorders entries first..last of the palette by brightness (darkest first)
// and renumbers the picture's pixels to match.
void sortEntries(Palette& palette, int first, int last, Picture& picture);

} // namespace assetgen
