#pragma once
// A picture surface: a fixed-size RGB image held in memory, one 32-bit word
// per pixel (0xffRRGGBB, the layout of Qt's RGB32 and of the window's back
// buffer, so that painting it needs no conversion), and the raster blit that
// combines a rectangle of one surface into another.
// The blit clips every rectangle to both surfaces, so it never reads or
// writes outside them; it knows nothing of widgets or of what is drawn.

#include <cstdint>
#include <vector>

namespace velmora {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool isEmpty() const { return w <= 0 || h <= 0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

class Surface {
public:
    Surface(int width, int height, Rgb fill = {});

    int width() const { return width_; }
    int height() const { return height_; }
    int bytesPerLine() const { return width_ * 4; }
    const std::uint8_t* bits() const
    {
        return reinterpret_cast<const std::uint8_t*>(words_.data());
    }
    // Pixel (x, y) is word y * width() + x.
    const std::uint32_t* words() const { return words_.data(); }
    std::uint32_t* words() { return words_.data(); }

    // Outside the surface, pixel() reads black and setPixel() does nothing.
    Rgb pixel(int x, int y) const;
    void setPixel(int x, int y, Rgb colour);
    void fill(Rgb colour);

private:
    int width_;
    int height_;
    std::vector<std::uint32_t> words_;
};

// Raster operations understood by BitBlt; the values are the classic ones.
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;  // dest = source
inline constexpr std::uint32_t SRCAND = 0x008800C6;  // dest = dest AND source

// Combines the w x h rectangle of `src` at (sx, sy) into `dest` at (x, y).
// Returns the destination rectangle that was changed: the requested one
// clipped to both surfaces (any int values are safe), or an empty one for an
// unknown raster operation. `dest` and `src` may be the same surface.
Rect BitBlt(Surface& dest, int x, int y, int w, int h, const Surface& src, int sx, int sy,
    std::uint32_t rop);

}  // namespace velmora
