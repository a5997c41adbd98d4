#include "display/glyphs/glyph_sheets.h"

#include "display/glyphs/segment_tables.h"

#include <span>
#include <string_view>

namespace velmora {

namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kCyan{0, 255, 255};
constexpr Rgb kGreen{0, 255, 0};

// Paints the runs white into the cell whose top-left corner is (cellX, cellY).
void PaintRuns(Surface& sheet, int cellX, int cellY, std::span<const glyphs::PixelRun> runs)
{
    for (const glyphs::PixelRun& run : runs) {
        for (int y = run.top; y <= run.bottom; ++y) {
            for (int x = run.left; x <= run.right; ++x)
                sheet.setPixel(cellX + x, cellY + y, kWhite);
        }
    }
}

void PaintStrokes(Surface& sheet, int cellX, int cellY, std::string_view strokes)
{
    for (char stroke : strokes)
        PaintRuns(sheet, cellX, cellY, glyphs::StrokeRuns(stroke));
}

}  // namespace

GlyphSheets MakeGlyphSheets()
{
    // Every surface starts black, so only the white strokes are painted.
    GlyphSheets sheets;

    for (int digit = 0; digit < static_cast<int>(glyphs::kDigitStrokes.size()); ++digit)
        PaintStrokes(sheets.picNumber, glyphs::kCellWidth * digit, 0, glyphs::kDigitStrokes[digit]);

    for (int month = 0; month < static_cast<int>(glyphs::kMonthStrokes.size()); ++month) {
        for (int letter = 0; letter < glyphs::kLettersPerMonth; ++letter) {
            PaintStrokes(sheets.picMonth, glyphs::kCellWidth * letter, glyphs::kCellHeight * month,
                glyphs::kMonthStrokes[month][letter]);
        }
    }

    PaintRuns(sheets.picHyphen, 0, 0, glyphs::kHyphen);
    PaintRuns(sheets.picColon, 0, 0, glyphs::kColon);

    sheets.picColor[0].fill(kBlack);
    sheets.picColor[1].fill(kRed);
    sheets.picColor[2].fill(kCyan);
    sheets.picColor[3].fill(kGreen);
    return sheets;
}

}  // namespace velmora
