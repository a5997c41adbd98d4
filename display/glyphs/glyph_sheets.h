#pragma once
// The eight source pictures of the LED look: four glyph sheets (digits,
// month names, hyphen, colon) in pure white strokes on black, and four
// solid colour masks (black, then the red, cyan and green of the rows).
// They are drawn from segment tables compiled into the program and are only
// ever read as blit sources. Besides the rows' own size they can be drawn
// at a screen's device pixel size, `unit` pixels for every 16: each stroke
// is then equally thick wherever it lies, which scaling the pictures
// themselves cannot give at 125 %, 150 % or 175 %.

#include "display/surface.h"

#include <array>
#include <cstdint>

namespace velmora {

// Which sheet a blit reads: the four glyph sheets, then the four masks.
enum class SheetId : std::uint8_t { Number, Month, Hyphen, Colon, Black, Red, Cyan, Green };

struct GlyphSheets {
    // Pixels per 16 pixels of the rows' own size: 16 there, 24 at 150 %.
    static constexpr int kUnit = 16;

    explicit GlyphSheets(int unit = kUnit);

    // Positions at the rows' own size; at another unit they scale with it.
    Surface picNumber;  // digit k at x = 32k
    Surface picMonth;  // month m at y = 48(m - 1)
    Surface picHyphen;  // 16 x 48
    Surface picColon;  // 16 x 48
    std::array<Surface, 4> picColor;  // 32 x 48 each

    const Surface& sheet(SheetId id) const;
};

// Draws all eight pictures at `unit` pixels for every 16; at the rows' own
// size the strokes are exactly the segment tables' pixels. The result is the
// same, pixel for pixel, on every call.
GlyphSheets MakeGlyphSheets(int unit = GlyphSheets::kUnit);

}  // namespace velmora
