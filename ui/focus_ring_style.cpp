/*
 * Paints the keyboard focus ring over what a wrapped style draws. Both overrides lead to drawRing,
 * which takes its colour from RingColour, and that choice rests on Contrast and Luminance. Nothing
 * is stored between calls: the ring follows from the option and palette passed in.
 */
#include "ui/focus_ring_style.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <cmath>

namespace velmora {

namespace {

// The least contrast WCAG asks of a focus indicator against what it adjoins.
constexpr double kLeastContrast = 3.0;

// Relative luminance, 0 for black to 1 for white; each channel is made linear before weighting,
// because sRGB values are not proportional to light.
double Luminance(const QColor& colour)
{
    const auto channel
        = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

}  // namespace

// A new instance is created by name because QProxyStyle takes ownership of its base, and the
// application's own style already has an owner.
FocusRingStyle::FocusRingStyle()
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
{
}

double FocusRingStyle::Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    // Lighter over darker, so argument order does not matter; white on black gives 1.05 / 0.05 =
    // 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor FocusRingStyle::RingColour(const QPalette& palette)
{
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor button = palette.color(QPalette::Active, QPalette::Button);
    // Yellow on a white button gives about 1.05 / 0.98 = 1.07, so the text colour is used.
    if (Contrast(highlight, button) >= kLeastContrast)
        return highlight;
    return palette.color(QPalette::Active, QPalette::ButtonText);
}

// Solid and square, without antialiasing: two whole pixels at any scale.
void FocusRingStyle::drawRing(QPainter* painter, const QRect& rect, const QPalette& palette)
{
    const QColor colour = RingColour(palette);
    const int w = kRingWidth;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), w), colour);
    // QRect::bottom() is top + height - 1, hence the + 1: with top 0 and height 25 the strip
    // covers 23 and 24.
    painter->fillRect(QRect(rect.left(), rect.bottom() - w + 1, rect.width(), w), colour);
    // The sides leave out the corners, so a translucent colour is not laid on twice.
    painter->fillRect(QRect(rect.left(), rect.top() + w, w, rect.height() - 2 * w), colour);
    painter->fillRect(
        QRect(rect.right() - w + 1, rect.top() + w, w, rect.height() - 2 * w), colour);
    painter->restore();
}

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
    QPainter* painter, const QWidget* widget) const
{
    if (element == PE_FrameFocusRect) {
        drawRing(painter, option->rect, option->palette);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void FocusRingStyle::drawControl(ControlElement element, const QStyleOption* option,
    QPainter* painter, const QWidget* widget) const
{
    // The button goes first, or it would paint over the ring.
    QProxyStyle::drawControl(element, option, painter, widget);
    const bool keyboardFocus
        = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
    if (element == CE_PushButton && keyboardFocus)
        drawRing(painter, option->rect, option->palette);
}

}  // namespace velmora
