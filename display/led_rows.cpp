/*
 * Draws digits, month names and separators into the row surfaces by copying white glyphs from the
 * sheets and then ANDing the row's solid colour over them, so the tint must follow the copy. The
 * Disp functions turn away a row number out of range and reach blit through the copy, tint and
 * blank helpers. blit changes the pixels, records which sheet window each touched column now
 * shows, and reports the changed rectangle to the observer, if there is one.
 */
#include "display/led_rows.h"

namespace velmora {

namespace {

constexpr int kDigitWidth = RowPos::kDigitWidth;
constexpr int kSeparatorWidth = RowPos::kSeparatorWidth;
constexpr int kMonthWidth = 96;
constexpr int kMonthLetters = 3;
constexpr int kMonthCount = 12;

// The separator cells are fixed: each is the 16 pixels left of the field after it.
constexpr int kHyphenX[] = {RowPos::Day - kSeparatorWidth, RowPos::Year - kSeparatorWidth};
constexpr int kColonX[] = {RowPos::Minute - kSeparatorWidth, RowPos::Second - kSeparatorWidth};

bool IsRow(int ledNo)
{
    return ledNo >= 0 && ledNo < LedRows::kRowCount;
}

}  // namespace

LedRows::LedRows(const GlyphSheets& sheets)
    : sheets_(sheets)
{
}

void LedRows::blit(int ledNo, int x, int width, SheetId source, int sx, int sy, std::uint32_t rop)
{
    const Rect changed
        = BitBlt(rows_[ledNo], x, 0, width, kHeight, sheets_.sheet(source), sx, sy, rop);
    if (changed.isEmpty())
        return;
    // Recorded before the observer is told, so that pixels and column records already agree during
    // its callback.
    noteColumns(ledNo, changed, x, source, sx, sy, rop);
    if (observer_)
        observer_->blitted(ledNo, changed);
}

// Keeps, for each column, the sheet window last copied there and the one mask ANDed over it. A
// copy to x = 32 from sx = 96 gives the column starting at 48 the window at 96 + (48 - 32) = 112.
void LedRows::noteColumns(
    int ledNo, Rect changed, int x, SheetId source, int sx, int sy, std::uint32_t rop)
{
    // The start rounds down and the end rounds up, so columns that are only partly covered are
    // visited too.
    const int first = changed.x / kColumnWidth;
    const int end = (changed.x + changed.w + kColumnWidth - 1) / kColumnWidth;
    for (int c = first; c < end; ++c) {
        ColumnContent& column = columns_[ledNo][c];
        const int left = c * kColumnWidth;
        const int windowX = sx + (left - x);
        // One window can describe a column only if the blit covered its full width and height from
        // an aligned place in the sheet. Otherwise old and new pixels may be mixed, and the column
        // is marked unknown.
        const bool whole = left >= changed.x && left + kColumnWidth <= changed.x + changed.w
            && changed.h == kHeight && windowX % kColumnWidth == 0 && sy % kColumnWidth == 0;
        const ColumnContent::Window window{
            source, static_cast<std::int16_t>(windowX), static_cast<std::int16_t>(sy)};
        if (!whole) {
            column.known = false;
        } else if (rop == SRCCOPY) {
            // A whole copy replaces every pixel, so it makes even an unknown column known again
            // and drops its mask.
            column = {true, window, false, {}};
        } else if (!column.anded) {
            // known is left as it is: a tint cannot make an unknown column known.
            column.anded = true;
            column.mask = window;
        } else if (!(column.mask == window)) {
            // The record has room for one mask, so a second, different one cannot be described.
            column.known = false;  // ANDing the same window again changes nothing
        }
    }
}

void LedRows::glyphCopy(int ledNo, int x, int width, SheetId sheet, int sx, int sy)
{
    blit(ledNo, x, width, sheet, sx, sy, SRCCOPY);
}

void LedRows::tint(int ledNo, int x, int width)
{
    // Indexed by row without a check, so callers must have passed IsRow. White AND red gives red,
    // and black stays black.
    static constexpr SheetId kRowColour[kRowCount] = {SheetId::Red, SheetId::Cyan, SheetId::Green};
    blit(ledNo, x, width, kRowColour[ledNo], 0, 0, SRCAND);
}

void LedRows::blank(int ledNo, int x, int width)
{
    blit(ledNo, x, width, SheetId::Black, 0, 0, SRCCOPY);
}

void LedRows::drawDigit(int ledNo, int x, int digit)
{
    // Anything outside 0..9 has no cell in the number sheet; callers pass -1 on purpose to blank a
    // cell. Digit 7 is read from x = 224.
    if (digit < 0 || digit > 9) {
        blank(ledNo, x, kDigitWidth);
        return;
    }
    glyphCopy(ledNo, x, kDigitWidth, SheetId::Number, kDigitWidth * digit, 0);
    tint(ledNo, x, kDigitWidth);
}

void LedRows::Disp1Digit(std::int16_t LEDNo, std::int16_t Pos, std::int16_t n)
{
    if (!IsRow(LEDNo))
        return;
    drawDigit(LEDNo, Pos, n);
}

void LedRows::Disp2Digit(std::int16_t LEDNo, std::int16_t Pos, std::int16_t n)
{
    if (!IsRow(LEDNo))
        return;
    // Any negative value blanks the field; only -1 is ever passed.
    const bool isBlank = n < 0;
    // Leading zeros are shown and hundreds dropped: 5 gives 05, and 123 gives 23.
    drawDigit(LEDNo, Pos, isBlank ? -1 : (n / 10) % 10);
    drawDigit(LEDNo, Pos + kDigitWidth, isBlank ? -1 : n % 10);
}

void LedRows::Disp4Digit(std::int16_t LEDNo, std::int16_t Pos, std::int16_t n)
{
    if (!IsRow(LEDNo))
        return;
    const bool isBlank = n < 0;
    // The divisor runs 1000, 100, 10, 1, so 987 shows as 0987.
    int divisor = 1000;
    for (int cell = 0; cell < 4; ++cell, divisor /= 10)
        drawDigit(LEDNo, Pos + kDigitWidth * cell, isBlank ? -1 : (n / divisor) % 10);
}

void LedRows::DispMonth_(std::int16_t LEDNo, std::int16_t Pos, std::int16_t n)
{
    if (!IsRow(LEDNo))
        return;
    // The masks are one letter cell wide, so the field is blanked and
    // tinted letter by letter. A value with no month cell (0 or 20..90
    // while a month is being keyed) shows blank rather than reading
    // outside the month sheet.
    const bool isMonth = n >= 1 && n <= kMonthCount;
    if (!isMonth) {
        for (int letter = 0; letter < kMonthLetters; ++letter)
            blank(LEDNo, Pos + kDigitWidth * letter, kDigitWidth);
        return;
    }
    // Months are stacked downwards in the sheet, so month 3 is read from y = 96.
    glyphCopy(LEDNo, Pos, kMonthWidth, SheetId::Month, 0, kHeight * (n - 1));
    for (int letter = 0; letter < kMonthLetters; ++letter)
        tint(LEDNo, Pos + kDigitWidth * letter, kDigitWidth);
}

void LedRows::DispColon(std::int16_t LEDNo, bool d)
{
    if (!IsRow(LEDNo))
        return;
    if (!d) {
        for (int x : kColonX)
            blank(LEDNo, x, kSeparatorWidth);
        return;
    }
    for (int x : kColonX)
        glyphCopy(LEDNo, x, kSeparatorWidth, SheetId::Colon, 0, 0);
    for (int x : kColonX)
        tint(LEDNo, x, kSeparatorWidth);
}

void LedRows::DispHyphen(std::int16_t LEDNo)
{
    if (!IsRow(LEDNo))
        return;
    for (int x : kHyphenX)
        glyphCopy(LEDNo, x, kSeparatorWidth, SheetId::Hyphen, 0, 0);
    for (int x : kHyphenX)
        tint(LEDNo, x, kSeparatorWidth);
}

void LedRows::Clear(std::int16_t LEDNo)
{
    if (!IsRow(LEDNo))
        return;
    // Pixels and column records are reset together, or the records would go on describing glyphs
    // that are gone.
    rows_[LEDNo].fill({});
    columns_[LEDNo].fill({});
    if (observer_)
        observer_->cleared(LEDNo);
}

void LedRows::showNow() const
{
    if (observer_)
        observer_->showNow();
}

}  // namespace velmora
