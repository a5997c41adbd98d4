#pragma once
// File > Demo mode: flips its check mark and puts on the status line what
// Start will now do, so that a window about to set the real clock says so
// before anyone presses Start. It sets the clock never and decides nothing
// else; the time slip reads the check mark when it happens.

#include "core/window_controls.h"

namespace velmora {

inline constexpr const char* kDemoModeOnStatus
    = "Demo mode is on: Start changes only the display, never the clock.";
inline constexpr const char* kDemoModeOffStatus
    = "Demo mode is off: Start will set the computer's clock.";

void ToggleDemoMode(WindowControls& controls);

}  // namespace velmora
