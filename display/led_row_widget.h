#pragma once
// LedRowWidget shows one row surface of `LedRows` on screen: its 576 x 48
// pixels inside a 2-pixel sunken border on black. The surface is painted
// through a QImage that wraps its bytes, each surface pixel as a whole
// number of device pixels so the LEDs stay crisp on high-DPI screens. It
// draws nothing of its own; LedRowsView tells it which part changed.

#include "display/led_rows.h"
#include "display/surface.h"

#include <QFrame>
#include <QImage>

#include <array>

namespace velmora {

class LedRowWidget : public QFrame {
    Q_OBJECT

public:
    static constexpr int kBorder = 2;

    // `row` must outlive the widget; its size is fixed.
    explicit LedRowWidget(const Surface& row, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // Device pixels per surface pixel: the whole part of the screen's
    // device pixel ratio, at least 1.
    int pixelScale() const;

    // Marks a changed rectangle of the surface for the next paint. All
    // that one tick or one click changes is painted together, once, as
    // the rectangle that bounds it.
    void showArea(Rect area);

    // Paints at once whatever is marked and not yet painted.
    void showPending();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the surface goes, in device pixels of the widget.
    QRect deviceTarget() const;
    // The widget rectangle, in logical pixels, that covers `area` of the surface.
    QRect widgetRect(Rect area) const;

    const QImage image_;
    Rect pendingArea_;  // in surface pixels; empty when all is shown
};

// Forwards what LedRows reports to the widgets of its three rows, so that
// each row repaints only the part that blits changed, not the whole row.
class LedRowsView : public LedRowsObserver {
public:
    explicit LedRowsView(std::array<LedRowWidget*, LedRows::kRowCount> widgets);

    void blitted(int ledNo, Rect area) override;
    void cleared(int ledNo) override;
    // Paints at once, on every row, what was drawn and not yet shown.
    void showNow() override;

private:
    LedRowWidget* widget(int ledNo) const;

    std::array<LedRowWidget*, LedRows::kRowCount> widgets_;
};

}  // namespace velmora
