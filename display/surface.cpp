#include "display/surface.h"

#include <algorithm>

namespace velmora {

Surface::Surface(int width, int height, Rgb fill)
    : width_(std::max(width, 0))
    , height_(std::max(height, 0))
    , bits_(static_cast<std::size_t>(width_) * height_ * 3)
{
    this->fill(fill);
}

Rgb Surface::pixel(int x, int y) const
{
    if (x < 0 || x >= width_ || y < 0 || y >= height_)
        return {};
    const std::uint8_t* p = &bits_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    return {p[0], p[1], p[2]};
}

void Surface::setPixel(int x, int y, Rgb colour)
{
    if (x < 0 || x >= width_ || y < 0 || y >= height_)
        return;
    std::uint8_t* p = &bits_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
}

void Surface::fill(Rgb colour)
{
    for (std::size_t i = 0; i < bits_.size(); i += 3) {
        bits_[i] = colour.r;
        bits_[i + 1] = colour.g;
        bits_[i + 2] = colour.b;
    }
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

std::uint8_t* pixelAt(Surface& surface, std::int64_t x, std::int64_t y)
{
    return surface.bits() + (static_cast<std::size_t>(y) * surface.width() + x) * 3;
}

const std::uint8_t* pixelAt(const Surface& surface, std::int64_t x, std::int64_t y)
{
    return surface.bits() + (static_cast<std::size_t>(y) * surface.width() + x) * 3;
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

    const std::size_t rowBytes = static_cast<std::size_t>(across.len) * 3;
    for (std::int64_t row = 0; row < down.len; ++row) {
        std::uint8_t* d = pixelAt(dest, across.dest, down.dest + row);
        const std::uint8_t* s = pixelAt(from, across.src, down.src + row);
        if (rop == SRCCOPY) {
            std::copy_n(s, rowBytes, d);
            continue;
        }
        for (std::size_t i = 0; i < rowBytes; ++i)
            d[i] &= s[i];
    }
    // The clipped rectangle lies inside dest, so it fits in int.
    return {static_cast<int>(across.dest), static_cast<int>(down.dest),
        static_cast<int>(across.len), static_cast<int>(down.len)};
}

}  // namespace velmora
