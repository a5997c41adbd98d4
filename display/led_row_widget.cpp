#include "display/led_row_widget.h"

#include "display/led_row_accessible.h"

#include <QAccessible>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace velmora {

namespace {

// A read-only view of a surface's pixels, without a copy. RGB32 is the
// format of the window's back buffer, so drawing it is a plain copy.
QImage Wrap(const Surface& surface)
{
    return QImage(surface.bits(), surface.width(), surface.height(), surface.bytesPerLine(),
        QImage::Format_RGB32);
}

Rect Bounding(Rect a, Rect b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.w, b.x + b.w), bottom = std::max(a.y + a.h, b.y + b.h);
    return {left, top, right - left, bottom - top};
}

}  // namespace

LedRowWidget::LedRowWidget(const LedRows& rows, int ledNo, QWidget* parent)
    : QFrame(parent)
    , rows_(rows)
    , ledNo_(ledNo)
    , row_(rows.picDate(ledNo))
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(kBorder);
    // Reached with Tab, so that a screen reader can be taken to a row and
    // read it; a click leaves the focus on the keys.
    setFocusPolicy(Qt::TabFocus);
    // The border and the black drawing area cover every pixel, so the window
    // behind need not be painted first: a blit then costs one paint event, not two.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(sizeHint());
    InstallLedRowAccessibility();
}

QSize LedRowWidget::sizeHint() const
{
    return QSize(row_.width() + 2 * kBorder, row_.height() + 2 * kBorder);
}

QRect LedRowWidget::widgetRect(Rect area) const
{
    // One surface pixel is one logical pixel. On a fractional scale a
    // device pixel at the edge of the area may belong to its neighbour, so
    // the rectangle takes one pixel more on each side.
    const QRect logical(
        contentsRect().left() + area.x, contentsRect().top() + area.y, area.w, area.h);
    return logical.adjusted(-1, -1, 1, 1) & contentsRect();
}

void LedRowWidget::showArea(Rect area)
{
    if (area.isEmpty())
        return;
    unscaledArea_ = Bounding(unscaledArea_, area);
    // Painting each blit on its own would cost a paint and a flush to the
    // screen per blit, so the cells of one tick are painted together. Their
    // bounding box, not each cell, because every separate rectangle costs a
    // copy to the screen of its own: measured, that made a tick dearer than
    // repainting the few unchanged columns between the cells.
    const Rect grown = Bounding(pendingArea_, area);
    if (grown == pendingArea_)
        return;  // a tint over the glyph just copied: already marked
    pendingArea_ = grown;
    update(widgetRect(pendingArea_));
}

void LedRowWidget::showPending()
{
    if (pendingArea_.isEmpty() || testAttribute(Qt::WA_WState_InPaintEvent))
        return;
    repaint(widgetRect(pendingArea_));
}

const Surface& LedRowWidget::scaledCopy(QSize size)
{
    // At 100 % the surface itself is painted, without a copy.
    if (size.width() == row_.width() && size.height() == row_.height()) {
        scaled_.reset();
        unscaledArea_ = {};
        return row_;
    }
    const bool sameSize = scaled_ && scaled_->image().width() == size.width()
        && scaled_->image().height() == size.height();
    if (!sameSize) {
        // First shown, or moved to a screen of another scale: copied whole.
        scaled_ = std::make_unique<DeviceRow>(rows_, ledNo_, size.width(), size.height());
        unscaledArea_ = {};
    } else if (!unscaledArea_.isEmpty()) {
        scaled_->update(unscaledArea_);
        unscaledArea_ = {};
    }
    return scaled_->image();
}

void LedRowWidget::paintEvent(QPaintEvent* event)
{
    if (event->rect().contains(widgetRect(pendingArea_)))
        pendingArea_ = {};
    // A blit repaints a cell inside the drawing area, where the surface covers
    // every pixel that can change: the border is drawn only when the window
    // system asks for more.
    const QRect area = contentsRect();
    const bool border = !area.contains(event->rect());
    if (border)
        QFrame::paintEvent(event);

    // Painted in device pixels: the drawing area's edges rounded to whole
    // device pixels, and the scaled copy put there one to one.
    QPainter painter(this);
    if (border && hasFocus())
        paintFocusRing(painter);
    const QTransform toDevice = painter.deviceTransform();
    const QRectF deviceArea = toDevice.mapRect(QRectF(area));
    const QPoint topLeft(qRound(deviceArea.left()), qRound(deviceArea.top()));
    const QSize size(
        qRound(deviceArea.right()) - topLeft.x(), qRound(deviceArea.bottom()) - topLeft.y());
    const Surface& copy = scaledCopy(size);
    painter.setClipRect(area);
    painter.setWorldTransform(toDevice.inverted());
    painter.drawImage(topLeft, Wrap(copy));
}

// The style's focus ring round the widget; the drawing area is painted over
// it afterwards, so what the row shows is never covered.
void LedRowWidget::paintFocusRing(QPainter& painter)
{
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = Qt::black;
    painter.save();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    painter.restore();
}

void LedRowWidget::announceWords()
{
    // Nobody listens: the words are not even worked out.
    if (!QAccessible::isActive())
        return;
    QString now = words();
    if (now == announced_)
        return;
    QAccessibleTextUpdateEvent event(this, 0, announced_, now);
    QAccessible::updateAccessibility(&event);
    announced_ = std::move(now);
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
