// The window at the desktop font sizes people choose, 9 (the default), 12
// and 14 points: every caption, status text and key label fits the
// rectangle it is drawn in, the window growing with its font where the
// designed size cannot hold it, its controls by one factor and the LED rows
// at their own size; at 9 points everything lies where it was designed.
// Built once at scale 1 and, with VELMORA_TEST_SCALE_FACTOR, at 150 %.

#include "core/demo_mode.h"
#include "core/errand_texts.h"
#include "core/recovery/startup_notice.h"
#include "display/led_row_widget.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_sound_player.h"
#include "tests/support/scaled_qt_main.h"
#include "tests/support/window_parts.h"
#include "ui/form1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

// The application font for as long as the guard lives.
class AppFontGuard {
public:
    explicit AppFontGuard(const QFont& font)
        : previous_(QApplication::font())
    {
        QApplication::setFont(font);
    }
    ~AppFontGuard() { QApplication::setFont(previous_); }
    AppFontGuard(const AppFontGuard&) = delete;
    AppFontGuard& operator=(const AppFontGuard&) = delete;

private:
    QFont previous_;
};

::testing::AssertionResult LabelFits(const QLabel& label)
{
    const QRect room = label.contentsRect();
    // Centring is left out, as the label does when it sizes itself: it
    // only rounds the height up.
    const int flags = static_cast<int>(label.alignment() & ~Qt::AlignVCenter & ~Qt::AlignHCenter)
        | (label.wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = label.fontMetrics().boundingRect(
        QRect(room.topLeft(), QSize(room.width(), QWIDGETSIZE_MAX)), flags, label.text());
    if (needed.height() <= room.height() && needed.width() <= room.width())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "'" << label.text().toStdString() << "' needs " << needed.width() << "x"
        << needed.height() << " in " << room.width() << "x" << room.height();
}

::testing::AssertionResult ButtonFits(const QPushButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    const QRect room
        = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    const QRect needed = button.fontMetrics().boundingRect(button.text());
    if (needed.width() <= room.width() && button.fontMetrics().height() <= room.height())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "'" << button.text().toStdString() << "' needs " << needed.width() << "x"
        << button.fontMetrics().height() << " in " << room.width() << "x" << room.height();
}

class LargeFontsTest : public ::testing::TestWithParam<int> {
protected:
    LargeFontsTest()
        : font_(QFont(QStringLiteral("DejaVu Sans"), GetParam()))
        , window_(std::make_unique<Form1>(clock_, player_, appDir_.path()))
    {
    }

    Form1& window() { return *window_; }

    void keys(const std::string& digits)
    {
        for (char c : digits)
            test::TenKey(*window_, c - '0')->click();
    }

    std::vector<QPushButton*> buttons()
    {
        std::vector<QPushButton*> all{
            test::CmdStart(*window_), test::CmdBack(*window_), test::CmdCancel(*window_)};
        for (int digit = 0; digit <= 9; ++digit)
            all.push_back(test::TenKey(*window_, digit));
        return all;
    }

    AppFontGuard font_;
    FakeClock clock_{JoinDateTime(2026, 12, 16, 12)};
    RecordingSoundPlayer player_;
    QTemporaryDir appDir_;
    std::unique_ptr<Form1> window_;
};

// Each build of this file names its suite after its scale factor, so that
// the test names stay unique.
#ifndef VELMORA_FONT_SUITE
#define VELMORA_FONT_SUITE LargeFontsX1
#endif
using VELMORA_FONT_SUITE = LargeFontsTest;

// Every text the status line shows in ordinary use and every refusal the
// program itself words, at this font.
TEST_P(VELMORA_FONT_SUITE, NoTextIsCut)
{
    for (int led = 0; led < 3; ++led)
        EXPECT_TRUE(LabelFits(*test::RowCaption(window(), led))) << "caption " << led;
    for (QPushButton* button : buttons())
        EXPECT_TRUE(ButtonFits(*button));

    const std::string words[] = {WindowControls::kInitialStatus, texts::kBack, texts::kSlipped,
        texts::kWaitingSlip, texts::kWaitingBack, texts::kKeysWait, texts::kEnding,
        texts::kSlipToThePresent, kDemoModeOnStatus, kDemoModeOffStatus, kAnotherCopyStatus,
        kSlipElsewhereStatus, std::string(texts::kNotEnded) + "Back did not happen: try again."};
    for (const std::string& text : words) {
        window().controls().setStatus(text);
        EXPECT_TRUE(LabelFits(*test::LblStatus(window())));
        EXPECT_TRUE(test::LblStatus(window())->toolTip().isEmpty()) << text;
    }
    // The refusals that the program words itself, with a long reason.
    test::MenuItem(window(), Control::mnuF_DemoMode)->trigger();
    keys("04");
    clock_.refuseAuthorize = "The time service did not answer: try again, or turn on Demo mode.";
    test::CmdStart(window())->click();
    EXPECT_TRUE(LabelFits(*test::LblStatus(window())));
}

TEST_P(VELMORA_FONT_SUITE, TheRowsKeepTheirSizeAndEverythingLiesInTheWindow)
{
    const QRect client = window().centralWidget()->rect();
    for (int led = 0; led < 3; ++led) {
        EXPECT_EQ(test::LedRow(window(), led)->size(), QSize(580, 52)) << led;
        EXPECT_TRUE(client.contains(test::LedRow(window(), led)->geometry())) << led;
        EXPECT_TRUE(client.contains(test::RowCaption(window(), led)->geometry())) << led;
        // The caption stands above its row, not over it.
        EXPECT_LE(
            test::RowCaption(window(), led)->geometry().bottom(), test::LedRow(window(), led)->y())
            << led;
    }
    const int rowsEnd = test::LedRow(window(), 2)->geometry().bottom();
    for (QWidget* widget :
        std::vector<QWidget*>{test::LblStatus(window()), test::TenKey(window(), 0)}) {
        EXPECT_TRUE(client.contains(widget->geometry()));
        EXPECT_GT(widget->y(), rowsEnd);
    }
    for (QPushButton* button : buttons())
        EXPECT_TRUE(client.contains(button->geometry())) << button->text().toStdString();
    // The controls keep their proportions: the keys stay square, to the pixel.
    EXPECT_NEAR(test::TenKey(window(), 5)->width(), test::TenKey(window(), 5)->height(), 1);
}

// 9 points is the font the window was designed at: nothing moves.
TEST_P(VELMORA_FONT_SUITE, AtNinePointsTheLayoutIsAsDesigned)
{
    if (GetParam() != 9) {
        EXPECT_GT(window().layoutScale(), 1.0);
        EXPECT_GT(window().centralWidget()->width(), Form1::kClientWidth);
        EXPECT_GT(window().centralWidget()->height(), Form1::kClientHeight);
        return;
    }
    EXPECT_EQ(window().layoutScale(), 1.0);
    EXPECT_EQ(window().centralWidget()->size(), QSize(583, 315));
    struct Placement {
        const char* name;
        QWidget* widget;
        QRect rect;
    };
    // clang-format off
    const Placement placements[] = {
        {"caption0", test::RowCaption(window(), 0), {0, 0, test::RowCaption(window(), 0)->width(), test::RowCaption(window(), 0)->height()}},
        {"caption2", test::RowCaption(window(), 2), {0, 144, test::RowCaption(window(), 2)->width(), test::RowCaption(window(), 2)->height()}},
        {"picDate0", test::LedRow(window(), 0), {0, 16, 580, 52}},
        {"picDate1", test::LedRow(window(), 1), {0, 88, 580, 52}},
        {"picDate2", test::LedRow(window(), 2), {0, 160, 580, 52}},
        {"lblStatus", test::LblStatus(window()), {8, 224, 465, 33}},
        {"cmdStart", test::CmdStart(window()), {312, 280, 73, 25}},
        {"cmdBack", test::CmdBack(window()), {400, 280, 73, 25}},
        {"key7", test::TenKey(window(), 7), {488, 216, 25, 25}},
        {"key5", test::TenKey(window(), 5), {512, 240, 25, 25}},
        {"key3", test::TenKey(window(), 3), {536, 264, 25, 25}},
        {"key0", test::TenKey(window(), 0), {488, 288, 49, 25}},
        {"cmdCancel", test::CmdCancel(window()), {536, 288, 25, 25}},
    };
    // clang-format on
    for (const Placement& p : placements)
        EXPECT_EQ(p.widget->geometry(), p.rect) << p.name;
    EXPECT_EQ(test::RowCaption(window(), 0)->font().pointSizeF(), 6.0);
}

// The desktop's font changed while the program runs: the window follows,
// to 9 points from a larger one and from 9 points to 14.
TEST_P(VELMORA_FONT_SUITE, FollowsTheDesktopFontWhileRunning)
{
    const int other = GetParam() == 9 ? 14 : 9;
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), other));
    QApplication::processEvents();
    if (other == 9) {
        EXPECT_EQ(window().layoutScale(), 1.0);
        EXPECT_EQ(window().centralWidget()->size(), QSize(583, 315));
        EXPECT_EQ(test::LblStatus(window())->geometry(), QRect(8, 224, 465, 33));
    } else {
        EXPECT_GT(window().layoutScale(), 1.0);
        EXPECT_GT(test::LblStatus(window())->height(), 33);
    }
    EXPECT_TRUE(LabelFits(*test::RowCaption(window(), 1)));
}

INSTANTIATE_TEST_SUITE_P(Points, VELMORA_FONT_SUITE, ::testing::Values(9, 12, 14),
    [](const auto& info) { return "Pt" + std::to_string(info.param); });

}  // namespace
}  // namespace velmora

int main(int argc, char** argv)
{
    return velmora::test::RunQtTestsAtScale(argc, argv, VELMORA_SCALE_FACTOR_OR_NONE);
}
