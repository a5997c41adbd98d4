#pragma once
// A copy of a surface at another size, the screen's device pixel size of a
// row, kept up to date one changed rectangle at a time. Each device pixel
// takes the colour of the surface pixel it falls on (nearest neighbour), so
// the two colours of a glyph stay two colours and segment edges stay sharp
// at any scale, 1.25 as well as 2. It knows nothing of widgets or screens.

#include "display/surface.h"

#include <vector>

namespace velmora {

class ScaledSurface {
public:
    // `source` must outlive this copy. The copy starts as a full copy.
    ScaledSurface(const Surface& source, int width, int height);

    const Surface& image() const { return scaled_; }

    // Copies `area` of the source (in source pixels, clipped to it) again
    // and returns the rectangle of the copy that it covers.
    Rect update(Rect area);

    // The rectangle of the copy that covers `area` of the source.
    Rect scaledRect(Rect area) const;

private:
    const Surface& source_;
    Surface scaled_;
    // Edges: source column x covers copy columns edgeX_[x] .. edgeX_[x + 1] - 1.
    std::vector<int> edgeX_, edgeY_;
    // For each copy column and row, the source column and row it shows.
    std::vector<int> sourceX_, sourceY_;
};

}  // namespace velmora
