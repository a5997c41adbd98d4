// The six drawing operations of the LED rows: the blits each one makes, in
// order, and the pixels they leave on the row.

#include "display/led_rows.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::PrintTo;

constexpr Rgb kWhite{255, 255, 255};
// Each channel of a row colour is 0 or 255, so ANDing it with a white stroke gives exactly the row
// colour and with black gives black. The array index is the row number, 0 to 2.
constexpr Rgb kBlack{0, 0, 0};
const Rgb kRowColour[] = {{255, 0, 0}, {0, 255, 255}, {0, 255, 0}};

// What one blit left in its rectangle.
enum class Step { GlyphCopy, Tint, Blank, Mixed };

// Equality is defaulted over all three fields, so two blits match only when row, rectangle and the
// pixels left behind all agree.
struct Blit {
    int ledNo;
    Rect area;
    Step step;
    friend bool operator==(const Blit&, const Blit&) = default;
};

std::ostream& operator<<(std::ostream& os, const Blit& b)
{
    // Indexed by the numeric value of Step, so the order here must follow the order of the
    // enumerators.
    const char* names[] = {"copy", "tint", "blank", "mixed"};
    return os << "{row " << b.ledNo << " x " << b.area.x << " y " << b.area.y << " " << b.area.w
              << "x" << b.area.h << " " << names[static_cast<int>(b.step)] << "}";
}

// Records every blit, telling from the pixels it left whether it was a
// glyph copy (white on black), a tint (row colour on black) or a blank.
class RecordingObserver : public LedRowsObserver {
public:
    explicit RecordingObserver(const LedRows& rows)
        : rows_(rows)
    {
    }

    void blitted(int ledNo, Rect area) override
    {
        // The pixels are read at the moment of the notification. Waiting until the end of the
        // operation would lose the copy step, because the tint that follows turns its white
        // strokes into the row colour.
        blits.push_back({ledNo, area, classify(ledNo, area)});
    }
    void cleared(int ledNo) override { clears.push_back(ledNo); }
    void showNow() override { }

    std::vector<Blit> blits;
    std::vector<int> clears;

private:
    Step classify(int ledNo, Rect area) const
    {
        // Three flags gather what the rectangle holds; black sets none of them, so a wholly black
        // area ends up as Blank, even if it came from a copy of a black cell.
        bool white = false, colour = false, other = false;
        for (int y = area.y; y < area.y + area.h; ++y) {
            for (int x = area.x; x < area.x + area.w; ++x) {
                const Rgb p = rows_.picDate(ledNo).pixel(x, y);
                white |= p == kWhite;
                colour |= p == kRowColour[ledNo];
                other |= !(p == kWhite || p == kBlack || p == kRowColour[ledNo]);
            }
        }
        // White beside the row colour means a rectangle only partly tinted. A month tinted in its
        // first 32 pixels but reported 96 wide would land here.
        if (other || (white && colour))
            return Step::Mixed;
        if (white)
            return Step::GlyphCopy;
        return colour ? Step::Tint : Step::Blank;
    }

    const LedRows& rows_;
};

class LedRowsTest : public ::testing::Test {
protected:
    // The observer is attached in the constructor body, when all members already exist, so every
    // draw made by a test is recorded.
    LedRowsTest() { rows.setObserver(&observer); }

    // Lights every field and separator of the row, so that a blank shows.
    void LightEverything(int ledNo)
    {
        // The fields fill the 576-pixel row from left to right: month 0-95, hyphen 96, two digits
        // from 112, hyphen 176, four digits from 192, then after the gap at 320-351 two digits
        // from 352, 432 and 512 with colons at 416 and 496.
        rows.DispMonth_(ledNo, 0, 8);
        rows.DispHyphen(ledNo);
        rows.Disp2Digit(ledNo, 112, 88);
        rows.Disp4Digit(ledNo, 192, 8888);
        rows.Disp2Digit(ledNo, 352, 88);
        rows.DispColon(ledNo, true);
        rows.Disp2Digit(ledNo, 432, 88);
        rows.Disp2Digit(ledNo, 512, 88);
        // Forgets the preparatory blits, so a test sees only its own. The list of clears is left
        // as it is.
        observer.blits.clear();
    }

    // True when the cell at x of row ledNo is the sheet's window at (sx, sy)
    // in the row's colour: white strokes tinted, the rest black.
    ::testing::AssertionResult ShowsGlyph(
        int ledNo, int x, int width, const Surface& sheet, int sx, int sy) const
    {
        // The whole cell is compared, black pixels included, so strokes left over from an earlier
        // glyph fail as surely as missing ones. The first wrong pixel ends the search and is named
        // in the message.
        for (int y = 0; y < 48; ++y) {
            for (int dx = 0; dx < width; ++dx) {
                const Rgb want
                    = sheet.pixel(sx + dx, sy + y) == kWhite ? kRowColour[ledNo] : kBlack;
                if (!(rows.picDate(ledNo).pixel(x + dx, y) == want))
                    return ::testing::AssertionFailure()
                        << "row pixel (" << x + dx << ", " << y << ")";
            }
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult IsBlack(int ledNo, int x, int width) const
    {
        // Takes any width, from a single cell to the full 576 pixels, but x + width must stay
        // within the row because each pixel is read directly.
        for (int y = 0; y < 48; ++y)
            for (int dx = 0; dx < width; ++dx)
                if (!(rows.picDate(ledNo).pixel(x + dx, y) == kBlack))
                    return ::testing::AssertionFailure()
                        << "row pixel (" << x + dx << ", " << y << ")";
        return ::testing::AssertionSuccess();
    }

    // Declaration order matters: rows is built from sheets and observer from rows, and members are
    // initialised in the order they are declared.
    const GlyphSheets sheets = MakeGlyphSheets();
    LedRows rows{sheets};
    RecordingObserver observer{rows};
};

// --- The blit sequence of each operation --------------------------------

struct OperationCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    std::string name;
    std::function<void(LedRows&)> draw;
    // Must be the row that draw writes to: this row is lit beforehand, and the expected blits
    // carry its number.
    int ledNo;
    // x, width, step of each blit in order; every blit spans y 0..47.
    std::vector<std::tuple<int, int, Step>> steps;
};

class LedRowsBlits : public LedRowsTest, public ::testing::WithParamInterface<OperationCase> { };

TEST_P(LedRowsBlits, MakesExactlyTheBlitsOfTheOperation)
{
    const OperationCase& c = GetParam();
    // Starting from a lit row gives the steps meaning: a blank that erased nothing would be
    // classified as a tint, and a glyph ANDed in instead of copied would not come out white.
    LightEverything(c.ledNo);
    c.draw(rows);
    std::vector<Blit> want;
    for (const auto& [x, width, step] : c.steps)
        want.push_back({c.ledNo, {x, 0, width, 48}, step});
    // Vector equality checks number and order as well, so an extra, missing or swapped blit fails.
    EXPECT_EQ(observer.blits, want);
}

// Short names keep the table readable. A digit is copied and tinted before the next one starts, so
// 7 at 352 gives copy and tint at 352 for the leading 0, then both at 384. A month is copied once,
// 96 wide, and tinted in three pieces of 32. The two separators are both copied before either is
// tinted. Values outside the range of a digit or month blank the field cell by cell.
constexpr Step C = Step::GlyphCopy;
constexpr Step T = Step::Tint;
constexpr Step B = Step::Blank;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Operations, LedRowsBlits,
    ::testing::Values(
        OperationCase{"OneDigit", [](LedRows& r) { r.Disp1Digit(0, 144, 5); }, 0,
                      {{144, 32, C}, {144, 32, T}}},
        OperationCase{"OneDigitBlank", [](LedRows& r) { r.Disp1Digit(1, 144, -1); }, 1,
                      {{144, 32, B}}},
        OperationCase{"OneDigitTen", [](LedRows& r) { r.Disp1Digit(1, 288, 10); }, 1,
                      {{288, 32, B}}},
        OperationCase{"OneDigitMinusSeven", [](LedRows& r) { r.Disp1Digit(2, 544, -7); }, 2,
                      {{544, 32, B}}},
        OperationCase{"TwoDigits", [](LedRows& r) { r.Disp2Digit(1, 352, 7); }, 1,
                      {{352, 32, C}, {352, 32, T}, {384, 32, C}, {384, 32, T}}},
        OperationCase{"TwoDigitsBlank", [](LedRows& r) { r.Disp2Digit(0, 512, -1); }, 0,
                      {{512, 32, B}, {544, 32, B}}},
        OperationCase{"FourDigits", [](LedRows& r) { r.Disp4Digit(2, 192, 1996); }, 2,
                      {{192, 32, C}, {192, 32, T}, {224, 32, C}, {224, 32, T},
                       {256, 32, C}, {256, 32, T}, {288, 32, C}, {288, 32, T}}},
        OperationCase{"FourDigitsBlank", [](LedRows& r) { r.Disp4Digit(0, 192, -1); }, 0,
                      {{192, 32, B}, {224, 32, B}, {256, 32, B}, {288, 32, B}}},
        OperationCase{"Month", [](LedRows& r) { r.DispMonth_(0, 0, 7); }, 0,
                      {{0, 96, C}, {0, 32, T}, {32, 32, T}, {64, 32, T}}},
        OperationCase{"MonthBlank", [](LedRows& r) { r.DispMonth_(1, 0, -1); }, 1,
                      {{0, 32, B}, {32, 32, B}, {64, 32, B}}},
        OperationCase{"MonthZero", [](LedRows& r) { r.DispMonth_(0, 0, 0); }, 0,
                      {{0, 32, B}, {32, 32, B}, {64, 32, B}}},
        OperationCase{"MonthThirteen", [](LedRows& r) { r.DispMonth_(2, 0, 13); }, 2,
                      {{0, 32, B}, {32, 32, B}, {64, 32, B}}},
        OperationCase{"MonthNinety", [](LedRows& r) { r.DispMonth_(1, 0, 90); }, 1,
                      {{0, 32, B}, {32, 32, B}, {64, 32, B}}},
        OperationCase{"MonthLargest", [](LedRows& r) { r.DispMonth_(1, 0, 32767); }, 1,
                      {{0, 32, B}, {32, 32, B}, {64, 32, B}}},
        OperationCase{"MonthSmallest", [](LedRows& r) { r.DispMonth_(1, 0, -32768); }, 1,
                      {{0, 32, B}, {32, 32, B}, {64, 32, B}}},
        OperationCase{"Hyphens", [](LedRows& r) { r.DispHyphen(2); }, 2,
                      {{96, 16, C}, {176, 16, C}, {96, 16, T}, {176, 16, T}}},
        OperationCase{"ColonsLit", [](LedRows& r) { r.DispColon(0, true); }, 0,
                      {{416, 16, C}, {496, 16, C}, {416, 16, T}, {496, 16, T}}},
        OperationCase{"ColonsDark", [](LedRows& r) { r.DispColon(2, false); }, 2,
                      {{416, 16, B}, {496, 16, B}}}),
    [](const auto& info) { return info.param.name; });
// clang-format on

TEST_F(LedRowsTest, UnknownRowIsIgnored)
{
    // The values just below and just above the valid rows 0 to 2, and the largest 16-bit number.
    for (int ledNo : {-1, 3, 32767}) {
        const auto n = static_cast<std::int16_t>(ledNo);
        rows.Disp1Digit(n, 112, 8);
        rows.Disp2Digit(n, 112, 88);
        rows.Disp4Digit(n, 192, 8888);
        rows.DispMonth_(n, 0, 8);
        rows.DispColon(n, true);
        rows.DispHyphen(n);
        rows.Clear(n);
    }
    // Nothing was lit beforehand, so both lists must still be empty, and the black rows checked
    // below show that no call strayed onto a valid row.
    EXPECT_TRUE(observer.blits.empty());
    EXPECT_TRUE(observer.clears.empty());
    for (int ledNo = 0; ledNo < 3; ++ledNo)
        EXPECT_TRUE(IsBlack(ledNo, 0, 576));
}

// --- What the operations leave on the row -------------------------------

struct NumberCase {
    std::string name;
    int cells;  // 2 or 4
    std::int16_t n;
    // Needs one entry for each cell, since the test indexes it from 0 to cells - 1.
    std::vector<int> digits;  // -1 for a blank cell
};

class LedRowsNumbers : public LedRowsTest, public ::testing::WithParamInterface<NumberCase> { };

TEST_P(LedRowsNumbers, ShowsTheDigitsOnEveryRowInItsColour)
{
    const NumberCase& c = GetParam();
    // Either position starts a field made of whole 32-pixel cells, which LightEverything fills
    // with eights.
    const int pos = c.cells == 2 ? 432 : 192;
    for (int ledNo = 0; ledNo < 3; ++ledNo) {
        LightEverything(ledNo);
        if (c.cells == 2)
            rows.Disp2Digit(ledNo, pos, c.n);
        else
            rows.Disp4Digit(ledNo, pos, c.n);
        // Cells run from the most significant digit. For 123 in two cells, the cell at 432 must
        // match sheet column 64 (digit 2) and the one at 464 column 96 (digit 3); the hundreds are
        // dropped.
        for (int i = 0; i < c.cells; ++i) {
            const int x = pos + 32 * i;
            if (c.digits[i] < 0)
                EXPECT_TRUE(IsBlack(ledNo, x, 32)) << "row " << ledNo << " cell " << i;
            else
                EXPECT_TRUE(ShowsGlyph(ledNo, x, 32, sheets.picNumber, 32 * c.digits[i], 0))
                    << "row " << ledNo << " cell " << i;
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Values, LedRowsNumbers,
    ::testing::Values(NumberCase{"Seven", 2, 7, {0, 7}}, NumberCase{"Zero", 2, 0, {0, 0}},
                      NumberCase{"NinetyNine", 2, 99, {9, 9}},
                      NumberCase{"KeepsLastTwo", 2, 123, {2, 3}},
                      NumberCase{"TwoBlank", 2, -1, {-1, -1}},
                      NumberCase{"Year1996", 4, 1996, {1, 9, 9, 6}},
                      NumberCase{"Year0042", 4, 42, {0, 0, 4, 2}},
                      NumberCase{"KeepsLastFour", 4, 32767, {2, 7, 6, 7}},
                      NumberCase{"FourBlank", 4, -1, {-1, -1, -1, -1}}),
    [](const auto& info) { return info.param.name; });
// clang-format on

TEST_F(LedRowsTest, MonthFieldCopiesItsCellOfTheMonthSheet)
{
    // Months are drawn over one another without a blank between them, so each copy must fully
    // replace the last. Month 4, for example, is expected from source row 144.
    for (int month = 1; month <= 12; ++month) {
        rows.DispMonth_(1, 0, static_cast<std::int16_t>(month));
        EXPECT_TRUE(ShowsGlyph(1, 0, 96, sheets.picMonth, 0, 48 * (month - 1)))
            << "month " << month;
    }
    // December is the last cell, source rows 528 to 575.
    rows.DispMonth_(0, 0, 12);
    EXPECT_TRUE(ShowsGlyph(0, 0, 96, sheets.picMonth, 0, 528));
    // December is still lit at this point, so a black field shows that month 0 really erases it.
    rows.DispMonth_(0, 0, 0);
    EXPECT_TRUE(IsBlack(0, 0, 96));
}

TEST_F(LedRowsTest, SeparatorsShowInTheRowColourAndColonsGoDark)
{
    rows.DispHyphen(2);
    EXPECT_TRUE(ShowsGlyph(2, 96, 16, sheets.picHyphen, 0, 0));
    EXPECT_TRUE(ShowsGlyph(2, 176, 16, sheets.picHyphen, 0, 0));

    // Lit first, so that the dark colons must come from erasing and not from a row that was never
    // drawn.
    rows.DispColon(2, true);
    rows.DispColon(2, false);
    EXPECT_TRUE(IsBlack(2, 416, 16));
    EXPECT_TRUE(IsBlack(2, 496, 16));
    // Lighting again after the dark state checks that blanking does not prevent a later draw, as a
    // blinking colon needs.
    rows.DispColon(2, true);
    EXPECT_TRUE(ShowsGlyph(2, 416, 16, sheets.picColon, 0, 0));
    EXPECT_TRUE(ShowsGlyph(2, 496, 16, sheets.picColon, 0, 0));
}

TEST_F(LedRowsTest, DrawingOrTintingAgainChangesNothing)
{
    LightEverything(1);
    const Surface before = rows.picDate(1);
    LightEverything(1);
    // A copy, so the extra tint leaves the row itself untouched and both can be compared with the
    // first drawing.
    Surface retinted = rows.picDate(1);
    // The mask is one cell wide: tint the whole row cell by cell.
    for (int x = 0; x < 576; x += 32)
        BitBlt(retinted, x, 0, 32, 48, sheets.picColor[2], 0, 0, SRCAND);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 576; ++x) {
            // ASSERT stops at the first difference; EXPECT could report up to 27,648 pixels.
            ASSERT_EQ(rows.picDate(1).pixel(x, y), before.pixel(x, y)) << x << ", " << y;
            ASSERT_EQ(retinted.pixel(x, y), before.pixel(x, y)) << x << ", " << y;
        }
}

TEST_F(LedRowsTest, NothingEverTouchesTheGap)
{
    for (int ledNo = 0; ledNo < 3; ++ledNo) {
        // One pass blanks every field with -1 and the next lights it with eights; the wider fields
        // derive their values from n.
        for (std::int16_t n : {std::int16_t{-1}, std::int16_t{8}}) {
            rows.DispMonth_(ledNo, 0, n == 8 ? 8 : -1);
            rows.DispHyphen(ledNo);
            rows.Disp2Digit(ledNo, 112, n == 8 ? 88 : -1);
            rows.Disp4Digit(ledNo, 192, n == 8 ? 8888 : -1);
            for (int pos : {112, 144, 192, 224, 256, 288, 352, 384, 432, 464, 512, 544})
                rows.Disp1Digit(ledNo, pos, n);
            for (int pos : {352, 432, 512})
                rows.Disp2Digit(ledNo, pos, n == 8 ? 88 : -1);
            rows.DispColon(ledNo, n == 8);
        }
    }
    // Rectangles are half-open, so the last year cell, 288 + 32 = 320, may touch the gap and the
    // next field may begin at 352. The list holds both passes, which also catches a blank that
    // writes black over the gap.
    for (const Blit& b : observer.blits)
        EXPECT_TRUE(b.area.x + b.area.w <= 320 || b.area.x >= 352) << b;
    // Checks the pixels too, which would show lit ones written without a matching notification.
    for (int ledNo = 0; ledNo < 3; ++ledNo)
        EXPECT_TRUE(IsBlack(ledNo, 320, 32));
}

TEST_F(LedRowsTest, ClearBlackensTheRowAndSaysSo)
{
    // Two rows are lit so that clearing one can be seen to spare the other.
    LightEverything(1);
    LightEverything(2);
    rows.Clear(1);
    EXPECT_EQ(observer.clears, std::vector<int>{1});
    EXPECT_TRUE(IsBlack(1, 0, 576));
    // Row 2 still shows its 8, found at sheet column 8 * 32 = 256.
    EXPECT_TRUE(ShowsGlyph(2, 112, 32, sheets.picNumber, 256, 0));
}

TEST_F(LedRowsTest, FieldNearTheRowEndIsClippedNotOverrun)
{
    // The first cell would span 560 to 592 and is cut to 16 pixels at the row end of 576; the
    // second would start at 592.
    rows.Disp2Digit(0, 560, 88);
    for (const Blit& b : observer.blits)
        EXPECT_LE(b.area.x + b.area.w, 576) << b;
    // The two are the copy and the tint of the first cell. A blit clipped to nothing must not be
    // reported.
    EXPECT_EQ(observer.blits.size(), 2u);  // the second cell lies wholly outside
}

}  // namespace
}  // namespace velmora
