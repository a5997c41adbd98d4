#include "display/device_row.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace velmora {

namespace {

constexpr int kColumn = LedRows::kColumnWidth;

// The sheets at one size, made once for all the rows that show at it and
// freed with the last of them.
std::shared_ptr<const GlyphSheets> SheetsAt(int unit)
{
    static std::map<int, std::weak_ptr<const GlyphSheets>> made;
    std::weak_ptr<const GlyphSheets>& slot = made[unit];
    if (std::shared_ptr<const GlyphSheets> sheets = slot.lock())
        return sheets;
    auto sheets = std::make_shared<const GlyphSheets>(MakeGlyphSheets(unit));
    slot = sheets;
    return sheets;
}

}  // namespace

std::optional<int> DeviceRow::UnitFor(int width, int height)
{
    if (width <= 0 || width % LedRows::kColumns != 0)
        return std::nullopt;
    const int unit = width / LedRows::kColumns;
    if (height * kColumn != LedRows::kHeight * unit)
        return std::nullopt;
    return unit;
}

DeviceRow::DeviceRow(const LedRows& rows, int ledNo, int width, int height)
    : rows_(rows)
    , ledNo_(ledNo)
{
    if (const std::optional<int> unit = UnitFor(width, height)) {
        unit_ = *unit;
        sheets_ = SheetsAt(unit_);
        image_.emplace(width, height);
        update({0, 0, LedRows::kWidth, LedRows::kHeight});
        return;
    }
    scaled_.emplace(rows.picDate(ledNo), width, height);
}

const Surface& DeviceRow::image() const
{
    return image_ ? *image_ : scaled_->image();
}

Rect DeviceRow::update(Rect area)
{
    if (scaled_)
        return scaled_->update(area);
    const int left = std::max(area.x, 0);
    const int right = std::min(area.x + area.w, LedRows::kWidth);
    if (area.isEmpty() || right <= left || area.y >= LedRows::kHeight || area.y + area.h <= 0)
        return {};
    const int first = left / kColumn, end = (right + kColumn - 1) / kColumn;
    for (int column = first; column < end; ++column)
        drawColumn(column);
    // Whole columns, the full height: a column is drawn whole or not at all.
    return {first * unit_, 0, (end - first) * unit_, image_->height()};
}

// A known column is its sheet window copied and ANDed as on the row; an
// unknown one is its row pixels, each grown to the device size.
void DeviceRow::drawColumn(int column)
{
    Surface& image = *image_;
    const int x = column * unit_;
    const int height = image.height();
    const ColumnContent& content = rows_.columns(ledNo_)[column];
    if (!content.known) {
        const Surface& row = rows_.picDate(ledNo_);
        for (int y = 0; y < height; ++y) {
            const std::uint32_t* from
                = row.words() + static_cast<std::size_t>(y * kColumn / unit_) * row.width();
            std::uint32_t* to = image.words() + static_cast<std::size_t>(y) * image.width() + x;
            for (int dx = 0; dx < unit_; ++dx)
                to[dx] = from[column * kColumn + dx * kColumn / unit_];
        }
        return;
    }
    const auto toDevice = [this](int rowPixels) { return rowPixels * unit_ / kColumn; };
    const ColumnContent::Window& copied = content.copied;
    BitBlt(image, x, 0, unit_, height, sheets_->sheet(copied.sheet), toDevice(copied.sx),
        toDevice(copied.sy), SRCCOPY);
    if (content.anded) {
        const ColumnContent::Window& mask = content.mask;
        BitBlt(image, x, 0, unit_, height, sheets_->sheet(mask.sheet), toDevice(mask.sx),
            toDevice(mask.sy), SRCAND);
    }
}

}  // namespace velmora
