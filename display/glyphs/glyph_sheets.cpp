#include "display/glyphs/glyph_sheets.h"

#include "display/glyphs/segment_tables.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

namespace velmora {

namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kCyan{0, 255, 255};
constexpr Rgb kGreen{0, 255, 0};

// Which way a stroke's thickness runs: across its rows (a bar), across its
// columns (an upright or a slanting side), or both (a dot).
enum class Thickness { AcrossRows, AcrossColumns, Both };

constexpr int FloorDiv(long long a, long long b)
{
    const long long q = a / b;
    return static_cast<int>((a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q);
}

// Where the edges of source pixels along one axis fall among device
// pixels, to the nearest edge, worked out in whole numbers so that equal
// spans always round alike. Plain scaling moves every edge by unit / 16;
// keeping a thickness scales about the stroke's middle by the factor that
// makes its `thickness` pixels a whole number of device pixels, the same
// number wherever the stroke lies.
class EdgeMap {
public:
    static EdgeMap Scaled(int unit) { return EdgeMap(unit, 0, unit, 1); }

    // For a stroke whose extent along the axis is [low, high).
    static EdgeMap Keeping(int unit, int low, int high, int thickness)
    {
        const int kUnit = GlyphSheets::kUnit;
        const int wanted = std::max(1, (thickness * unit + kUnit / 2) / kUnit);
        return EdgeMap(unit, low + high, wanted * kUnit, thickness);
    }

    // middle * unit / 16 + (edge - middle) * step / (16 * per), rounded half up.
    int operator()(int edge) const
    {
        const long long numerator = static_cast<long long>(twiceMiddle_) * unit_ * per_
            + static_cast<long long>(2 * edge - twiceMiddle_) * step_;
        const long long denominator = 32LL * per_;
        return FloorDiv(2 * numerator + denominator, 2 * denominator);
    }

private:
    // `step` / 16 device pixels for every `per` source pixels, about twiceMiddle / 2.
    EdgeMap(int unit, int twiceMiddle, int step, int per)
        : unit_(unit)
        , twiceMiddle_(twiceMiddle)
        , step_(step)
        , per_(per)
    {
    }

    int unit_;
    int twiceMiddle_;
    int step_;
    int per_;
};

struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
};

Box Bounds(std::span<const glyphs::PixelRun> runs)
{
    Box box{runs.front().left, runs.front().top, runs.front().right + 1, runs.front().bottom + 1};
    for (const glyphs::PixelRun& run : runs) {
        box.left = std::min(box.left, run.left);
        box.top = std::min(box.top, run.top);
        box.right = std::max(box.right, run.right + 1);
        box.bottom = std::max(box.bottom, run.bottom + 1);
    }
    return box;
}

int Widest(std::span<const glyphs::PixelRun> runs)
{
    int widest = 0;
    for (const glyphs::PixelRun& run : runs)
        widest = std::max(widest, run.right - run.left + 1);
    return widest;
}

// One cell of a sheet at the sheet's unit: where it lies and how large it is.
struct Cell {
    Surface& sheet;
    int unit;
    int x, y;  // top-left corner, in source pixels
    int width, height;  // in source pixels
};

int ToDevice(int sourcePixels, int unit)
{
    return sourcePixels * unit / GlyphSheets::kUnit;
}

// Paints one stroke white into its cell, every run through the stroke's
// own edge maps and kept inside the cell.
void PaintStroke(const Cell& cell, std::span<const glyphs::PixelRun> runs, Thickness thickness)
{
    if (runs.empty())
        return;
    const Box box = Bounds(runs);
    const EdgeMap across = thickness == Thickness::AcrossRows
        ? EdgeMap::Scaled(cell.unit)
        : EdgeMap::Keeping(cell.unit, box.left, box.right, Widest(runs));
    const EdgeMap down = thickness == Thickness::AcrossColumns
        ? EdgeMap::Scaled(cell.unit)
        : EdgeMap::Keeping(cell.unit, box.top, box.bottom, box.bottom - box.top);
    const int originX = ToDevice(cell.x, cell.unit), originY = ToDevice(cell.y, cell.unit);
    const int cellWidth = ToDevice(cell.width, cell.unit);
    const int cellHeight = ToDevice(cell.height, cell.unit);
    for (const glyphs::PixelRun& run : runs) {
        const int left = std::max(across(run.left), 0);
        const int right = std::min(across(run.right + 1), cellWidth);
        const int top = std::max(down(run.top), 0);
        const int bottom = std::min(down(run.bottom + 1), cellHeight);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                cell.sheet.setPixel(originX + x, originY + y, kWhite);
    }
}

// The bars keep their thickness across their rows, the sides and the V of
// the M across their columns.
Thickness ThicknessOf(char stroke)
{
    switch (stroke) {
    case 'a':
    case 'd':
    case 'g':
        return Thickness::AcrossRows;
    default:
        return Thickness::AcrossColumns;
    }
}

void PaintStrokes(const Cell& cell, std::string_view strokes)
{
    for (char stroke : strokes)
        PaintStroke(cell, glyphs::StrokeRuns(stroke), ThicknessOf(stroke));
}

// Each group of runs on consecutive rows is one dot, kept round.
void PaintDots(const Cell& cell, std::span<const glyphs::PixelRun> runs)
{
    std::size_t first = 0;
    for (std::size_t k = 1; k <= runs.size(); ++k) {
        if (k < runs.size() && runs[k].top <= runs[k - 1].bottom + 1)
            continue;
        PaintStroke(cell, runs.subspan(first, k - first), Thickness::Both);
        first = k;
    }
}

}  // namespace

GlyphSheets::GlyphSheets(int unit)
    : picNumber(ToDevice(320, unit), ToDevice(48, unit))
    , picMonth(ToDevice(96, unit), ToDevice(576, unit))
    , picHyphen(ToDevice(16, unit), ToDevice(48, unit))
    , picColon(ToDevice(16, unit), ToDevice(48, unit))
    , picColor{Surface{ToDevice(32, unit), ToDevice(48, unit)},
          Surface{ToDevice(32, unit), ToDevice(48, unit)},
          Surface{ToDevice(32, unit), ToDevice(48, unit)},
          Surface{ToDevice(32, unit), ToDevice(48, unit)}}
{
}

const Surface& GlyphSheets::sheet(SheetId id) const
{
    switch (id) {
    case SheetId::Number:
        return picNumber;
    case SheetId::Month:
        return picMonth;
    case SheetId::Hyphen:
        return picHyphen;
    case SheetId::Colon:
        return picColon;
    case SheetId::Black:
        return picColor[0];
    case SheetId::Red:
        return picColor[1];
    case SheetId::Cyan:
        return picColor[2];
    case SheetId::Green:
        break;
    }
    return picColor[3];
}

GlyphSheets MakeGlyphSheets(int unit)
{
    // Every surface starts black, so only the white strokes are painted.
    GlyphSheets sheets(unit);
    const int width = glyphs::kCellWidth, height = glyphs::kCellHeight;

    for (int digit = 0; digit < static_cast<int>(glyphs::kDigitStrokes.size()); ++digit)
        PaintStrokes({sheets.picNumber, unit, width * digit, 0, width, height},
            glyphs::kDigitStrokes[digit]);

    for (int month = 0; month < static_cast<int>(glyphs::kMonthStrokes.size()); ++month) {
        for (int letter = 0; letter < glyphs::kLettersPerMonth; ++letter) {
            PaintStrokes({sheets.picMonth, unit, width * letter, height * month, width, height},
                glyphs::kMonthStrokes[month][letter]);
        }
    }

    const Cell hyphen{sheets.picHyphen, unit, 0, 0, glyphs::kSeparatorWidth, height};
    PaintStroke(hyphen, glyphs::kHyphen, Thickness::AcrossRows);
    PaintDots({sheets.picColon, unit, 0, 0, glyphs::kSeparatorWidth, height}, glyphs::kColon);

    sheets.picColor[0].fill(kBlack);
    sheets.picColor[1].fill(kRed);
    sheets.picColor[2].fill(kCyan);
    sheets.picColor[3].fill(kGreen);
    return sheets;
}

}  // namespace velmora
