// The row widget as the screen shows it: grabbed on the offscreen platform,
// its drawing area must hold the row's tinted strokes exactly where the
// glyph sheets put them, framed by a 2-pixel border, and a blit must be
// repainted only where it fell, at once when asked. Built twice: at scale 1 and,
// with VELMORA_TEST_SCALE_FACTOR, on a high-DPI screen.

#include "display/led_row_widget.h"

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
    QImage Grab(int ledNo) const { return widgets[ledNo]->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    const GlyphSheets sheets = MakeGlyphSheets();
    LedRows rows{sheets};
    QWidget window;
    std::array<LedRowWidget*, 3> widgets{new LedRowWidget(rows.picDate(0), &window),
                                         new LedRowWidget(rows.picDate(1), &window),
                                         new LedRowWidget(rows.picDate(2), &window)};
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

TEST_F(VELMORA_WIDGET_SUITE, ShowsTintedStrokesWhereTheSheetsPutThem)
{
    rows.Disp1Digit(0, 112, 8);
    rows.DispMonth_(2, 0, 5);
    const int scale = widgets[0]->pixelScale();
    const QImage image = Grab(0);
    const double ratio = image.devicePixelRatio();
    ASSERT_EQ(scale, std::max(1, static_cast<int>(std::floor(ratio + 1e-6))));

    // The drawing area in device pixels, and the surface centred in it.
    const int areaLeft = qRound(2 * ratio);
    const int areaTop = qRound(2 * ratio);
    const int areaWidth = qRound(578 * ratio) - areaLeft;
    const int areaHeight = qRound(50 * ratio) - areaTop;
    const int left = areaLeft + (areaWidth - 576 * scale) / 2;
    const int top = areaTop + (areaHeight - 48 * scale) / 2;

    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor seen = image.pixelColor(x, y);
            const bool inArea = x >= areaLeft && x < areaLeft + areaWidth && y >= areaTop
                                && y < areaTop + areaHeight;
            if (!inArea) {
                ASSERT_NE(seen, kRed) << "border pixel " << x << ", " << y;
                continue;
            }
            const int sx = (x - left) / scale;
            const int sy = (y - top) / scale;
            const bool onSurface = x >= left && y >= top && sx < 576 && sy < 48;
            const bool lit = onSurface && sx >= 112 && sx < 144
                             && sheets.picNumber.pixel(256 + sx - 112, sy) == Rgb{255, 255, 255};
            ASSERT_EQ(seen, lit ? kRed : QColor(Qt::black)) << "device pixel " << x << ", " << y;
            red += lit;
        }
    }
    EXPECT_EQ(red, 371 * scale * scale);

    // Row 2 shows its month in green, and nothing of row 0.
    const QImage green = Grab(2);
    EXPECT_EQ(green.pixelColor(left + 17 * scale, top + 16 * scale), kGreen);  // the M's V
    EXPECT_EQ(green.pixelColor(left + 120 * scale, top + 4 * scale), QColor(Qt::black));
}

TEST_F(VELMORA_WIDGET_SUITE, BlitRepaintsOnlyItsRectangle)
{
    window.show();
    QApplication::processEvents();
    PaintSpy spy(widgets[1]);
    PaintSpy other(widgets[0]);

    rows.Disp1Digit(1, 352, 4);
    EXPECT_TRUE(spy.rects.empty());  // painted with the rest of the tick or click
    view.showNow();                  // ... or at once, with no event processing

    const double ratio = widgets[1]->devicePixelRatioF();
    const int scale = widgets[1]->pixelScale();
    ASSERT_FALSE(spy.rects.empty());
    // Each paint lies inside the widget's drawing area and covers the
    // digit cell, but nowhere near the whole row.
    QRect painted;
    for (const QRect& r : spy.rects) {
        EXPECT_TRUE(widgets[1]->contentsRect().contains(r)) << r.x() << "," << r.y();
        painted |= r;
    }
    const double cellWidth = 32.0 * scale / ratio;
    EXPECT_LE(painted.width(), std::ceil(cellWidth) + 2);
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
    EXPECT_LE(spy.rects[0].width(), std::ceil(160.0 * scale / ratio) + 2);
    rows.Clear(1);
    QApplication::processEvents();
    ASSERT_FALSE(spy.rects.empty());
    // The whole surface, wherever it sits in the drawing area.
    EXPECT_GE(spy.rects.back().width(), std::floor(576.0 * scale / ratio));
    EXPECT_GE(spy.rects.back().height(), std::floor(48.0 * scale / ratio));
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv)
{
    // The test discovery run has no offscreen setting of its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef VELMORA_TEST_SCALE_FACTOR
    qputenv("QT_SCALE_FACTOR", VELMORA_TEST_SCALE_FACTOR);
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
