/*
 * Drives the real main window with a fake clock and a recording sound player, and checks layout,
 * command availability, status texts, sounds and the two Help menu windows. The fixture builds a
 * new window for each test, so tests start idle with Demo mode on and share nothing. Input goes in
 * through clicks on the buttons and triggers on the menu items, and results are read from the
 * widgets, from the window's controls object and from what the two fakes recorded. Tests that
 * depend on native window state, on painting or on a modal box also need events to be processed
 * before they can check anything.
 */
#include "core/errand_texts.h"
#include "display/led_row_widget.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_sound_player.h"
#include "tests/support/window_parts.h"
#include "ui/form1.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::PrintTo;

// The window is built from the clock, the player and the folder, so it is declared after them:
// members are destroyed in reverse order, and the window goes first. The folder starts empty,
// which is why the help file is missing until a test writes one.
class Form1Test : public ::testing::Test {
protected:
    // Takes decimal digits only, since the key's number is the character minus '0'. The clicks run
    // one after another without a turn of the event loop between them.
    void keys(const std::string& digits)
    {
        for (char c : digits)
            test::TenKey(window, c - '0')->click();
    }
    // File > Exit chosen inside the event loop, as a person chooses it: the
    // loop must end (a guard ends it otherwise, and the test fails).
    void exitProgram()
    {
        // Queued before exec() is entered, so the item is triggered by the running loop; triggered
        // directly here, it would ask a loop that has not started to quit.
        QTimer::singleShot(0, &window, [this] { test::MenuItem(window, "mnuF_Exit")->trigger(); });
        QTimer guard;
        guard.setSingleShot(true);
        // Exit code 99 tells a loop ended by the guard from one ended by the program, which
        // returns 0. The guard is a local, so it cannot fire into a later loop once this method
        // has returned.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
    }
    // Matches the end of each recorded path, so the folder in front of the file name does not
    // matter. The count covers everything played since the fixture was built.
    int cuesOf(const std::string& file) const
    {
        return static_cast<int>(std::count_if(player.played.begin(), player.played.end(),
            [&](const std::string& p) { return p.ends_with(file); }));
    }

    FakeClock clock{JoinDateTime(2026, 12, 16, 12)};
    RecordingSoundPlayer player;
    QTemporaryDir appDir;
    Form1 window{clock, player, appDir.path()};
};

TEST_F(Form1Test, StartsWithTheStoredCaptionsStatesAndFocus)
{
    window.show();
    EXPECT_EQ(window.windowTitle(), "Velmora");
    EXPECT_FALSE(test::CmdStart(window)->isEnabled());
    EXPECT_FALSE(test::CmdCancel(window)->isEnabled());
    EXPECT_FALSE(test::CmdBack(window)->isEnabled());
    EXPECT_FALSE(test::MenuItem(window, Control::mnuF_TimeSlip)->isEnabled());
    EXPECT_FALSE(test::MenuItem(window, Control::mnuF_Back)->isEnabled());
    EXPECT_TRUE(test::MenuItem(window, Control::mnuF_DemoMode)->isEnabled());
    EXPECT_TRUE(test::MenuItem(window, Control::mnuF_DemoMode)->isChecked());
    EXPECT_FALSE(test::MenuItem(window, "mnuF_Quiet")->isChecked());
    EXPECT_EQ(test::MenuItem(window, "mnuH_Help")->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(test::LblStatus(window)->text(), "Click Ten-keys to input destination time.");
    // Asks the window for its own focus widget, which is known even when the platform has not made
    // the window active.
    EXPECT_EQ(window.focusWidget(), test::TenKey(window, 0));
    EXPECT_EQ(window.helpFile(), QDir(appDir.path()).filePath("VELMORA.HLP"));
    EXPECT_TRUE(player.played.empty());
}

// Geometry is read without showing the window, so the places must be set by the time the
// constructor returns. The keys are 25 pixels wide but 24 apart, so neighbours share a one-pixel
// edge: key 7 starts at 488 and key 5 at 512, and key 0 ends at 488 + 49 = 537 where C starts at
// 536.
TEST_F(Form1Test, ControlsLieAtTheirPixelPositions)
{
    struct Placement {
        const char* name;
        QWidget* widget;
        QRect rect;
    };
    // clang-format off
    const Placement placements[] = {
        {"picDate0", test::LedRow(window, 0), {0, 16, 580, 52}},
        {"picDate1", test::LedRow(window, 1), {0, 88, 580, 52}},
        {"picDate2", test::LedRow(window, 2), {0, 160, 580, 52}},
        {"lblStatus", test::LblStatus(window), {8, 224, 465, 33}},
        {"cmdStart", test::CmdStart(window), {312, 280, 73, 25}},
        {"cmdBack", test::CmdBack(window), {400, 280, 73, 25}},
        {"key7", test::TenKey(window, 7), {488, 216, 25, 25}},
        {"key9", test::TenKey(window, 9), {536, 216, 25, 25}},
        {"key5", test::TenKey(window, 5), {512, 240, 25, 25}},
        {"key1", test::TenKey(window, 1), {488, 264, 25, 25}},
        {"key3", test::TenKey(window, 3), {536, 264, 25, 25}},
        {"key0", test::TenKey(window, 0), {488, 288, 49, 25}},
        {"cmdCancel", test::CmdCancel(window), {536, 288, 25, 25}},
    };
    // clang-format on
    for (const Placement& p : placements)
        EXPECT_EQ(p.widget->geometry(), p.rect) << p.name;
    EXPECT_EQ(window.centralWidget()->size(), QSize(583, 315));
}

// The window has no maximise button of its own, but a title bar that Qt
// draws (on Wayland) has one, and a window manager may be asked by other
// means: whichever way comes, the window is back in its normal state at its
// own size, and keeps that size fixed.
TEST_F(Form1Test, CannotBeMaximisedOrMadeFullScreen)
{
    window.show();
    QApplication::processEvents();
    // Taken after the window is shown and its events have run, so that it is the settled size
    // which the requests below must leave unchanged.
    const QSize size = window.size();
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window.minimumSize(), size);
    EXPECT_EQ(window.maximumSize(), size);

    struct Request {
        const char* name;
        std::function<void()> ask;
    };
    // clang-format off
    const Request requests[] = {
        // What Qt's own title bar does with a click on its maximise button.
        {"title bar button", [&] { window.windowHandle()->setWindowStates(Qt::WindowMaximized); }},
        {"widget", [&] { window.showMaximized(); }},
        {"full screen", [&] { window.showFullScreen(); }},
    };
    // clang-format on
    const auto normalAgain = [&] {
        // Both conditions must hold: a wait for the state alone could end before the size limit is
        // back, and the size checks would then run too early.
        return !(window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
            && window.maximumSize() == size;
    };
    for (const Request& r : requests) {
        r.ask();
        QElapsedTimer waited;
        waited.start();
        // State changes may arrive as events after the request returns, so events are pumped until
        // the window is normal again. The limit of 10,000 ms turns a window that stays maximised
        // into failed checks below instead of a hang.
        while (!normalAgain() && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen), 0) << r.name;
        // The widget and its native window each keep a state of their own, so both are checked;
        // one could be normal while the other still counts as maximised.
        EXPECT_EQ(
            window.windowHandle()->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen), 0)
            << r.name;
        EXPECT_EQ(window.size(), size) << r.name;
        EXPECT_EQ(window.minimumSize(), size) << r.name;
        EXPECT_EQ(window.maximumSize(), size) << r.name;
    }
}

// The availability table, walked by clicking the real buttons.
TEST_F(Form1Test, AvailabilityFollowsEntrySlipResetAndBack)
{
    // One action and what must hold after it. The steps build on each other, so their order
    // matters: the 3 and 9 keyed while slipped follow month 04 as day 39, which is refused and
    // resets the entry, and the 0 after that begins a new one.
    struct Step {
        const char* what;
        std::function<void()> act;
        Mode mode;
        bool cancel;
    };
    // clang-format off
    const Step steps[] = {
        {"first digit", [&] { keys("1"); }, Mode::Keying, true},
        {"valid month", [&] { keys("2"); }, Mode::Ready, true},
        {"between day digits", [&] { keys("3"); }, Mode::Ready, true},
        {"C", [&] { test::CmdCancel(window)->click(); }, Mode::Idle, false},
        {"month again", [&] { keys("04"); }, Mode::Ready, true},
        {"Start", [&] { test::CmdStart(window)->click(); }, Mode::Slipped, false},
        {"day digit while slipped", [&] { keys("3"); }, Mode::Slipped, false},
        {"error while slipped", [&] { keys("9"); }, Mode::Slipped, false},
        {"digit after the reset", [&] { keys("0"); }, Mode::Slipped, true},
        {"Back", [&] { test::CmdBack(window)->click(); }, Mode::Idle, false},
    };
    // clang-format on
    for (const Step& s : steps) {
        s.act();
        // The other expectations follow from the mode: Start and its menu item are enabled only
        // when ready, Back and its item only when slipped, and Demo mode whenever not slipped. C
        // needs its own column, because while slipped it can be either: off after the refused day,
        // on again after the next digit.
        const bool slipped = s.mode == Mode::Slipped;
        const bool ready = s.mode == Mode::Ready;
        EXPECT_EQ(window.controls().mode(), s.mode) << s.what;
        EXPECT_EQ(test::CmdStart(window)->isEnabled(), ready) << s.what;
        EXPECT_EQ(test::MenuItem(window, Control::mnuF_TimeSlip)->isEnabled(), ready) << s.what;
        EXPECT_EQ(test::CmdCancel(window)->isEnabled(), s.cancel) << s.what;
        EXPECT_EQ(test::CmdBack(window)->isEnabled(), slipped) << s.what;
        EXPECT_EQ(test::MenuItem(window, Control::mnuF_Back)->isEnabled(), slipped) << s.what;
        EXPECT_EQ(test::MenuItem(window, Control::mnuF_DemoMode)->isEnabled(), !slipped) << s.what;
    }
    // Each of these cues is due once over the whole walk, so a step that sounds one twice fails
    // here even if its mode was right.
    EXPECT_EQ(cuesOf("PIRORIRO.WAV"), 1);
    EXPECT_EQ(cuesOf("THUNDER.WAV"), 1);
    EXPECT_EQ(cuesOf("CHM.WAV"), 1);
    EXPECT_TRUE(clock.settings.empty());  // Demo mode throughout
}

TEST_F(Form1Test, MenuItemsDoWhatTheirButtonsDo)
{
    // A month alone is enough of a destination to make Start available, so tests that just need a
    // time slip key no more than this.
    keys("04");
    test::MenuItem(window, Control::mnuF_TimeSlip)->trigger();
    EXPECT_EQ(window.controls().mode(), Mode::Slipped);
    EXPECT_EQ(test::LblStatus(window)->text(),
        "Time slip happened successfully!\nClick [Back] button to go back to the future(past).");
    test::MenuItem(window, Control::mnuF_Back)->trigger();
    EXPECT_EQ(window.controls().mode(), Mode::Idle);
    EXPECT_EQ(test::LblStatus(window)->text(), "Click ten-keys to input destination date.");
}

TEST_F(Form1Test, DisabledCommandsDoNothing)
{
    // Qt ignores click() on a disabled button and trigger() on a disabled action, so these calls
    // have an effect only if something was wrongly left enabled.
    test::CmdStart(window)->click();
    test::MenuItem(window, Control::mnuF_TimeSlip)->trigger();
    test::CmdBack(window)->click();
    test::MenuItem(window, Control::mnuF_Back)->trigger();
    test::CmdCancel(window)->click();
    EXPECT_TRUE(player.played.empty());
    EXPECT_EQ(window.controls().mode(), Mode::Idle);

    keys("04");
    test::CmdStart(window)->click();
    test::MenuItem(window, Control::mnuF_DemoMode)->trigger();  // unavailable while slipped
    EXPECT_TRUE(window.controls().checked(CheckMark::mnuF_DemoMode));
}

TEST_F(Form1Test, QuietAndDemoModeToggleTheirCheckMarks)
{
    test::MenuItem(window, "mnuF_Quiet")->trigger();
    EXPECT_TRUE(test::MenuItem(window, "mnuF_Quiet")->isChecked());
    // Completes the month without a sound. The 31 keyed later completes the day of the same entry,
    // so exactly one cue is expected: the day's.
    keys("12");
    EXPECT_TRUE(player.played.empty());
    test::MenuItem(window, "mnuF_Quiet")->trigger();
    EXPECT_FALSE(test::MenuItem(window, "mnuF_Quiet")->isChecked());
    keys("31");
    EXPECT_EQ(cuesOf("PIPO.WAV"), 1);

    test::MenuItem(window, Control::mnuF_DemoMode)->trigger();
    EXPECT_FALSE(window.controls().checked(CheckMark::mnuF_DemoMode));
    EXPECT_FALSE(test::MenuItem(window, Control::mnuF_DemoMode)->isChecked());
    test::MenuItem(window, Control::mnuF_DemoMode)->trigger();
    EXPECT_TRUE(window.controls().checked(CheckMark::mnuF_DemoMode));
}

// Turning Demo mode off is the one step that makes the next Start set the
// real clock: the status line says so at once, and says so again when it
// is turned back on, whatever the entry shows.
TEST_F(Form1Test, StatusLineSaysWhatStartWillDoAfterDemoModeIsFlipped)
{
    QAction* demo = test::MenuItem(window, Control::mnuF_DemoMode);
    keys("04");
    demo->trigger();
    EXPECT_EQ(
        test::LblStatus(window)->text(), "Demo mode is off: Start will set the computer's clock.");
    // Flipping Demo mode changes the status line but must leave the keyed month in place, ready
    // for Start.
    EXPECT_EQ(window.controls().mode(), Mode::Ready);
    demo->trigger();
    EXPECT_EQ(test::LblStatus(window)->text(),
        "Demo mode is on: Start changes only the display, never the clock.");

    // A time slip and Back put their own texts in its place.
    test::CmdStart(window)->click();
    EXPECT_TRUE(test::LblStatus(window)->text().startsWith("Time slip happened successfully!"));
    test::CmdBack(window)->click();
    EXPECT_EQ(test::LblStatus(window)->text(), "Click ten-keys to input destination date.");
    EXPECT_TRUE(clock.settings.empty());
}

// One way of leaving: the name becomes part of the test's name, so it may hold only letters,
// digits and underscores; demo says whether the clock is left alone, and viaExit chooses File >
// Exit over closing the window.
struct EndingCase {
    const char* name;
    bool demo;
    bool viaExit;
};

class Ending : public Form1Test, public ::testing::WithParamInterface<EndingCase> { };

TEST_P(Ending, LeavingWhileSlippedGoesBackOnce)
{
    const EndingCase& c = GetParam();
    if (!c.demo)
        test::MenuItem(window, Control::mnuF_DemoMode)->trigger();
    window.show();
    keys("04");
    test::CmdStart(window)->click();
    // Time passes during the slip, so a Back that merely restored the reading from before it would
    // be 30 seconds slow and fail the half-second check below.
    clock.advanceSeconds(30);

    if (c.viaExit)
        exitProgram();
    else
        window.close();
    window.close();  // a second request to close finds no time slip in force

    EXPECT_EQ(cuesOf("CHM.WAV"), 1);
    EXPECT_EQ(window.controls().mode(), Mode::Idle);
    EXPECT_LE(std::abs(clock.reading() - clock.trueNow()), 0.5 * FakeClock::kSecond);
    // With Demo mode off the clock is set twice, once for the slip and once for Back; a third
    // setting would mean that the second close went back again. In Demo mode it is never set.
    EXPECT_EQ(clock.settings.size(), c.demo ? 0u : 2u);
}

// clang-format off
const EndingCase kEndings[] = {
    {"CloseInDemoMode", true, false},
    {"CloseSettingTheClock", false, false},
    {"ExitInDemoMode", true, true},
    {"ExitSettingTheClock", false, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Form1, Ending, ::testing::ValuesIn(kEndings),
    [](const auto& info) { return std::string(info.param.name); });

// The longest status texts, refusals under the line that says what did
// not happen, fit the label's two lines.
TEST_F(Form1Test, StatusTextsFitTheLabel)
{
    const std::string longest = "The time service did not answer: try again, or turn on Demo mode.";
    const auto fits = [&](const char* what) {
        // 465 by 33 is the label's size in pixels, so a text whose wrapped height at that width
        // exceeds 33 would be cut.
        EXPECT_LE(test::LblStatus(window)->heightForWidth(465), 33)
            << what << ": " << test::LblStatus(window)->text().toStdString();
    };
    QAction* demo = test::MenuItem(window, Control::mnuF_DemoMode);
    demo->trigger();
    fits("Demo mode off");
    demo->trigger();
    fits("Demo mode on");
    demo->trigger();  // off for the refusals below
    keys("04");
    // Each refusal is set just before the click it should stop and lifted before the next one. The
    // order matters: the slip must get through before Back can be refused, and that refused Back
    // must leave the slip in force for the last click.
    clock.refuseAuthorize = longest;
    test::CmdStart(window)->click();
    fits("refused time slip");

    clock.refuseAuthorize.reset();
    test::CmdStart(window)->click();
    fits("time slip");
    clock.refuseSet = longest;
    test::CmdBack(window)->click();
    fits("refused Back");

    clock.refuseSet.reset();
    clock.syncOn = true;  // switched on again by Back, but refused
    clock.refuseSyncOn = longest;
    test::CmdBack(window)->click();
    fits("Back with the sync left off");
}

// A tooltip that repeats the visible text only gets in the way; one that
// completes a cut text is the only way to read it.
TEST_F(Form1Test, StatusTooltipOnlyWhenTheTextIsCut)
{
    // The two cut cases fail to fit in different ways: 24 repeats of a nine-character word wrap at
    // the spaces and run too tall, while 120 letters without a space cannot wrap and run too wide.
    struct Case {
        const char* name;
        std::string text;
        bool cut;
    };
    const std::string word = "Overlong ";
    std::string threeLines;
    for (int i = 0; i < 24; ++i)
        threeLines += word;
    // clang-format off
    const Case cases[] = {
        {"start-up text", WindowControls::kInitialStatus, false},
        {"two lines", texts::kSlipped, false},
        {"three lines", threeLines, true},
        {"one unbreakable word", std::string(120, 'W'), true},
    };
    // clang-format on
    for (const Case& c : cases) {
        window.controls().setStatus(c.text);
        EXPECT_EQ(test::LblStatus(window)->toolTip().isEmpty(), !c.cut) << c.name;
        if (c.cut) {
            // The tool tip is escaped rich text; what it shows is the label's text.
            EXPECT_EQ(
                QTextDocumentFragment::fromHtml(test::LblStatus(window)->toolTip()).toPlainText(),
                test::LblStatus(window)->text())
                << c.name;
        }
    }
}

TEST_F(Form1Test, ExitWithNoTimeSlipEndsSilently)
{
    exitProgram();
    EXPECT_TRUE(player.played.empty());
}

TEST_F(Form1Test, AboutBoxShowsThreeLinesAndOneOkButton)
{
    QString title, text;
    int buttons = 0;
    // Starts as a value the box must not have, so the check for no icon cannot pass unless the
    // icon was really read.
    QMessageBox::Icon icon = QMessageBox::Warning;
    // Queued first because trigger() does not return until the modal box is closed. The box's own
    // event loop runs this, which copies out what the checks need and then clicks OK to let the
    // test go on.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    test::MenuItem(window, "mnuH_About")->trigger();
    EXPECT_EQ(title, "About Velmora");
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "Velmora Version 1.00");
    // What it does, and that Demo mode leaves the clock alone.
    EXPECT_TRUE(lines[2].contains("clock") && lines[2].contains("Demo mode"))
        << lines[2].toStdString();
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, 1);
}

TEST_F(Form1Test, HelpOpensAtItsContentsOrSaysWhichFileIsMissing)
{
    test::MenuItem(window, "mnuH_Help")->trigger();
    ASSERT_NE(test::OpenHelp(), nullptr);
    EXPECT_TRUE(test::OpenHelp()->isVisible());
    EXPECT_TRUE(test::OpenHelp()->text().contains(window.helpFile()));

    QFile help(window.helpFile());
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.write("<html><body><h1><a name=\"contents\"></a>Contents</h1><p>Keying a "
               "destination</p></body></html>");
    // Closing flushes the text to disk before the viewer reads it. The second trigger must load
    // the file anew, not show the earlier message about the missing one.
    help.close();
    test::MenuItem(window, "mnuH_Help")->trigger();
    EXPECT_TRUE(test::OpenHelp()->text().contains("Keying a destination"));
}

// A window of its own, with no parent: a window system keeps a child window
// above its parent, and the clock could not be brought in front of it.
TEST_F(Form1Test, HelpIsAWindowOfItsOwn)
{
    window.show();
    test::MenuItem(window, "mnuH_Help")->trigger();
    HelpViewer* help = test::OpenHelp();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->parentWidget(), nullptr);
    EXPECT_TRUE(help->isWindow());
    // The native window exists only once the help has been shown. Its transient parent is checked
    // apart from the widget's parent, since either link could keep the help above the clock.
    ASSERT_NE(help->windowHandle(), nullptr);
    EXPECT_EQ(help->windowHandle()->transientParent(), nullptr);
    EXPECT_TRUE(help->isVisible());
}

TEST_F(Form1Test, AKeyedFieldIsOnScreenBeforeItsCuePlays)
{
    window.show();
    QApplication::processEvents();
    struct PaintCounter : QObject {
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Counts paints and returns false, so the event still reaches the row and is drawn as
            // usual.
            paints += e->type() == QEvent::Paint;
            return false;
        }
        int paints = 0;
    } counter;
    // Installed after the first showing has been processed, so the window's initial paint is not
    // counted.
    test::LedRow(window, 1)->installEventFilter(&counter);
    // Stays at -1 if no cue plays, so a missing cue fails the check just as a cue without a paint
    // before it does. The count is copied while the cue plays, because a paint that comes later
    // would be too late.
    int paintsDuringCue = -1;
    player.duringPlay = [&](const std::string&) { paintsDuringCue = counter.paints; };
    keys("12");
    EXPECT_GT(paintsDuringCue, 0);
}

TEST_F(Form1Test, RowsShowTheirColoursAfterAPaint)
{
    window.show();
    // Puts the clock's present time on row 0, whose red hyphen is checked at the end; the keys
    // below fill only row 1.
    window.refresh().Tick();
    keys("1");
    keys("2");
    const QImage shot = test::LedRow(window, 1)->grab().toImage();
    // December's "d" on row 1 is cyan; the gap between year and hour stays black.
    const int border = LedRowWidget::kBorder * shot.devicePixelRatio();
    // Positions inside the row are in logical pixels while the grabbed image is in device pixels.
    // At a ratio of 2, for example, x = 24 is read 48 image pixels in from the border.
    const double scale = shot.devicePixelRatio();
    const auto at
        = [&](int x, int y) { return shot.pixelColor(border + x * scale, border + y * scale); };
    EXPECT_EQ(at(24, 30), QColor(0, 255, 255));  // segment c of the "d"
    EXPECT_EQ(at(330, 24), QColor(0, 0, 0));
    const QImage present = test::LedRow(window, 0)->grab().toImage();
    EXPECT_EQ(present.pixelColor(border + 100, border + 23), QColor(255, 0, 0));  // hyphen at 96
}

}  // namespace
}  // namespace velmora
