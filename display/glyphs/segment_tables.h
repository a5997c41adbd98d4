#pragma once
// The strokes of the LED lettering as pixel runs inside a glyph cell: the
// seven italic segments a..g, the V of the letter M, the hyphen and the
// colon, and which strokes make each digit and each month's three letters.
// This is data only; `MakeGlyphSheets` turns it into pictures.

#include <array>
#include <span>
#include <string_view>

namespace velmora::glyphs {

// Rows top..bottom and columns left..right, all inclusive, in cell pixels.
struct PixelRun {
    int top, bottom, left, right;
};

// clang-format off
inline constexpr int kCellWidth = 32;
inline constexpr int kCellHeight = 48;
inline constexpr int kSeparatorWidth = 16;
inline constexpr int kLettersPerMonth = 3;

// Segments: a top, b upper right, c lower right, d bottom, e lower left,
// f upper left, g middle. Three pixels thick with mitred ends, leaning
// right by about one pixel per eight rows.
inline constexpr PixelRun kSegmentA[] = {{4, 4, 8, 27}, {5, 5, 9, 26}, {6, 6, 10, 25}};
inline constexpr PixelRun kSegmentB[] = {{4, 4, 29, 29},   {5, 5, 28, 29},   {6, 6, 27, 29},
                                         {7, 14, 26, 28},  {15, 21, 25, 27}, {22, 22, 25, 26}};
inline constexpr PixelRun kSegmentC[] = {{24, 24, 25, 26}, {25, 29, 24, 26}, {30, 37, 23, 25},
                                         {38, 40, 22, 24}, {41, 41, 23, 24}, {42, 42, 24, 24}};
inline constexpr PixelRun kSegmentD[] = {{41, 41, 5, 21}, {42, 42, 4, 22}, {43, 43, 3, 23}};
inline constexpr PixelRun kSegmentE[] = {{24, 24, 5, 5},  {25, 29, 4, 6}, {30, 37, 3, 5},
                                         {38, 40, 2, 4},  {41, 41, 2, 3}, {42, 42, 2, 2}};
inline constexpr PixelRun kSegmentF[] = {{5, 5, 7, 7},   {6, 6, 7, 8},   {7, 14, 6, 8},
                                         {15, 21, 5, 7}, {22, 22, 5, 6}, {23, 23, 5, 5}};
inline constexpr PixelRun kSegmentG[] = {{22, 22, 8, 23}, {23, 23, 7, 24}, {24, 24, 7, 23}};

// The two diagonals of the letter M, four pixels wide, meeting on the
// cell's centre line in rows 15 to 17.
inline constexpr PixelRun kLetterMDiagonals[] = {
    {8, 8, 10, 10},   {9, 9, 10, 11},   {9, 9, 24, 24},   {10, 10, 10, 12},
    {10, 10, 23, 24}, {11, 11, 10, 13}, {11, 11, 22, 24}, {12, 12, 11, 14},
    {12, 12, 21, 24}, {13, 13, 12, 15}, {13, 13, 20, 23}, {14, 14, 13, 16},
    {14, 14, 19, 22}, {15, 15, 14, 21}, {16, 16, 15, 20}, {17, 17, 16, 19}};

// Separator cells (16 x 48): the hyphen level with segment g, the colon's
// dots level with the middles of the digits' upper and lower halves.
inline constexpr PixelRun kHyphen[] = {{22, 22, 3, 13}, {23, 23, 2, 13}, {24, 24, 2, 12}};
inline constexpr PixelRun kColon[] = {{10, 10, 8, 10}, {11, 13, 7, 11}, {14, 14, 8, 10},
                                      {34, 34, 5, 7},  {35, 37, 4, 8},  {38, 38, 5, 7}};

// The runs of one stroke named by a letter 'a'..'g', or 'm' for the V of
// the letter M; any other name has no pixels.
constexpr std::span<const PixelRun> StrokeRuns(char stroke)
{
    switch (stroke) {
    case 'a': return kSegmentA;
    case 'b': return kSegmentB;
    case 'c': return kSegmentC;
    case 'd': return kSegmentD;
    case 'e': return kSegmentE;
    case 'f': return kSegmentF;
    case 'g': return kSegmentG;
    case 'm': return kLetterMDiagonals;
    default: return {};
    }
}

// Strokes of the digits 0..9; 6 keeps its top bar, 7 its upper-left
// segment and 9 its bottom bar.
inline constexpr std::array<std::string_view, 10> kDigitStrokes = {
    "abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abcf", "abcdefg", "abcdfg"};

// Strokes of the three letters of each month, January first, in the mixed
// case that seven segments allow. "bcefm" is the letter M.
inline constexpr std::array<std::array<std::string_view, kLettersPerMonth>, 12> kMonthStrokes = {{
    {"bcd", "abcefg", "ceg"},      // J A n
    {"aefg", "adefg", "cdefg"},    // F E b
    {"bcefm", "abcefg", "eg"},     // M A r
    {"abcefg", "abefg", "eg"},     // A P r
    {"bcefm", "abcefg", "bcdfg"},  // M A Y
    {"bcd", "bcdef", "ceg"},       // J U n
    {"bcd", "bcdef", "def"},       // J U L
    {"abcefg", "bcdef", "acdef"},  // A U G
    {"acdfg", "adefg", "abefg"},   // S E P
    {"cdeg", "adef", "defg"},      // o C t
    {"ceg", "cdeg", "cde"},        // n o v, the v a low cup
    {"bcdeg", "adefg", "adef"},    // d E C
}};
// clang-format on

}  // namespace velmora::glyphs
