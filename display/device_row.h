#pragma once
// One LED row at a screen's device pixel size, kept up to date one changed
// rectangle at a time. Where the size is a whole number of device pixels
// for every 16 row pixels (125 %, 150 %, 175 %, 200 % and the like), each
// column is drawn again from glyph sheets made at that size, from what the
// row's column table says it shows, so that every stroke is equally thick
// wherever it lies; a column the table cannot tell, and every other size,
// is a nearest-neighbour copy of the row's pixels (see ScaledSurface).
// Either way only the row's own colours appear. It knows nothing of widgets.

#include "display/glyphs/glyph_sheets.h"
#include "display/led_rows.h"
#include "display/scaled_surface.h"
#include "display/surface.h"

#include <memory>
#include <optional>

namespace velmora {

class DeviceRow {
public:
    // `rows` must outlive this copy. The copy starts up to date.
    DeviceRow(const LedRows& rows, int ledNo, int width, int height);

    const Surface& image() const;

    // Draws `area` of the row (in row pixels, clipped to it) again and
    // returns the rectangle of the copy that it covers.
    Rect update(Rect area);

    // Whether the copy is drawn from sheets at its own size.
    bool drawnFromSheets() const { return sheets_ != nullptr; }

    // The device pixels for every 16 row pixels when `width` x `height`
    // is a whole number of them; nothing otherwise.
    static std::optional<int> UnitFor(int width, int height);

private:
    void drawColumn(int column);

    const LedRows& rows_;
    int ledNo_;
    int unit_ = 0;
    std::shared_ptr<const GlyphSheets> sheets_;  // shared by the rows at one size
    std::optional<Surface> image_;  // when drawn from the sheets
    std::optional<ScaledSurface> scaled_;  // otherwise
};

}  // namespace velmora
