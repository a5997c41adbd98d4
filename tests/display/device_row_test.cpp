// A row at a screen's size: where 16 row pixels make a whole number of
// device pixels it is drawn from sheets at that size, every stroke equally
// thick wherever it lies and only the row's colour on black, column by
// column as the row's column table says; drawn so at the row's own size it
// is the row itself, pixel for pixel. A column the table cannot tell, and
// any other size, is the row's pixels grown to the size.

#include "display/device_row.h"
#include "tests/support/stroke_widths.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};

class DeviceRowTest : public ::testing::Test {
protected:
    // Every field and separator lit, as a tick draws them.
    void LightEverything(int ledNo)
    {
        rows.DispMonth_(ledNo, 0, 5);
        rows.DispHyphen(ledNo);
        rows.Disp2Digit(ledNo, 112, 88);
        rows.Disp4Digit(ledNo, 192, 8888);
        rows.Disp2Digit(ledNo, 352, 88);
        rows.DispColon(ledNo, true);
        rows.Disp2Digit(ledNo, 432, 88);
        rows.Disp2Digit(ledNo, 512, 88);
    }

    static ::testing::AssertionResult SamePixels(const Surface& a, const Surface& b)
    {
        if (a.width() != b.width() || a.height() != b.height())
            return ::testing::AssertionFailure() << "sizes differ";
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (!(a.pixel(x, y) == b.pixel(x, y)))
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ")";
        return ::testing::AssertionSuccess();
    }

    const GlyphSheets sheets = MakeGlyphSheets();
    LedRows rows{sheets};
};

class DeviceRowAtUnit : public DeviceRowTest, public ::testing::WithParamInterface<int> { };

TEST_P(DeviceRowAtUnit, EveryEightOnTheRowHasStrokesOfOneThickness)
{
    const int unit = GetParam();
    LightEverything(0);
    const DeviceRow copy(rows, 0, 36 * unit, 3 * unit);
    ASSERT_TRUE(copy.drawnFromSheets());
    const Surface& image = copy.image();
    const auto lit = [&](int x, int y) { return image.pixel(x, y) == kRed; };
    const int thick = (3 * unit + 8) / 16;
    for (int cell : {112, 144, 192, 224, 256, 288, 352, 384, 432, 464, 512, 544})
        for (const test::StrokeWidth& w :
            test::StrokeWidthsOfEight(lit, cell * unit / 16, 0, unit / 16.0))
            EXPECT_EQ(w.width, thick) << "cell " << cell << " " << w;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_TRUE(image.pixel(x, y) == kRed || image.pixel(x, y) == kBlack) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Units, DeviceRowAtUnit, ::testing::Values(20, 24, 28, 32),
    [](const auto& info) { return "Unit" + std::to_string(info.param); });

// The column table must say exactly what the blits left: drawn again from
// it at the row's own size, the row comes out unchanged after any mix of
// operations, on every row.
TEST_F(DeviceRowTest, DrawnFromItsColumnTableAtItsOwnSizeItIsTheRow)
{
    for (int led = 0; led < 3; ++led) {
        LightEverything(led);
        rows.DispColon(led, false);
        rows.Disp2Digit(led, 352, -1);
        rows.DispMonth_(led, 0, 11);
        rows.Disp1Digit(led, 544, 3);
    }
    rows.Clear(1);
    rows.DispHyphen(1);
    rows.Disp2Digit(2, 560, 47);  // clipped at the row's end
    for (int led = 0; led < 3; ++led) {
        DeviceRow copy(rows, led, 576, 48);
        ASSERT_TRUE(copy.drawnFromSheets());
        EXPECT_TRUE(SamePixels(copy.image(), rows.picDate(led))) << "row " << led;
    }
}

// A digit off the 16-pixel grid leaves columns only their pixels can tell:
// those are the row's pixels grown, the same as any copy of the row shows.
TEST_F(DeviceRowTest, ColumnsOffTheGridAreTheRowsPixelsGrown)
{
    LightEverything(0);
    rows.Disp1Digit(0, 120, 5);
    const DeviceRow copy(rows, 0, 864, 72);
    for (int y = 0; y < 72; ++y)
        for (int x = 7 * 24; x < 10 * 24; ++x)
            ASSERT_EQ(copy.image().pixel(x, y), rows.picDate(0).pixel(x * 2 / 3, y * 2 / 3))
                << x << "," << y;
    const DeviceRow ownSize(rows, 0, 576, 48);
    EXPECT_TRUE(SamePixels(ownSize.image(), rows.picDate(0)));
}

TEST_F(DeviceRowTest, UpdateDrawsAgainExactlyTheColumnsOfItsRectangle)
{
    LightEverything(1);
    DeviceRow copy(rows, 1, 864, 72);
    const Surface before = copy.image();
    rows.Disp1Digit(1, 352, 4);
    rows.Disp1Digit(1, 544, 1);  // not asked for: stays as it was
    const Rect changed = copy.update({352, 0, 32, 48});
    EXPECT_EQ(changed, (Rect{528, 0, 48, 72}));
    const DeviceRow fresh(rows, 1, 864, 72);
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 864; ++x) {
            const bool inside = x >= 528 && x < 576;
            const Rgb want = inside ? fresh.image().pixel(x, y) : before.pixel(x, y);
            ASSERT_EQ(copy.image().pixel(x, y), want) << x << "," << y;
        }
    EXPECT_TRUE(copy.update({-40, 0, 20, 48}).isEmpty());
    EXPECT_TRUE(copy.update({600, 0, 20, 48}).isEmpty());
}

// A size that is no whole number of device pixels per 16 row pixels (a
// rounded drawing area, a scale of 110 %) is the grown copy of the row.
TEST_F(DeviceRowTest, OtherSizesAreTheRowGrown)
{
    LightEverything(2);
    for (const auto& [width, height] : {std::pair{865, 73}, {634, 53}, {864, 73}}) {
        const DeviceRow copy(rows, 2, width, height);
        EXPECT_FALSE(copy.drawnFromSheets()) << width << "x" << height;
        EXPECT_TRUE(SamePixels(copy.image(), ScaledSurface(rows.picDate(2), width, height).image()))
            << width << "x" << height;
    }
    EXPECT_EQ(DeviceRow::UnitFor(720, 60), 20);
    EXPECT_EQ(DeviceRow::UnitFor(1008, 84), 28);
    EXPECT_FALSE(DeviceRow::UnitFor(0, 0));
}

}  // namespace
}  // namespace velmora
