// Reads the three LED rows back from a screenshot of the running program.
// Every lit pixel of a row is compared with the glyph sheets, so a row reads
// back exactly what was drawn: "APR-31-2001 10:20:30", with '.' for a dark
// digit and "..." for a dark month, and '?' for a cell that is no glyph.
// Usage: read_rows SCREENSHOT.png CLIENT_X CLIENT_Y

#include "core/date_fields.h"
#include "display/glyphs/glyph_sheets.h"

#include <QImage>

#include <cstdio>
#include <string>

namespace {

using velmora::GlyphSheets;
using velmora::Surface;

constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

bool lit(QRgb p)
{
    return qRed(p) > 64 || qGreen(p) > 64 || qBlue(p) > 64;
}

// Whether the w x h cell of the screenshot at (x, y) shows the sheet's
// glyph at (sx, sy); an empty sheet cell asks whether the cell is dark.
bool matches(const QImage& shot, int x, int y, int w, const Surface* sheet, int sx, int sy)
{
    for (int dy = 0; dy < 48; ++dy)
        for (int dx = 0; dx < w; ++dx) {
            const bool want = sheet && sheet->pixel(sx + dx, sy + dy).r != 0;
            if (lit(shot.pixel(x + dx, y + dy)) != want)
                return false;
        }
    return true;
}

char readDigit(const QImage& shot, int x, int y, const GlyphSheets& g)
{
    if (matches(shot, x, y, 32, nullptr, 0, 0))
        return '.';
    for (int d = 0; d <= 9; ++d)
        if (matches(shot, x, y, 32, &g.picNumber, 32 * d, 0))
            return static_cast<char>('0' + d);
    return '?';
}

std::string readMonth(const QImage& shot, int x, int y, const GlyphSheets& g)
{
    if (matches(shot, x, y, 96, nullptr, 0, 0))
        return "...";
    for (int m = 0; m < 12; ++m)
        if (matches(shot, x, y, 96, &g.picMonth, 0, 48 * m))
            return kMonths[m];
    return "???";
}

std::string readRow(const QImage& shot, int x, int y, const GlyphSheets& g)
{
    auto digits = [&](int pos, int count) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += readDigit(shot, x + pos + 32 * i, y, g);
        return s;
    };
    return readMonth(shot, x, y, g) + "-" + digits(112, 2) + "-" + digits(192, 4) + " "
        + digits(352, 2) + ":" + digits(432, 2) + ":" + digits(512, 2);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: read_rows SCREENSHOT.png CLIENT_X CLIENT_Y\n");
        return 2;
    }
    const QImage shot(QString::fromLocal8Bit(argv[1]));
    if (shot.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const GlyphSheets sheets = velmora::MakeGlyphSheets();
    const int clientX = std::stoi(argv[2]);
    const int clientY = std::stoi(argv[3]);
    for (int led = 0; led < 3; ++led) {
        // Each row's drawing area lies inside a 2-pixel border, 16 pixels below its label.
        const int x = clientX + 2, y = clientY + 16 + 72 * led + 2;
        if (x < 0 || y < 0 || x + 576 > shot.width() || y + 48 > shot.height()) {
            std::fprintf(stderr, "row %d lies outside the screenshot\n", led);
            return 2;
        }
        std::printf("%s\n", readRow(shot, x, y, sheets).c_str());
    }
    return 0;
}
