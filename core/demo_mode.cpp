/*
 * Flips the Demo mode check mark, then reads it back to pick the status text.
 */
#include "core/demo_mode.h"

namespace velmora {

void ToggleDemoMode(WindowControls& controls)
{
    controls.toggle(CheckMark::mnuF_DemoMode);
    const bool demo = controls.checked(CheckMark::mnuF_DemoMode);
    controls.setStatus(demo ? kDemoModeOnStatus : kDemoModeOffStatus);
}

}  // namespace velmora
