#pragma once
// Measures how thick the strokes of a drawn digit 8 are, in device pixels:
// across each bar (a, d, g) at the middle of each of its runs, and across
// each side (b, c, e, f) on every row where the side is three source
// pixels wide. The picture is any surface or screenshot: `lit` says whether
// a device pixel shows a stroke, the cell's top-left corner lies at
// (originX, originY) and `scale` device pixels make one source pixel.

#include "display/glyphs/segment_tables.h"

#include <cmath>
#include <functional>
#include <ostream>
#include <string_view>
#include <vector>

namespace velmora::test {

struct StrokeWidth {
    char segment;
    int at;  // the source row (a side) or column (a bar) measured
    int width;
};

inline std::ostream& operator<<(std::ostream& os, const StrokeWidth& w)
{
    return os << w.segment << "@" << w.at << "=" << w.width;
}

inline std::vector<StrokeWidth> StrokeWidthsOfEight(
    const std::function<bool(int, int)>& lit, int originX, int originY, double scale)
{
    const auto device
        = [scale](double source) { return static_cast<int>(std::floor(source * scale)); };
    // The lit run through (x, y) along one axis.
    const auto runAcross = [&](int x, int y, int dx, int dy) {
        if (!lit(x, y))
            return 0;
        int width = 1;
        for (int k = 1; lit(x + k * dx, y + k * dy); ++k)
            ++width;
        for (int k = 1; lit(x - k * dx, y - k * dy); ++k)
            ++width;
        return width;
    };
    std::vector<StrokeWidth> widths;
    for (char segment : std::string_view("abcdefg")) {
        const bool bar = segment == 'a' || segment == 'd' || segment == 'g';
        const auto runs = glyphs::StrokeRuns(segment);
        if (bar) {
            // The middle column of the middle row, measured down.
            const glyphs::PixelRun& middle = runs[runs.size() / 2];
            const double column = (middle.left + middle.right + 1) / 2.0;
            const int x = originX + device(column);
            const int y = originY + device(middle.top + 0.5);
            widths.push_back({segment, static_cast<int>(column), runAcross(x, y, 0, 1)});
            continue;
        }
        for (const glyphs::PixelRun& run : runs) {
            if (run.right - run.left + 1 != 3)
                continue;  // a mitred end
            for (int row = run.top; row <= run.bottom; ++row) {
                const int x = originX + device(run.left + 1.5);
                const int y = originY + device(row + 0.5);
                widths.push_back({segment, row, runAcross(x, y, 1, 0)});
            }
        }
    }
    return widths;
}

}  // namespace velmora::test
