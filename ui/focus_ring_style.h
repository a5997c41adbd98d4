#pragma once
// The desktop's own style for the window's keys, buttons and LED rows, with
// a keyboard focus ring that can be seen: two solid pixels all round, in
// the style's highlight colour where that stands out from a button at least
// 3:1, in the button text colour otherwise. Many styles mark the focused
// button with a faint one-pixel line that low vision misses. Everything
// else is drawn by the style underneath; nothing changes until a key has
// moved the focus.

#include <QColor>
#include <QPalette>
#include <QProxyStyle>

namespace velmora {

class FocusRingStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int kRingWidth = 2;

    // Over a fresh copy of the application's style.
    FocusRingStyle();

    // The colour of the ring over buttons of this palette.
    static QColor RingColour(const QPalette& palette);
    // WCAG's contrast ratio of two colours, 1 to 21.
    static double Contrast(const QColor& a, const QColor& b);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;

private:
    static void drawRing(QPainter* painter, const QRect& rect, const QPalette& palette);
};

}  // namespace velmora
