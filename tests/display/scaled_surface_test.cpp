// The scaled copy of a row: at every scale a screen may use, each surface
// pixel becomes a block of whole copy pixels, blocks differ in size by at
// most one pixel and tile the copy without gap or overlap, no colour is
// made that the surface does not hold, and updating one rectangle brings
// exactly its blocks up to date.

#include "display/scaled_surface.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::PrintTo;

struct ScaleCase {
    const char* name;
    int width, height;  // of the copy of a 576 x 48 row
};

// clang-format off
const ScaleCase kScales[] = {
    {"Scale100", 576, 48}, {"Scale125", 720, 60},   {"Scale150", 864, 72},
    {"Scale175", 1008, 84}, {"Scale200", 1152, 96}, {"Scale150RoundedUp", 865, 73},
};
// clang-format on

class ScaledSurfaceTest : public ::testing::TestWithParam<ScaleCase> {
protected:
    ScaledSurfaceTest()
    {
        // A checkerboard of single pixels, the hardest picture to scale.
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, (x + y) % 2 ? kWhite : kBlack);
    }

    static constexpr Rgb kWhite{255, 255, 255};
    static constexpr Rgb kBlack{0, 0, 0};
    Surface source{576, 48};
};

TEST_P(ScaledSurfaceTest, EverySurfacePixelIsABlockOfEvenSize)
{
    const ScaleCase& c = GetParam();
    const ScaledSurface copy(source, c.width, c.height);
    ASSERT_EQ(copy.image().width(), c.width);
    ASSERT_EQ(copy.image().height(), c.height);
    const double sx = c.width / 576.0, sy = c.height / 48.0;

    int nextX = 0;
    for (int x = 0; x < 576; ++x) {
        const Rect block = copy.scaledRect({x, 0, 1, 1});
        ASSERT_EQ(block.x, nextX) << "column " << x;  // no gap, no overlap
        ASSERT_GE(block.w, static_cast<int>(sx)) << "column " << x;
        ASSERT_LE(block.w, static_cast<int>(sx) + 1) << "column " << x;
        nextX = block.x + block.w;
    }
    EXPECT_EQ(nextX, c.width);
    int nextY = 0;
    for (int y = 0; y < 48; ++y) {
        const Rect block = copy.scaledRect({0, y, 1, 1});
        ASSERT_EQ(block.y, nextY) << "row " << y;
        ASSERT_GE(block.h, static_cast<int>(sy)) << "row " << y;
        ASSERT_LE(block.h, static_cast<int>(sy) + 1) << "row " << y;
        nextY = block.y + block.h;
    }
    EXPECT_EQ(nextY, c.height);

    // Each block shows its own pixel's colour, and nothing else.
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 576; x += 13) {
            const Rect block = copy.scaledRect({x, y, 1, 1});
            for (int by = block.y; by < block.y + block.h; ++by)
                for (int bx = block.x; bx < block.x + block.w; ++bx)
                    ASSERT_EQ(copy.image().pixel(bx, by), source.pixel(x, y)) << x << "," << y;
        }
}

TEST_P(ScaledSurfaceTest, UpdateBringsExactlyItsRectangleUpToDate)
{
    const ScaleCase& c = GetParam();
    ScaledSurface copy(source, c.width, c.height);
    const Surface before = copy.image();
    source.fill({255, 0, 0});
    const Rect cell{512, 0, 32, 48};
    const Rect changed = copy.update(cell);
    EXPECT_EQ(changed, copy.scaledRect(cell));

    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const bool inside = x >= changed.x && x < changed.x + changed.w && y >= changed.y
                && y < changed.y + changed.h;
            const Rgb want = inside ? Rgb{255, 0, 0} : before.pixel(x, y);
            ASSERT_EQ(copy.image().pixel(x, y), want) << x << "," << y;
        }
}

TEST_P(ScaledSurfaceTest, RectanglesOutsideTheSurfaceAreClipped)
{
    const ScaleCase& c = GetParam();
    ScaledSurface copy(source, c.width, c.height);
    EXPECT_TRUE(copy.update({-40, 0, 20, 48}).isEmpty());
    EXPECT_TRUE(copy.update({600, 0, 20, 48}).isEmpty());
    const Rect edge = copy.update({560, -5, 100, 100});
    EXPECT_EQ(edge.x + edge.w, c.width);
    EXPECT_EQ(edge.y, 0);
    EXPECT_EQ(edge.h, c.height);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledSurfaceTest, ::testing::ValuesIn(kScales),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
