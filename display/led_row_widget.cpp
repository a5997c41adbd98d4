#include "display/led_row_widget.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// A read-only view of the surface's bytes: no copy, so the widget always
// shows what the blits last put there.
QImage WrapSurface(const Surface& row)
{
    return QImage(row.bits(), row.width(), row.height(), row.bytesPerLine(),
                  QImage::Format_RGB888);
}

Rect Bounding(Rect a, Rect b)
{
    if (a.isEmpty())
        return b;
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.w, b.x + b.w), bottom = std::max(a.y + a.h, b.y + b.h);
    return {left, top, right - left, bottom - top};
}

}  // namespace

LedRowWidget::LedRowWidget(const Surface& row, QWidget* parent)
    : QFrame(parent), image_(WrapSurface(row))
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(kBorder);
    setFocusPolicy(Qt::NoFocus);
    // The border and the black drawing area cover every pixel, so the window
    // behind need not be painted first: a blit then costs one paint event, not two.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(sizeHint());
}

QSize LedRowWidget::sizeHint() const
{
    return image_.size() + QSize(2 * kBorder, 2 * kBorder);
}

int LedRowWidget::pixelScale() const
{
    // The small allowance keeps a ratio such as 1.9999 from rounding down.
    const double ratio = devicePixelRatioF();
    return std::max(1, static_cast<int>(std::floor(ratio + 1e-6)));
}

QRect LedRowWidget::deviceTarget() const
{
    const double ratio = devicePixelRatioF();
    const QRect area = contentsRect();
    const QRect deviceArea(QPoint(qRound(area.left() * ratio), qRound(area.top() * ratio)),
                           QPoint(qRound((area.right() + 1) * ratio) - 1,
                                  qRound((area.bottom() + 1) * ratio) - 1));
    const QSize size = image_.size() * pixelScale();
    // On a fractional ratio the surface is centred in the black area that is left over.
    const QPoint offset(std::max(0, (deviceArea.width() - size.width()) / 2),
                        std::max(0, (deviceArea.height() - size.height()) / 2));
    return QRect(deviceArea.topLeft() + offset, size);
}

QRect LedRowWidget::widgetRect(Rect area) const
{
    const double ratio = devicePixelRatioF();
    const int scale = pixelScale();
    const QRect target = deviceTarget();
    const QRectF device(target.left() + area.x * scale, target.top() + area.y * scale,
                        area.w * scale, area.h * scale);
    const QRectF logical(device.topLeft() / ratio, device.size() / ratio);
    return logical.toAlignedRect();
}

void LedRowWidget::showArea(Rect area)
{
    if (area.isEmpty())
        return;
    // Painting each blit on its own would cost a paint and a flush to the
    // screen per blit, so the cells of one tick are painted together. Their
    // bounding box, not each cell, because every separate rectangle costs a
    // copy to the screen of its own: measured, that made a tick dearer than
    // repainting the few unchanged columns between the cells.
    const Rect grown = Bounding(pendingArea_, area);
    if (grown == pendingArea_)
        return;  // a tint over the glyph just copied: already marked
    pendingArea_ = grown;
    update(widgetRect(pendingArea_) & contentsRect());
}

void LedRowWidget::showPending()
{
    if (pendingArea_.isEmpty() || testAttribute(Qt::WA_WState_InPaintEvent))
        return;
    repaint(widgetRect(pendingArea_) & contentsRect());
}

void LedRowWidget::paintEvent(QPaintEvent* event)
{
    if (event->rect().contains(widgetRect(pendingArea_) & contentsRect()))
        pendingArea_ = {};
    // A blit repaints a cell inside the drawing area, where the surface covers
    // every pixel that can change: the border and the black around the
    // surface are drawn only when the window system asks for more.
    const QRect area = contentsRect();
    const bool cellsOnly = area.contains(event->rect());
    if (!cellsOnly)
        QFrame::paintEvent(event);

    QPainter painter(this);
    if (!cellsOnly) {
        painter.setClipRect(area);
        painter.fillRect(event->rect() & area, Qt::black);
    }

    // Drawn in device pixels at a whole scale, without smoothing, so that
    // every surface pixel becomes a sharp square.
    const double ratio = devicePixelRatioF();
    painter.scale(1.0 / ratio, 1.0 / ratio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(deviceTarget(), image_);
}

LedRowsView::LedRowsView(std::array<LedRowWidget*, LedRows::kRowCount> widgets)
    : widgets_(widgets)
{
}

LedRowWidget* LedRowsView::widget(int ledNo) const
{
    if (ledNo < 0 || ledNo >= LedRows::kRowCount)
        return nullptr;
    return widgets_[ledNo];
}

void LedRowsView::blitted(int ledNo, Rect area)
{
    if (LedRowWidget* row = widget(ledNo))
        row->showArea(area);
}

void LedRowsView::showNow()
{
    for (LedRowWidget* row : widgets_)
        row->showPending();
}

void LedRowsView::cleared(int ledNo)
{
    LedRowWidget* row = widget(ledNo);
    if (!row)
        return;
    row->showArea({0, 0, LedRows::kWidth, LedRows::kHeight});
}

}  // namespace velmora
