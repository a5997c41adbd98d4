/*
 * Holds an image as three bytes a pixel, red first, row after row without a gap, and combines
 * rectangles of two such images. Single pixels are reached by index; BitBlt works on whole rows,
 * after clipAxis has cut the rectangle to what both surfaces have, once for each axis.
 */
#include "platform/surface.h"

#include <algorithm>
#include <cassert>

namespace velmora {

// A negative size counts as 0 and gives an empty buffer, on which fill() does nothing.
Surface::Surface(int width, int height, Rgb fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      bits_(static_cast<std::size_t>(width_) * height_ * 3)
{
    this->fill(fill);
}

Rgb Surface::pixel(int x, int y) const
{
    assert(x >= 0 && x < width_ && y >= 0 && y < height_);
    const std::uint8_t* p = &bits_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    return {p[0], p[1], p[2]};
}

void Surface::setPixel(int x, int y, Rgb colour)
{
    // Unlike pixel(), which asserts its range, a write outside the surface is dropped.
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

// Shrinks the span [start, start + len) of one axis so that it lies inside
// both [0, destLimit) at the destination and [0, srcLimit) at the source.
bool clipAxis(int& dest, int& src, int& len, int destLimit, int srcLimit)
{
    // One shift moves both starts, so pixels keep their partners. With dest -3, src 0, len 10 and
    // limits 5 and 20, the shift is 3: dest 0, src 3, len 7, then cut to 5.
    const int shift = std::max({0, -dest, -src});
    dest += shift;
    src += shift;
    len -= shift;
    len = std::min({len, destLimit - dest, srcLimit - src});
    return len > 0;
}

}  // namespace

Rect BitBlt(Surface& dest, int x, int y, int w, int h,
            const Surface& src, int sx, int sy, std::uint32_t rop)
{
    if (rop != SRCCOPY && rop != SRCAND)
        return {};
    if (!clipAxis(x, sx, w, dest.width(), src.width())
        || !clipAxis(y, sy, h, dest.height(), src.height()))
        return {};

    const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;
    for (int row = 0; row < h; ++row) {
        std::uint8_t* d = dest.bits() + (y + row) * dest.bytesPerLine() + x * 3;
        const std::uint8_t* s = src.bits() + (sy + row) * src.bytesPerLine() + sx * 3;
        if (rop == SRCCOPY) {
            std::copy_n(s, rowBytes, d);
            continue;
        }
        // A source byte of 255 keeps the destination's byte, and 0 makes it 0.
        for (std::size_t i = 0; i < rowBytes; ++i)
            d[i] &= s[i];
    }
    return {x, y, w, h};
}

}  // namespace velmora
