// BitBlt: the two raster operations, and clipping that never reads or
// writes outside either surface whatever the coordinates.

#include "display/surface.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace velmora {
namespace {

using test::PrintTo;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kTeal{0, 128, 128};
// Its blue of 3 differs from the 200 in every Numbered pixel, so an untouched guard pixel cannot
// pass for a copied one.
constexpr Rgb kGuard{1, 2, 3};

// A source whose every pixel is distinct, so a misplaced read shows.
Surface Numbered(int width, int height)
{
    // Red holds the column and green the row. Both are cut to 8 bits, so pixels are distinct only
    // up to 256 in each direction.
    Surface s(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            s.setPixel(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 200});
    return s;
}

// True when `dest` holds `src` shifted by (dx, dy) inside `changed` and
// still `fill` everywhere else.
::testing::AssertionResult HoldsCopy(
    const Surface& dest, Rect changed, const Surface& src, int dx, int dy, Rgb fill)
{
    // Walks the whole destination, so a write outside the rectangle is found as well as a wrong
    // pixel inside it. An empty rectangle requires fill everywhere. The caller must pass a
    // rectangle whose shifted pixels lie inside src.
    for (int y = 0; y < dest.height(); ++y) {
        for (int x = 0; x < dest.width(); ++x) {
            const bool inside = x >= changed.x && x < changed.x + changed.w && y >= changed.y
                && y < changed.y + changed.h;
            const Rgb want = inside ? src.pixel(x - dx, y - dy) : fill;
            if (!(dest.pixel(x, y) == want)) {
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") differs";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(SurfaceBlit, CopyReplacesAndAndCombines)
{
    Surface dest(4, 2, kTeal);
    Surface src(4, 2, kRed);
    // Columns 1 and 2 are replaced while 0 and 3 keep the teal, and the returned rectangle names
    // exactly the changed area.
    EXPECT_EQ(BitBlt(dest, 1, 0, 2, 2, src, 0, 0, SRCCOPY), (Rect{1, 0, 2, 2}));
    EXPECT_EQ(dest.pixel(0, 0), kTeal);
    EXPECT_EQ(dest.pixel(1, 1), kRed);
    EXPECT_EQ(dest.pixel(3, 1), kTeal);

    // The mask differs by channel so that AND cannot be confused with a copy or an OR: 0xaa & 0x0f
    // = 0x0a, 0xaa & 0xf0 = 0xa0, and 0xaa & 0xff = 0xaa.
    Surface mask(4, 2, Rgb{0x0f, 0xf0, 0xff});
    Surface mixed(4, 2, Rgb{0xaa, 0xaa, 0xaa});
    EXPECT_EQ(BitBlt(mixed, 0, 0, 4, 2, mask, 0, 0, SRCAND), (Rect{0, 0, 4, 2}));
    EXPECT_EQ(mixed.pixel(2, 1), (Rgb{0x0a, 0xa0, 0xaa}));
}

TEST(SurfaceBlit, UnknownRopChangesNothing)
{
    Surface dest(8, 8, kGuard);
    const Surface src = Numbered(8, 8);
    // Real raster operations are tried beside 0, since a known code that is not supported must
    // also return an empty rectangle and leave the guard colour.
    for (std::uint32_t rop : {0u, 0x00EE0086u /* SRCPAINT */, 0x00660046u /* SRCINVERT */}) {
        EXPECT_TRUE(BitBlt(dest, 0, 0, 8, 8, src, 0, 0, rop).isEmpty());
        EXPECT_TRUE(HoldsCopy(dest, {}, src, 0, 0, kGuard));
    }
}

struct ClipCase {
    std::string name;
    int x, y, w, h, sx, sy;
    // The destination rectangle left after clipping against both surfaces; {} means nothing may be
    // drawn.
    Rect changed;
};

class SurfaceClip : public ::testing::TestWithParam<ClipCase> { };

// dest 10 x 8, source 6 x 5.
TEST_P(SurfaceClip, StaysInsideBothSurfaces)
{
    const ClipCase& c = GetParam();
    Surface dest(10, 8, kGuard);
    const Surface src = Numbered(6, 5);
    for (std::uint32_t rop : {SRCCOPY, SRCAND}) {
        // ANDing with white yields the source unchanged, so the same copy check serves both
        // operations.
        Surface target(10, 8, rop == SRCCOPY ? kGuard : Rgb{255, 255, 255});
        const Rect changed = BitBlt(target, c.x, c.y, c.w, c.h, src, c.sx, c.sy, rop);
        EXPECT_EQ(changed, c.changed);
        // Besides having no pixels to compare, an empty result can come with extreme coordinates,
        // where the shift 0 - INT_MIN would overflow.
        if (!changed.isEmpty()) {
            // The shift stays the same however much is clipped. With x 0 and sx -1 it is 1: the
            // column left of the source is dropped, so destination column 1 shows source column 0.
            EXPECT_TRUE(HoldsCopy(target, changed, src, c.x - c.sx, c.y - c.sy,
                rop == SRCCOPY ? kGuard : Rgb{255, 255, 255}));
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Edges, SurfaceClip,
    ::testing::Values(
        ClipCase{"Inside", 2, 1, 3, 2, 1, 1, {2, 1, 3, 2}},
        ClipCase{"PastRightOfDest", 8, 0, 5, 2, 0, 0, {8, 0, 2, 2}},
        ClipCase{"PastBottomOfDest", 0, 6, 2, 5, 0, 0, {0, 6, 2, 2}},
        ClipCase{"LeftOfDest", -2, 0, 4, 2, 0, 0, {0, 0, 2, 2}},
        ClipCase{"AboveDest", 0, -3, 2, 5, 0, 0, {0, 0, 2, 2}},
        ClipCase{"PastRightOfSource", 0, 0, 8, 2, 4, 0, {0, 0, 2, 2}},
        ClipCase{"PastBottomOfSource", 0, 0, 2, 8, 0, 3, {0, 0, 2, 2}},
        ClipCase{"LeftOfSource", 0, 0, 4, 2, -1, 0, {1, 0, 3, 2}},
        ClipCase{"AboveSource", 0, 0, 2, 4, 0, -2, {0, 2, 2, 2}},
        ClipCase{"ZeroWidth", 0, 0, 0, 2, 0, 0, {}},
        ClipCase{"NegativeHeight", 0, 0, 2, -4, 0, 0, {}},
        ClipCase{"WhollyOutsideDest", 10, 0, 4, 4, 0, 0, {}},
        ClipCase{"WhollyOutsideSource", 0, 0, 4, 4, 6, 0, {}},
        ClipCase{"HugeSize", 0, 0, INT_MAX, INT_MAX, 0, 0, {0, 0, 6, 5}},
        ClipCase{"HugePosition", INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0, 0, {}},
        ClipCase{"HugeSourcePosition", 0, 0, 4, 4, INT_MAX, INT_MAX, {}},
        ClipCase{"MostNegative", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, {}},
        ClipCase{"MostNegativeSource", 0, 0, INT_MAX, INT_MAX, INT_MIN, INT_MIN, {}},
        ClipCase{"NegativeMeetsHugeSize", INT_MIN, 0, INT_MAX, 2, INT_MIN, 0, {}},
        ClipCase{"FarLeftHugeSize", -3, -2, INT_MAX, INT_MAX, -3, -2, {0, 0, 6, 5}}),
    [](const auto& info) { return info.param.name; });
// clang-format on

TEST(SurfaceBlit, OverlappingBlitWithinOneSurfaceReadsTheOldPixels)
{
    // Kept apart because s is both source and destination below.
    const Surface original = Numbered(6, 1);
    Surface s = original;
    // Copying in place from left to right would smear pixel 0 along the row. Columns 0 to 5 must
    // instead end as old pixels 0, 0, 1, 2, 3, 4.
    BitBlt(s, 1, 0, 5, 1, s, 0, 0, SRCCOPY);
    for (int x = 1; x < 6; ++x)
        EXPECT_EQ(s.pixel(x, 0), original.pixel(x - 1, 0)) << "x " << x;
}

}  // namespace
}  // namespace velmora
