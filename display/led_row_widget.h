#pragma once
// LedRowWidget shows one row surface of `LedRows` on screen: its 576 x 48
// pixels inside a 2-pixel sunken border on black, filling that area at any
// scale factor. It keeps a copy of the row at the device pixel size, drawn
// so that the LEDs stay sharp and evenly thick (see DeviceRow), brings only
// the changed part of it up to date, and paints it one to one. It draws
// nothing of its own but, while it has the keyboard focus, the style's focus
// ring over its border; LedRowsView tells it which part changed. What the
// row says in words comes from whoever set the words source.

#include "display/device_row.h"
#include "display/led_rows.h"
#include "display/surface.h"

#include <QFrame>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QPainter;

namespace velmora {

class LedRowWidget : public QFrame {
    Q_OBJECT

public:
    static constexpr int kBorder = 2;

    // Row `ledNo` of `rows`, which must outlive the widget; its size is fixed.
    LedRowWidget(const LedRows& rows, int ledNo, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // Marks a changed rectangle of the surface for the next paint. All
    // that one tick or one click changes is painted together, once, as
    // the rectangle that bounds it.
    void showArea(Rect area);

    // Paints at once whatever is marked and not yet painted.
    void showPending();

    // What the row shows, in words a speech synthesizer reads well; empty
    // until a source is set.
    using WordsSource = std::function<QString()>;
    void setWordsSource(WordsSource source) { wordsSource_ = std::move(source); }
    QString words() const { return wordsSource_ ? wordsSource_() : QString(); }

    // Tells assistive technology that the words may have changed: an event
    // goes out only when they differ from what it was last told.
    void announceWords();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The widget rectangle, in logical pixels, that covers `area` of the surface.
    QRect widgetRect(Rect area) const;
    // What to paint into a drawing area of `size` device pixels, up to date:
    // the surface itself when the sizes agree, else its scaled copy.
    const Surface& scaledCopy(QSize size);

    void paintFocusRing(QPainter& painter);

    const LedRows& rows_;
    const int ledNo_;
    const Surface& row_;
    std::unique_ptr<DeviceRow> scaled_;
    WordsSource wordsSource_;
    QString announced_;  // the words assistive technology was last told
    Rect pendingArea_;  // in surface pixels; empty when all is shown
    Rect unscaledArea_;  // changed since the scaled copy was last brought up to date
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
