#include "display/scaled_surface.h"

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

// Where each of the `from` source pixels begins among `to` pixels, rounded
// to the nearest edge, with the end as the last entry.
std::vector<int> Edges(int from, int to)
{
    std::vector<int> edges(static_cast<std::size_t>(from) + 1);
    for (int k = 0; k <= from; ++k)
        edges[k] = from == 0
            ? 0
            : static_cast<int>((static_cast<long long>(k) * to * 2 + from) / (from * 2));
    return edges;
}

// The inverse of the edges: the source pixel that each copy pixel shows.
std::vector<int> Sources(const std::vector<int>& edges, int to)
{
    std::vector<int> sources(static_cast<std::size_t>(std::max(to, 0)));
    for (std::size_t k = 0; k + 1 < edges.size(); ++k)
        for (int d = edges[k]; d < edges[k + 1]; ++d)
            sources[d] = static_cast<int>(k);
    return sources;
}

Rect Clipped(Rect area, int width, int height)
{
    const int left = std::max(area.x, 0), top = std::max(area.y, 0);
    const int right = std::min(area.x + area.w, width), bottom = std::min(area.y + area.h, height);
    return {left, top, right - left, bottom - top};
}

}  // namespace

ScaledSurface::ScaledSurface(const Surface& source, int width, int height)
    : source_(source)
    , scaled_(width, height)
    , edgeX_(Edges(source.width(), scaled_.width()))
    , edgeY_(Edges(source.height(), scaled_.height()))
    , sourceX_(Sources(edgeX_, scaled_.width()))
    , sourceY_(Sources(edgeY_, scaled_.height()))
{
    update({0, 0, source.width(), source.height()});
}

Rect ScaledSurface::scaledRect(Rect area) const
{
    const Rect clipped = Clipped(area, source_.width(), source_.height());
    if (clipped.isEmpty())
        return {};
    const int left = edgeX_[clipped.x], right = edgeX_[clipped.x + clipped.w];
    const int top = edgeY_[clipped.y], bottom = edgeY_[clipped.y + clipped.h];
    return {left, top, right - left, bottom - top};
}

Rect ScaledSurface::update(Rect area)
{
    const Rect target = scaledRect(area);
    const std::uint32_t* from = source_.words();
    std::uint32_t* to = scaled_.words();
    const int stride = scaled_.width();
    const std::size_t span = sizeof(std::uint32_t) * std::max(target.w, 0);
    for (int y = target.y; y < target.y + target.h; ++y) {
        std::uint32_t* row = to + static_cast<std::size_t>(y) * stride + target.x;
        // A row that shows the same source row as the one above is a copy of it.
        if (y > target.y && sourceY_[y] == sourceY_[y - 1]) {
            std::memcpy(row, row - stride, span);
            continue;
        }
        const std::uint32_t* sourceRow
            = from + static_cast<std::size_t>(sourceY_[y]) * source_.width();
        for (int x = target.x; x < target.x + target.w; ++x, ++row)
            *row = sourceRow[sourceX_[x]];
    }
    return target;
}

}  // namespace velmora
