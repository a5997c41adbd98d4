// The window as assistive technology finds it, on the offscreen platform:
// each LED row a named, read-only static text labelled by its caption whose
// text is the words the row shows; what Start will do and whether Demo mode
// is on readable; a focus ring that stands out and covers nothing the row
// shows. Which changes are announced is SpokenRows' (tests/core); that the
// announcements reach a screen reader is the end-to-end test's, since Qt
// sends none without an accessibility bus.

#include "display/led_row_widget.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_sound_player.h"
#include "tests/support/window_parts.h"
#include "ui/focus_ring_style.h"
#include "ui/form1.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <string>

namespace velmora {
namespace {

class AccessibilityTest : public ::testing::Test {
protected:
    void keys(const std::string& digits)
    {
        for (char c : digits)
            test::TenKey(window, c - '0')->click();
    }
    QAccessibleInterface* row(int led) const
    {
        return QAccessible::queryAccessibleInterface(test::LedRow(window, led));
    }
    QString words(int led) const { return row(led)->text(QAccessible::Value); }

    FakeClock clock{JoinDateTime(2026, 12, 16, 12)};
    RecordingSoundPlayer player;
    QTemporaryDir appDir;
    Form1 window{clock, player, appDir.path()};
};

TEST_F(AccessibilityTest, RowsAreReadOnlyTextsNamedAndLabelledByTheirCaptions)
{
    const char* names[] = {"Present time", "Destination time", "Real time"};
    const char* captions[] = {"PRESENT TIME", "DESTINATION TIME", "REAL TIME"};
    for (int led = 0; led < 3; ++led) {
        QAccessibleInterface* iface = row(led);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::StaticText) << led;
        EXPECT_EQ(iface->text(QAccessible::Name), names[led]);
        EXPECT_FALSE(iface->text(QAccessible::Description).isEmpty()) << led;
        EXPECT_TRUE(iface->state().readOnly) << led;
        EXPECT_TRUE(iface->state().focusable) << led;
        ASSERT_NE(iface->textInterface(), nullptr) << led;
        const auto labels = iface->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1) << led;
        EXPECT_EQ(labels.front().first->text(QAccessible::Name), captions[led]);
        EXPECT_EQ(labels.front().first->object(), test::RowCaption(window, led));
    }
}

// Keyed, slipped in Demo mode and back, as the rows show it: the words are
// the value and the whole text of each row.
TEST_F(AccessibilityTest, RowsSayWhatTheyShowInWords)
{
    window.refresh().Tick();
    EXPECT_EQ(words(0), "Wednesday 16 December 2026, 12:00:00");
    EXPECT_EQ(words(1), "blank");
    EXPECT_EQ(words(2), words(0));

    keys("1026198501");
    EXPECT_EQ(words(1), "October, 26, 1985, 01");
    QAccessibleTextInterface* text = row(1)->textInterface();
    EXPECT_EQ(text->text(0, text->characterCount()), words(1));
    EXPECT_EQ(text->text(0, -1), words(1));

    test::CmdStart(window)->click();
    window.refresh().Tick();
    EXPECT_EQ(words(0), "Saturday 26 October 1985, 01:00:00");
    EXPECT_EQ(words(1), "Saturday 26 October 1985, 01:00:00");
    EXPECT_EQ(words(2), "Wednesday 16 December 2026, 12:00:00");

    clock.advanceSeconds(61);
    test::CmdBack(window)->click();
    window.refresh().Tick();
    EXPECT_EQ(words(0), "Wednesday 16 December 2026, 12:01:01");
    EXPECT_EQ(words(1), "blank");
    EXPECT_EQ(words(2), words(0));
}

// Demo mode is a checked menu item, and Start says what it will do.
TEST_F(AccessibilityTest, DemoModeAndWhatStartWillDoCanBeRead)
{
    QMenu* file = window.menuBar()->actions().front()->menu();
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(file);
    ASSERT_NE(menu, nullptr);
    QAccessibleInterface* demo = nullptr;
    for (int i = 0; i < menu->childCount(); ++i)
        if (menu->child(i)->text(QAccessible::Name) == "Demo mode")
            demo = menu->child(i);
    ASSERT_NE(demo, nullptr);
    EXPECT_TRUE(demo->state().checkable);
    EXPECT_TRUE(demo->state().checked);
    QAccessibleInterface* start = QAccessible::queryAccessibleInterface(test::CmdStart(window));
    EXPECT_TRUE(start->text(QAccessible::Description).contains("only the display"));

    test::MenuItem(window, Control::mnuF_DemoMode)->trigger();
    EXPECT_FALSE(demo->state().checked);
    EXPECT_TRUE(start->text(QAccessible::Description).contains("computer's clock"));
}

// Reached with Tab, the keys and the rows show a ring of two solid pixels
// that stands out from a button 3:1 or more; the row's ring lies on its
// border only.
TEST_F(AccessibilityTest, KeyboardFocusShowsAStrongRing)
{
    window.show();
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    QApplication::processEvents();
    const QColor ring = FocusRingStyle::RingColour(test::TenKey(window, 5)->palette());
    EXPECT_GE(
        FocusRingStyle::Contrast(ring, test::TenKey(window, 5)->palette().color(QPalette::Button)),
        3.0);

    const QImage unfocused = test::TenKey(window, 5)->grab().toImage();
    test::TenKey(window, 5)->setFocus(Qt::TabFocusReason);
    const QImage focused = test::TenKey(window, 5)->grab().toImage();
    const int ratio = qRound(focused.devicePixelRatio());
    const int w = focused.width(), h = focused.height();
    for (int k = 0; k < 2 * ratio; ++k) {
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(focused.pixelColor(x, k), ring) << x << "," << k;
            ASSERT_EQ(focused.pixelColor(x, h - 1 - k), ring) << x << "," << h - 1 - k;
        }
        for (int y = 0; y < h; ++y) {
            ASSERT_EQ(focused.pixelColor(k, y), ring) << k << "," << y;
            ASSERT_EQ(focused.pixelColor(w - 1 - k, y), ring) << w - 1 - k << "," << y;
        }
    }
    EXPECT_NE(unfocused.pixelColor(0, h / 2), ring);

    LedRowWidget* dest = test::LedRow(window, 1);
    const QImage rowBefore = dest->grab().toImage();
    dest->setFocus(Qt::TabFocusReason);
    const QImage rowFocused = dest->grab().toImage();
    EXPECT_EQ(rowFocused.pixelColor(0, rowFocused.height() / 2), ring);
    const int border = LedRowWidget::kBorder * ratio;
    EXPECT_EQ(rowFocused.copy(border, border, rowFocused.width() - 2 * border,
                  rowFocused.height() - 2 * border),
        rowBefore.copy(
            border, border, rowBefore.width() - 2 * border, rowBefore.height() - 2 * border));
}

}  // namespace
}  // namespace velmora
