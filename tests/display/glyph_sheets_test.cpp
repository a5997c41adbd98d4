// The glyph sheets drawn at start-up: two colours only, every glyph exactly
// the union of its segments, margins kept, and the masks solid.

#include "display/glyphs/glyph_sheets.h"
#include "display/glyphs/segment_tables.h"
#include "tests/support/stroke_widths.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace velmora {
namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// The lettering as read on the display, each letter spelled in segments.
// Kept apart from the program's month table so a letter drawn differently
// in two months shows up.
// clang-format off
const std::map<char, std::string_view> kAlphabet = {
    {'A', "abcefg"}, {'b', "cdefg"}, {'C', "adef"},  {'d', "bcdeg"}, {'E', "adefg"},
    {'F', "aefg"},   {'G', "acdef"}, {'J', "bcd"},   {'L', "def"},   {'n', "ceg"},
    {'o', "cdeg"},   {'P', "abefg"}, {'r', "eg"},    {'S', "acdfg"}, {'t', "defg"},
    {'U', "bcdef"},  {'v', "cde"},   {'Y', "bcdfg"}, {'M', "bcefm"}};

constexpr std::string_view kMonthNames[] = {"JAn", "FEb", "MAr", "APr", "MAY", "JUn",
                                            "JUL", "AUG", "SEP", "oCt", "nov", "dEC"};

// The ten digits as they should read, drawn here by hand rather than taken
// from the program's stroke table, so that a digit built from the wrong
// strokes is caught. 6 keeps its top bar, 7 its upper-left side, 9 its foot.
constexpr std::string_view kDigitArt[3] = {
    " _       _   _       _   _   _   _   _  ",
    "| |   |  _|  _| |_| |_  |_  | | |_| |_| ",
    "|_|   | |_   _|   |  _| |_|   | |_|  _| ",
};
// clang-format on

// The segments a digit of the art lights: a on top, b and c on the right,
// d at the foot, e and f on the left, g in the middle.
std::string DigitSegments(int digit)
{
    const auto at
        = [digit](int row, int column) { return kDigitArt[row][4 * digit + column] != ' '; };
    std::string segments;
    const std::pair<char, bool> lit[] = {{'a', at(0, 1)}, {'b', at(1, 2)}, {'c', at(2, 2)},
        {'d', at(2, 1)}, {'e', at(2, 0)}, {'f', at(1, 0)}, {'g', at(1, 1)}};
    for (const auto& [segment, on] : lit)
        if (on)
            segments += segment;
    return segments;
}

// One pixel well inside each segment, read off the cell by eye.
struct Probe {
    char segment;
    int x, y;
};
constexpr Probe kSegmentProbes[] = {{'a', 17, 5}, {'b', 27, 10}, {'c', 24, 33}, {'d', 12, 42},
    {'e', 4, 33}, {'f', 7, 10}, {'g', 15, 23}};

// The expected 32 x 48 cell: white exactly on the listed strokes.
Surface ExpectedCell(std::string_view strokes)
{
    Surface cell(32, 48);
    for (char stroke : strokes)
        for (const glyphs::PixelRun& run : glyphs::StrokeRuns(stroke))
            for (int y = run.top; y <= run.bottom; ++y)
                for (int x = run.left; x <= run.right; ++x)
                    cell.setPixel(x, y, kWhite);
    return cell;
}

::testing::AssertionResult CellEquals(
    const Surface& sheet, int cellX, int cellY, const Surface& expected)
{
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (!(sheet.pixel(cellX + x, cellY + y) == expected.pixel(x, y)))
                return ::testing::AssertionFailure() << "cell pixel (" << x << ", " << y << ")";
    return ::testing::AssertionSuccess();
}

int WhiteCount(const Surface& s, int left, int top, int width, int height)
{
    int count = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            count += s.pixel(x, y) == kWhite;
    return count;
}

// Rows of the box [left, left + width) x [top, top + height) holding white.
std::pair<int, int> InkRows(const Surface& s, int left, int top, int width, int height)
{
    int first = height, last = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = left; x < left + width; ++x) {
            if (s.pixel(x, top + y) == kWhite) {
                first = std::min(first, y);
                last = std::max(last, y);
            }
        }
    }
    return {first, last};
}

class GlyphSheetsTest : public ::testing::Test {
protected:
    const GlyphSheets sheets = MakeGlyphSheets();
};

TEST_F(GlyphSheetsTest, SheetsHaveTheirSizes)
{
    EXPECT_EQ(sheets.picNumber.width(), 320);
    EXPECT_EQ(sheets.picNumber.height(), 48);
    EXPECT_EQ(sheets.picMonth.width(), 96);
    EXPECT_EQ(sheets.picMonth.height(), 576);
    for (const Surface* s : {&sheets.picHyphen, &sheets.picColon}) {
        EXPECT_EQ(s->width(), 16);
        EXPECT_EQ(s->height(), 48);
    }
}

TEST_F(GlyphSheetsTest, EverySheetPixelIsPureWhiteOrBlack)
{
    for (const Surface* s :
        {&sheets.picNumber, &sheets.picMonth, &sheets.picHyphen, &sheets.picColon})
        for (int y = 0; y < s->height(); ++y)
            for (int x = 0; x < s->width(); ++x)
                ASSERT_TRUE(s->pixel(x, y) == kWhite || s->pixel(x, y) == kBlack)
                    << "(" << x << ", " << y << ")";
}

TEST_F(GlyphSheetsTest, DigitEightIsAllSevenSegments)
{
    EXPECT_EQ(WhiteCount(sheets.picNumber, 256, 0, 32, 48), 371);
    // Spot checks of the slant: the top bar reaches furthest right, the
    // bottom bar furthest left.
    EXPECT_EQ(sheets.picNumber.pixel(256 + 29, 4), kWhite);
    EXPECT_EQ(sheets.picNumber.pixel(256 + 3, 43), kWhite);
    EXPECT_EQ(sheets.picNumber.pixel(256 + 28, 4), kBlack);
}

TEST_F(GlyphSheetsTest, EachDigitIsExactlyItsSegments)
{
    for (int digit = 0; digit < 10; ++digit)
        EXPECT_TRUE(CellEquals(sheets.picNumber, 32 * digit, 0, ExpectedCell(DigitSegments(digit))))
            << "digit " << digit;
}

TEST_F(GlyphSheetsTest, EachDigitLightsTheSegmentsOfItsPicture)
{
    for (int digit = 0; digit < 10; ++digit) {
        const std::string segments = DigitSegments(digit);
        for (const Probe& probe : kSegmentProbes) {
            const bool lit = segments.find(probe.segment) != std::string::npos;
            EXPECT_EQ(sheets.picNumber.pixel(32 * digit + probe.x, probe.y), lit ? kWhite : kBlack)
                << "digit " << digit << " segment " << probe.segment;
        }
    }
}

TEST_F(GlyphSheetsTest, EachMonthLetterIsExactlyItsSegments)
{
    for (int month = 1; month <= 12; ++month) {
        for (int letter = 0; letter < 3; ++letter) {
            const char name = kMonthNames[month - 1][letter];
            if (name == 'M')
                continue;
            EXPECT_TRUE(CellEquals(
                sheets.picMonth, 32 * letter, 48 * (month - 1), ExpectedCell(kAlphabet.at(name))))
                << "month " << month << " letter " << name;
        }
    }
}

TEST_F(GlyphSheetsTest, LetterMIsTheFourSidesAndAVMeetingOnTheCentreLine)
{
    for (int monthTop : {48 * 2, 48 * 4}) {
        const Surface sides = ExpectedCell("bcef");
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 32; ++x) {
                if (sides.pixel(x, y) == kWhite) {
                    ASSERT_EQ(sheets.picMonth.pixel(x, monthTop + y), kWhite) << x << ", " << y;
                }
            }
        }
        // The V: its point covers the centre columns in rows 15-17, and
        // nothing lies between its arms just below the top.
        for (int y = 15; y <= 17; ++y)
            EXPECT_EQ(sheets.picMonth.pixel(16, monthTop + y), kWhite) << "row " << y;
        EXPECT_EQ(sheets.picMonth.pixel(16, monthTop + 10), kBlack);
        EXPECT_EQ(sheets.picMonth.pixel(16, monthTop + 18), kBlack);
        EXPECT_EQ(
            WhiteCount(sheets.picMonth, 0, monthTop, 32, 48), WhiteCount(sides, 0, 0, 32, 48) + 58);
    }
}

TEST_F(GlyphSheetsTest, NovemberIsLowAndEveryOtherMonthReachesRowFour)
{
    for (int month = 1; month <= 12; ++month) {
        const auto [first, last] = InkRows(sheets.picMonth, 0, 48 * (month - 1), 96, 48);
        if (month == 11) {
            EXPECT_EQ(first, 22);
            EXPECT_EQ(last, 43);
            continue;
        }
        EXPECT_EQ(first, 4) << "month " << month;
    }
}

TEST_F(GlyphSheetsTest, GlyphsKeepTheirCellMargins)
{
    // Digit and letter cells: all ink lies within x 2..29 and y 4..43.
    for (int cell = 0; cell < 10; ++cell)
        EXPECT_EQ(WhiteCount(sheets.picNumber, 32 * cell, 0, 32, 48),
            WhiteCount(sheets.picNumber, 32 * cell + 2, 4, 28, 40))
            << "digit " << cell;
    for (int month = 0; month < 12; ++month)
        for (int letter = 0; letter < 3; ++letter)
            EXPECT_EQ(WhiteCount(sheets.picMonth, 32 * letter, 48 * month, 32, 48),
                WhiteCount(sheets.picMonth, 32 * letter + 2, 48 * month + 4, 28, 40))
                << "month " << month + 1 << " letter " << letter;
}

TEST_F(GlyphSheetsTest, HyphenLiesLevelWithTheMiddleBars)
{
    EXPECT_EQ(InkRows(sheets.picHyphen, 0, 0, 16, 48), std::make_pair(22, 24));
    EXPECT_EQ(WhiteCount(sheets.picHyphen, 0, 0, 16, 48), 11 + 12 + 11);
}

TEST_F(GlyphSheetsTest, ColonDotsAreCentredOnTheUpperAndLowerHalves)
{
    EXPECT_EQ(InkRows(sheets.picColon, 0, 0, 16, 24), std::make_pair(10, 14));
    EXPECT_EQ(InkRows(sheets.picColon, 0, 24, 16, 24), std::make_pair(34 - 24, 38 - 24));
    EXPECT_EQ(WhiteCount(sheets.picColon, 0, 0, 16, 24), 21);
    EXPECT_EQ(WhiteCount(sheets.picColon, 0, 24, 16, 24), 21);
    // The lower dot sits three pixels further left.
    EXPECT_EQ(sheets.picColon.pixel(9, 12), kWhite);
    EXPECT_EQ(sheets.picColon.pixel(6, 36), kWhite);
    EXPECT_EQ(sheets.picColon.pixel(11, 12), kWhite);
    EXPECT_EQ(sheets.picColon.pixel(9, 36), kBlack);
}

TEST_F(GlyphSheetsTest, MasksAreSolidColours)
{
    const Rgb colours[] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 255}, {0, 255, 0}};
    for (int i = 0; i < 4; ++i) {
        const Surface& mask = sheets.picColor[i];
        ASSERT_EQ(mask.width(), 32);
        ASSERT_EQ(mask.height(), 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(mask.pixel(x, y), colours[i]) << "mask " << i;
    }
}

TEST_F(GlyphSheetsTest, DrawingAgainGivesTheSamePixels)
{
    const GlyphSheets again = MakeGlyphSheets();
    EXPECT_TRUE(CellEquals(again.picMonth, 0, 0, sheets.picMonth));
    EXPECT_TRUE(CellEquals(again.picNumber, 0, 0, sheets.picNumber));
}

// The sheets drawn at a screen's size: 16 pixels become `unit`, and every
// stroke, wherever it lies in its cell, is the same whole number of pixels
// thick, three source pixels rounded to the screen.
class ScaledGlyphSheets : public ::testing::TestWithParam<int> { };

TEST_P(ScaledGlyphSheets, EveryStrokeHasOneThicknessInTwoColours)
{
    const int unit = GetParam();
    const GlyphSheets scaled = MakeGlyphSheets(unit);
    const double scale = unit / 16.0;
    const int thick = (3 * unit + 8) / 16;
    EXPECT_EQ(scaled.picNumber.width(), 20 * unit);
    EXPECT_EQ(scaled.picMonth.height(), 36 * unit);
    EXPECT_EQ(scaled.picColon.width(), unit);
    EXPECT_EQ(scaled.picColor[2].pixel(2 * unit - 1, 3 * unit - 1), (Rgb{0, 255, 255}));
    for (const Surface* s :
        {&scaled.picNumber, &scaled.picMonth, &scaled.picHyphen, &scaled.picColon})
        for (int y = 0; y < s->height(); ++y)
            for (int x = 0; x < s->width(); ++x)
                ASSERT_TRUE(s->pixel(x, y) == kWhite || s->pixel(x, y) == kBlack);

    const auto lit = [&](int x, int y) { return scaled.picNumber.pixel(x, y) == kWhite; };
    for (const test::StrokeWidth& w : test::StrokeWidthsOfEight(lit, 8 * 2 * unit, 0, scale))
        EXPECT_EQ(w.width, thick) << w;
    // The hyphen is a bar like g; the colon's two dots are alike.
    const auto hyphen = [&](int x, int y) { return scaled.picHyphen.pixel(x, y) == kWhite; };
    int hyphenRows = 0;
    for (int y = 0; y < 3 * unit; ++y)
        hyphenRows += hyphen(unit / 2, y);
    EXPECT_EQ(hyphenRows, thick);
    EXPECT_EQ(WhiteCount(scaled.picColon, 0, 0, unit, 3 * unit / 2),
        WhiteCount(scaled.picColon, 0, 3 * unit / 2, unit, 3 * unit / 2));
    // Nothing of a glyph spills into the next cell.
    EXPECT_EQ(WhiteCount(scaled.picNumber, 0, 0, 2 * unit, 3 * unit),
        WhiteCount(scaled.picNumber, 1, 1, 2 * unit - 2, 3 * unit - 2));
}

TEST_P(ScaledGlyphSheets, EachDigitLightsTheSegmentsOfItsPicture)
{
    const int unit = GetParam();
    const GlyphSheets scaled = MakeGlyphSheets(unit);
    const auto device = [unit](double source) { return static_cast<int>(source * unit / 16); };
    for (int digit = 0; digit < 10; ++digit) {
        const std::string segments = DigitSegments(digit);
        for (const Probe& probe : kSegmentProbes) {
            const bool lit = segments.find(probe.segment) != std::string::npos;
            EXPECT_EQ(
                scaled.picNumber.pixel(device(32 * digit + probe.x + 0.5), device(probe.y + 0.5)),
                lit ? kWhite : kBlack)
                << "digit " << digit << " segment " << probe.segment;
        }
    }
}

// 100 %, 125 %, 150 %, 175 % and 200 %.
INSTANTIATE_TEST_SUITE_P(Units, ScaledGlyphSheets, ::testing::Values(16, 20, 24, 28, 32),
    [](const auto& info) { return "Unit" + std::to_string(info.param); });

}  // namespace
}  // namespace velmora
