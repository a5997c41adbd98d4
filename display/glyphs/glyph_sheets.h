#pragma once
// The eight source pictures of the LED look: four glyph sheets (digits,
// month names, hyphen, colon) in pure white strokes on black, and four
// solid colour masks (black, then the red, cyan and green of the rows).
// They are drawn once from segment tables compiled into the program and
// are only ever read as blit sources.

#include "display/surface.h"

#include <array>

namespace velmora {

struct GlyphSheets {
    Surface picNumber{320, 48};  // digit k at x = 32k
    Surface picMonth{96, 576};  // month m at y = 48(m - 1)
    Surface picHyphen{16, 48};
    Surface picColon{16, 48};
    std::array<Surface, 4> picColor{
        Surface{32, 48}, Surface{32, 48}, Surface{32, 48}, Surface{32, 48}};
};

// Draws all eight pictures; the result is the same, pixel for pixel, on every call.
GlyphSheets MakeGlyphSheets();

}  // namespace velmora
