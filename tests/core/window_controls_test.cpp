/*
 * Checks the state behind the window's buttons and menus: what is enabled, what is checked, the
 * status line and the mode. The mode has no setter here; it is read off the enabled states. An
 * observer is told of a change without being told what changed, and a call that leaves the value
 * as it was must stay silent.
 */
#include "core/window_controls.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(WindowControls, StartsWithOnlyDemoModeAvailableAndCheckedAndQuietOff)
{
    const WindowControls controls;
    for (Control c : {Control::cmdStart, Control::cmdCancel, Control::cmdBack,
             Control::mnuF_TimeSlip, Control::mnuF_Back})
        EXPECT_FALSE(controls.enabled(c)) << static_cast<int>(c);
    EXPECT_TRUE(controls.enabled(Control::mnuF_DemoMode));
    EXPECT_TRUE(controls.checked(CheckMark::mnuF_DemoMode));
    EXPECT_FALSE(controls.checked(CheckMark::mnuF_Quiet));
    EXPECT_EQ(controls.status(), "Click Ten-keys to input destination time.");
    EXPECT_EQ(controls.mode(), Mode::Idle);
}

// Counts the notifications, so a test can compare their number with that of the real changes.
struct ChangeCounter : WindowControlsObserver {
    void controlsChanged() override { ++changes; }
    int changes = 0;
};

TEST(WindowControls, ReportsEveryRealChangeAndNothingElse)
{
    WindowControls controls;
    ChangeCounter counter;
    const int& changes = counter.changes;
    controls.setObserver(&counter);

    controls.setEnabled(Control::cmdCancel, true);
    controls.setEnabled(Control::cmdCancel, true);  // no change
    controls.setEnabled(Control::cmdStart, false);  // no change
    controls.toggle(CheckMark::mnuF_Quiet);
    controls.setStatus("Time slip.");
    // Cancel enabled, Quiet toggled and the status replaced; the two calls that set a value
    // already held add nothing.
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(controls.checked(CheckMark::mnuF_Quiet));
    EXPECT_EQ(controls.status(), "Time slip.");
}

TEST(WindowControls, ToggleIsItsOwnInverse)
{
    WindowControls controls;
    controls.toggle(CheckMark::mnuF_DemoMode);
    EXPECT_FALSE(controls.checked(CheckMark::mnuF_DemoMode));
    // Toggling one mark must not touch the other.
    EXPECT_FALSE(controls.checked(CheckMark::mnuF_Quiet));
    controls.toggle(CheckMark::mnuF_DemoMode);
    EXPECT_TRUE(controls.checked(CheckMark::mnuF_DemoMode));
}

// The mode is read off the enabled states, Back taking precedence.
TEST(WindowControls, ModeFollowsTheEnabledStates)
{
    WindowControls controls;
    controls.setEnabled(Control::cmdCancel, true);
    EXPECT_EQ(controls.mode(), Mode::Keying);
    // Cancel is still enabled here, so Start outranks it.
    controls.setEnabled(Control::cmdStart, true);
    EXPECT_EQ(controls.mode(), Mode::Ready);
    controls.setEnabled(Control::cmdBack, true);
    EXPECT_EQ(controls.mode(), Mode::Ready) << "only File > Back marks the pattern of a time slip";
    // Start and Cancel stay enabled, which shows that Slipped outranks Ready.
    controls.setEnabled(Control::mnuF_Back, true);
    EXPECT_EQ(controls.mode(), Mode::Slipped);
}

}  // namespace
}  // namespace velmora
