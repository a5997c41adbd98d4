/*
 * Keeps the state of each control and tells the observer after a change. setEnabled and setWaiting
 * stay silent when the value is already as asked; setStatus and keepDemoMode notify regardless.
 */
#include "core/window_controls.h"

namespace velmora {

void WindowControls::setEnabled(Control c, bool on)
{
    // Callers may ask for Demo mode freely after a slip ends; a kept one stays unavailable.
    if (c == Control::mnuF_DemoMode && demoModeKept_)
        on = false;
    if (enabled_[index(c)] == on)
        return;
    enabled_[index(c)] = on;
    changed();
}

void WindowControls::toggle(CheckMark m)
{
    if (m == CheckMark::mnuF_DemoMode && (demoModeKept_ || waiting_))
        return;
    checked_[static_cast<int>(m)] = !checked_[static_cast<int>(m)];
    changed();
}

void WindowControls::setWaiting(bool on)
{
    if (waiting_ == on)
        return;
    waiting_ = on;
    changed();
}

void WindowControls::keepDemoMode()
{
    checked_[static_cast<int>(CheckMark::mnuF_DemoMode)] = true;
    demoModeKept_ = true;
    enabled_[index(Control::mnuF_DemoMode)] = false;
    changed();
}

void WindowControls::setStatus(std::string text)
{
    status_ = std::move(text);
    changed();
}

Mode WindowControls::mode() const
{
    // Back is tested first, so it wins over Start or C being enabled too.
    if (enabled(Control::mnuF_Back))
        return Mode::Slipped;
    if (enabled(Control::cmdStart))
        return Mode::Ready;
    if (enabled(Control::cmdCancel))
        return Mode::Keying;
    return Mode::Idle;
}

void WindowControls::changed() const
{
    if (observer_)
        observer_->controlsChanged();
}

}  // namespace velmora
