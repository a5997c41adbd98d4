// Reads the three LED rows back from a screenshot of the running program.
// Every lit pixel of a row is compared with the glyph sheets, so a row reads
// back exactly what was drawn: "APR-31-2001 10:20:30", with '.' for a dark
// digit and "..." for a dark month, and '?' for a cell that is no glyph.
// Usage: read_rows SCREENSHOT.png CLIENT_X CLIENT_Y
//        read_rows --locate SCREENSHOT.png
// The second form finds the window's client area where its position cannot
// be asked (a Wayland compositor places windows itself): it prints
// "CLIENT_X CLIENT_Y", found from the DESTINATION row's colons.

#include "core/date_fields.h"
#include "display/glyphs/glyph_sheets.h"

#include <QImage>

#include <cstdio>
#include <string>

namespace {

using velmora::GlyphSheets;
using velmora::Surface;

constexpr const char* kMonths[12]
    = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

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

// The colons of the DESTINATION row never blink, and only that row is
// cyan: the first place where both its colon cells show the colon glyph in
// cyan is the row, whatever its digits show. The colon cells lie at x 416
// and 496 of the row's drawing area, which lies at (2, 90) of the client area.
bool cyanColonAt(const QImage& shot, int x, int y, const GlyphSheets& g)
{
    const QRgb cyan = qRgb(0, 255, 255);
    if (x < 0 || y < 0 || x + 96 > shot.width() || y + 48 > shot.height())
        return false;
    for (int cell : {0, 80})
        for (int dy = 0; dy < 48; ++dy)
            for (int dx = 0; dx < 16; ++dx) {
                const bool want = g.picColon.pixel(dx, dy).r != 0;
                const bool isCyan = shot.pixel(x + cell + dx, y + dy) == cyan;
                if (want != isCyan)
                    return false;
            }
    return true;
}

int locate(const QImage& shot, const GlyphSheets& g)
{
    // The colon's topmost pixel is the left end of its upper dot, at (8, 10) of its cell.
    const QRgb cyan = qRgb(0, 255, 255);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) == cyan && cyanColonAt(shot, x - 8, y - 10, g)) {
                std::printf("%d %d\n", x - 8 - 416 - 2, y - 10 - 90);
                return 0;
            }
    std::fprintf(stderr, "no DESTINATION row in the screenshot\n");
    return 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc == 3 && std::string(argv[1]) == "--locate") {
        const QImage shot
            = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
        if (shot.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", argv[2]);
            return 2;
        }
        return locate(shot, velmora::MakeGlyphSheets());
    }
    if (argc != 4) {
        std::fprintf(stderr,
            "usage: read_rows SCREENSHOT.png CLIENT_X CLIENT_Y\n"
            "       read_rows --locate SCREENSHOT.png\n");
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
