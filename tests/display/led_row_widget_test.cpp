// The row widget as the screen shows it: grabbed on the offscreen platform,
// its drawing area, framed by a 2-pixel border, must be filled by the row's
// tinted strokes where the glyph sheets put them, as sharp as the screen
// allows (only the row colour and black, never a blend), and a blit must
// be repainted only where it fell, at once when asked. Built once at scale
// 1 and, with VELMORA_TEST_SCALE_FACTOR, once for each of several scales.

#include "display/led_row_widget.h"
#include "tests/support/scaled_qt_main.h"
#include "tests/support/stroke_widths.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora {
namespace {

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

// Notes the rectangle of every paint event the widget receives.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(QWidget* widget) { widget->installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }

    std::vector<QRect> rects;
};

class LedRowWidgetTest : public ::testing::Test {
protected:
    LedRowWidgetTest()
    {
        for (int i = 0; i < 3; ++i)
            widgets[i]->move(0, 60 * i);
        window.resize(600, 200);
        rows.setObserver(&view);
    }

    // The grabbed widget in device pixels.
    QImage Grab(int ledNo) const
    {
        return widgets[ledNo]->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    const GlyphSheets sheets = MakeGlyphSheets();
    LedRows rows{sheets};
    QWidget window;
    std::array<LedRowWidget*, 3> widgets{new LedRowWidget(rows, 0, &window),
        new LedRowWidget(rows, 1, &window), new LedRowWidget(rows, 2, &window)};
    LedRowsView view{widgets};
};

// Each build of this file names its suite after its scale factor, so that
// the test names stay unique.
#ifndef VELMORA_WIDGET_SUITE
#define VELMORA_WIDGET_SUITE LedRowWidgetX1
#endif
using VELMORA_WIDGET_SUITE = LedRowWidgetTest;

TEST_F(VELMORA_WIDGET_SUITE, IsTheDrawingAreaInsideATwoPixelBorder)
{
    const LedRowWidget& widget = *widgets[0];
    EXPECT_EQ(widget.sizeHint(), QSize(580, 52));
    EXPECT_EQ(widget.size(), QSize(580, 52));
    EXPECT_EQ(widget.frameWidth(), 2);
    EXPECT_EQ(widget.contentsRect(), QRect(2, 2, 576, 48));
}

TEST_F(VELMORA_WIDGET_SUITE, FillsItsFrameWithSharpStrokesAtAnyScale)
{
    rows.Disp1Digit(0, 112, 8);
    rows.Disp1Digit(0, 544, 8);
    rows.DispMonth_(2, 0, 5);
    const QImage image = Grab(0);
    const double ratio = image.devicePixelRatio();

    // The drawing area in device pixels: the border scaled, rounded.
    const int left = qRound(2 * ratio), top = qRound(2 * ratio);
    const int width = qRound(578 * ratio) - left, height = qRound(50 * ratio) - top;
    const auto sheetLit = [&](int sx, int sy) {
        for (int cell : {112, 544})
            if (sx >= cell && sx < cell + 32
                && sheets.picNumber.pixel(256 + sx - cell, sy) == Rgb{255, 255, 255})
                return true;
        return false;
    };

    int red = 0;
    QRect litBox;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor seen = image.pixelColor(x, y);
            const bool inArea = x >= left && x < left + width && y >= top && y < top + height;
            if (!inArea) {
                ASSERT_NE(seen, kRed) << "border pixel " << x << ", " << y;
                continue;
            }
            const bool lit = seen == kRed;
            ASSERT_TRUE(lit || seen == QColor(Qt::black)) << "blended pixel " << x << ", " << y;
            // The surface pixel this device pixel lies on, or one next to it
            // where the scale rounds, shows the same.
            const int sx = (x - left) * 576 / width, sy = (y - top) * 48 / height;
            bool agrees = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    agrees = agrees || sheetLit(sx + dx, sy + dy) == lit;
            ASSERT_TRUE(agrees) << "device pixel " << x << ", " << y;
            red += lit;
            if (lit)
                litBox |= QRect(x, y, 1, 1);
        }
    }
    // The strokes reach as far across and down the area as the sheets put
    // them: from column 2 of the first 8 to column 29 of the last, rows 4 to 43.
    EXPECT_NEAR(litBox.left(), left + 114 * ratio, 1.5);
    EXPECT_NEAR(litBox.right() + 1, left + 574 * ratio, 1.5);
    EXPECT_NEAR(litBox.top(), top + 4 * ratio, 1.5);
    EXPECT_NEAR(litBox.bottom() + 1, top + 44 * ratio, 1.5);
    // Two 8s of 371 pixels each, every pixel grown by the scale in both directions.
    EXPECT_NEAR(red, 2 * 371 * ratio * ratio, 2 * 371 * ratio * ratio * 0.15);

    // Row 2 shows its month in green, and nothing of row 0.
    const QImage green = Grab(2);
    EXPECT_EQ(green.pixelColor(left + qRound(17.5 * ratio), top + qRound(16.5 * ratio)),
        kGreen);  // the M's V
    EXPECT_EQ(green.pixelColor(left + qRound(120.5 * ratio), top + qRound(4.5 * ratio)),
        QColor(Qt::black));
}

// On screen, at this scale: every segment of every digit across the row is
// the same whole number of device pixels thick, three row pixels rounded
// to the screen, wherever the cell and the segment fall. A plain scaling
// would make the sides 4 pixels in one place and 5 in the next at 150 %.
TEST_F(VELMORA_WIDGET_SUITE, EverySegmentOnTheRowIsEquallyThick)
{
    const int cells[] = {112, 144, 192, 224, 256, 288, 352, 384, 432, 464, 512, 544};
    for (int cell : cells)
        rows.Disp1Digit(0, static_cast<std::int16_t>(cell), 8);
    const QImage image = Grab(0);
    const double ratio = image.devicePixelRatio();
    const int left = qRound(2 * ratio), top = qRound(2 * ratio);
    const int thick = (3 * qRound(16 * ratio) + 8) / 16;
    const auto lit = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height()
            && image.pixelColor(x, y) == kRed;
    };
    int measured = 0;
    for (int cell : cells) {
        for (const test::StrokeWidth& w :
            test::StrokeWidthsOfEight(lit, left + qRound(cell * ratio), top, ratio)) {
            EXPECT_EQ(w.width, thick) << "cell " << cell << " " << w;
            ++measured;
        }
    }
    EXPECT_GT(measured, 12 * 7);
}

TEST_F(VELMORA_WIDGET_SUITE, BlitRepaintsOnlyItsRectangle)
{
    window.show();
    QApplication::processEvents();
    PaintSpy spy(widgets[1]);
    PaintSpy other(widgets[0]);

    rows.Disp1Digit(1, 352, 4);
    EXPECT_TRUE(spy.rects.empty());  // painted with the rest of the tick or click
    view.showNow();  // ... or at once, with no event processing

    ASSERT_FALSE(spy.rects.empty());
    // Each paint lies inside the widget's drawing area and covers the
    // digit cell, but nowhere near the whole row.
    QRect painted;
    for (const QRect& r : spy.rects) {
        EXPECT_TRUE(widgets[1]->contentsRect().contains(r)) << r.x() << "," << r.y();
        painted |= r;
    }
    // One surface pixel is one logical pixel; a pixel more on each side
    // covers what a fractional scale rounds into the cell.
    EXPECT_LE(painted.width(), 32 + 2);
    EXPECT_TRUE(other.rects.empty());

    spy.rects.clear();
    view.showNow();
    EXPECT_TRUE(spy.rects.empty());  // nothing left to show

    // The seconds and the colons of a tick: one paint, over the columns from
    // the first colon to the last second, not the whole row.
    spy.rects.clear();
    rows.DispColon(1, true);
    rows.Disp2Digit(1, 512, 37);
    view.showNow();
    ASSERT_EQ(spy.rects.size(), 1u);
    EXPECT_TRUE(widgets[1]->contentsRect().contains(spy.rects[0]));
    EXPECT_LE(spy.rects[0].width(), 160 + 2);
    rows.Clear(1);
    QApplication::processEvents();
    ASSERT_FALSE(spy.rects.empty());
    // The whole drawing area.
    EXPECT_EQ(spy.rects.back(), widgets[1]->contentsRect());
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv)
{
    return velmora::test::RunQtTestsAtScale(argc, argv, VELMORA_SCALE_FACTOR_OR_NONE);
}
