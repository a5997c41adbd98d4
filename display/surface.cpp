#include "display/surface.h"

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

constexpr std::uint32_t kOpaque = 0xff000000u;

constexpr std::uint32_t Word(Rgb colour)
{
    return kOpaque | std::uint32_t{colour.r} << 16 | std::uint32_t{colour.g} << 8 | colour.b;
}

}  // namespace

Surface::Surface(int width, int height, Rgb fill)
    : width_(std::max(width, 0))
    , height_(std::max(height, 0))
    , words_(static_cast<std::size_t>(width_) * height_)
{
    this->fill(fill);
}

Rgb Surface::pixel(int x, int y) const
{
    if (x < 0 || x >= width_ || y < 0 || y >= height_)
        return {};
    const std::uint32_t w = words_[static_cast<std::size_t>(y) * width_ + x];
    return {static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8),
        static_cast<std::uint8_t>(w)};
}

void Surface::setPixel(int x, int y, Rgb colour)
{
    if (x < 0 || x >= width_ || y < 0 || y >= height_)
        return;
    words_[static_cast<std::size_t>(y) * width_ + x] = Word(colour);
}

void Surface::fill(Rgb colour)
{
    std::fill(words_.begin(), words_.end(), Word(colour));
}

namespace {

// One axis of a blit: where it starts at the destination and at the source,
// and how long it is.
struct Span {
    std::int64_t dest, src, len;
};

// Shrinks the span so that it lies inside both [0, destLimit) at the
// destination and [0, srcLimit) at the source. The arithmetic is 64-bit so
// that no int input, however large or negative, can overflow.
bool clipAxis(Span& span, std::int64_t destLimit, std::int64_t srcLimit)
{
    const std::int64_t shift = std::max({std::int64_t{0}, -span.dest, -span.src});
    span.dest += shift;
    span.src += shift;
    span.len -= shift;
    span.len = std::min({span.len, destLimit - span.dest, srcLimit - span.src});
    return span.len > 0;
}

std::uint32_t* pixelAt(Surface& surface, std::int64_t x, std::int64_t y)
{
    return surface.words() + static_cast<std::size_t>(y) * surface.width() + x;
}

const std::uint32_t* pixelAt(const Surface& surface, std::int64_t x, std::int64_t y)
{
    return surface.words() + static_cast<std::size_t>(y) * surface.width() + x;
}

// dest AND source over n pixels, two at a time: a glyph's tint is the bulk
// of a tick's blitting. The source never overlaps the destination (a blit
// within one surface reads a copy).
void AndRow(std::uint32_t* __restrict dest, const std::uint32_t* __restrict src, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        std::uint64_t d, s;
        std::memcpy(&d, dest + i, sizeof d);
        std::memcpy(&s, src + i, sizeof s);
        d &= s;
        std::memcpy(dest + i, &d, sizeof d);
    }
    if (i < n)
        dest[i] &= src[i];
}

}  // namespace

Rect BitBlt(Surface& dest, int x, int y, int w, int h, const Surface& src, int sx, int sy,
    std::uint32_t rop)
{
    if (rop != SRCCOPY && rop != SRCAND)
        return {};
    Span across{x, sx, w};
    Span down{y, sy, h};
    if (!clipAxis(across, dest.width(), src.width())
        || !clipAxis(down, dest.height(), src.height()))
        return {};

    // A blit within one surface reads a copy, so overlapping rectangles
    // combine the source as it was before the blit.
    const bool sameSurface = &dest == &src;
    const Surface snapshot = sameSurface ? src : Surface(0, 0);
    const Surface& from = sameSurface ? snapshot : src;

    const auto rowPixels = static_cast<std::size_t>(across.len);
    for (std::int64_t row = 0; row < down.len; ++row) {
        std::uint32_t* d = pixelAt(dest, across.dest, down.dest + row);
        const std::uint32_t* s = pixelAt(from, across.src, down.src + row);
        if (rop == SRCCOPY)
            std::memcpy(d, s, rowPixels * sizeof *d);
        else
            AndRow(d, s, rowPixels);
    }
    // The clipped rectangle lies inside dest, so it fits in int.
    return {static_cast<int>(across.dest), static_cast<int>(down.dest),
        static_cast<int>(across.len), static_cast<int>(down.len)};
}

}  // namespace velmora
