#pragma once
// The three LED row surfaces (0 PRESENT, 1 DESTINATION, 2 REAL TIME) and
// the six drawing operations that blit glyphs onto them: copy a glyph from
// a sheet, then AND it with the row's colour mask; a blank field is one
// black blit per cell. An observer hears of every blit and clear, so that a
// widget can repaint just that rectangle, and is asked to show at once what
// is drawn; this class draws nothing on screen.
// Values no caller should pass are drawn safely: an unknown row is ignored,
// a digit outside 0..9 and a month outside 1..12 are shown blank.

#include "display/glyphs/glyph_sheets.h"
#include "display/surface.h"

#include <array>
#include <cstdint>

namespace velmora {

// Where the fields of a row lie: the x of each field's first cell. A digit
// cell is 32 pixels wide, a month takes three; the 16-pixel separator cells
// (hyphens before the day and the year, colons before the minute and the
// second) sit just left of the field after them.
struct RowPos {
    static constexpr std::int16_t Month = 0;
    static constexpr std::int16_t Day = 112;
    static constexpr std::int16_t Year = 192;
    static constexpr std::int16_t Hour = 352;
    static constexpr std::int16_t Minute = 432;
    static constexpr std::int16_t Second = 512;
    static constexpr std::int16_t kDigitWidth = 32;
    static constexpr std::int16_t kSeparatorWidth = 16;

    // The x of the n-th digit cell of the field at pos.
    static constexpr std::int16_t Digit(std::int16_t pos, int n)
    {
        return static_cast<std::int16_t>(pos + kDigitWidth * n);
    }
};

// What one 16-pixel column of a row shows: the window of a sheet that was
// copied there last, and the one window ANDed over it since, if any. A
// column that a blit covered only in part, or from a window off the
// 16-pixel grid, or that was ANDed with two different windows, is Unknown:
// only its pixels tell what it shows.
struct ColumnContent {
    struct Window {
        SheetId sheet = SheetId::Black;
        std::int16_t sx = 0, sy = 0;
        friend bool operator==(const Window&, const Window&) = default;
    };
    bool known = true;
    Window copied;
    bool anded = false;
    Window mask;
    friend bool operator==(const ColumnContent&, const ColumnContent&) = default;
};

class LedRowsObserver {
public:
    virtual ~LedRowsObserver() = default;
    // After each blit that changed the row, with the rectangle it covered.
    virtual void blitted(int ledNo, Rect area) = 0;
    // After Clear filled the row with black.
    virtual void cleared(int ledNo) = 0;
    // Puts on screen now, without waiting for the event loop, whatever was
    // blitted and not yet shown: what comes next may hold the thread.
    virtual void showNow() = 0;
};

class LedRows {
public:
    static constexpr int kRowCount = 3;
    static constexpr int kWidth = 576;
    static constexpr int kHeight = 48;
    static constexpr int kColumnWidth = 16;
    static constexpr int kColumns = kWidth / kColumnWidth;
    using Columns = std::array<ColumnContent, kColumns>;

    explicit LedRows(const GlyphSheets& sheets);

    void Disp1Digit(std::int16_t LEDNo, std::int16_t Pos, std::int16_t n);
    void Disp2Digit(std::int16_t LEDNo, std::int16_t Pos, std::int16_t n);
    void Disp4Digit(std::int16_t LEDNo, std::int16_t Pos, std::int16_t n);
    void DispMonth_(std::int16_t LEDNo, std::int16_t Pos, std::int16_t n);
    void DispColon(std::int16_t LEDNo, bool d);
    void DispHyphen(std::int16_t LEDNo);

    // Fills a row with its black background.
    void Clear(std::int16_t LEDNo);

    // Asks the observer to put on screen at once what was drawn so far.
    void showNow() const;

    const Surface& picDate(int LEDNo) const { return rows_.at(LEDNo); }
    const Columns& columns(int LEDNo) const { return columns_.at(LEDNo); }
    void setObserver(LedRowsObserver* observer) { observer_ = observer; }

private:
    // The three raster steps over the full height of a row, x to x + width.
    void glyphCopy(int ledNo, int x, int width, SheetId sheet, int sx, int sy);
    void tint(int ledNo, int x, int width);
    void blank(int ledNo, int x, int width);
    void blit(int ledNo, int x, int width, SheetId source, int sx, int sy, std::uint32_t rop);
    // Notes in the column table what a blit that changed `changed` left there.
    void noteColumns(
        int ledNo, Rect changed, int x, SheetId source, int sx, int sy, std::uint32_t rop);

    void drawDigit(int ledNo, int x, int digit);

    // `sheets` must outlive the rows.
    const GlyphSheets& sheets_;
    std::array<Surface, kRowCount> rows_{
        Surface{kWidth, kHeight}, Surface{kWidth, kHeight}, Surface{kWidth, kHeight}};
    std::array<Columns, kRowCount> columns_{};
    LedRowsObserver* observer_ = nullptr;
};

}  // namespace velmora
