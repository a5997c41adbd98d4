#pragma once
// The window's controls as the logic sees them: which commands are
// available, the two menu check marks (Demo mode, Quiet) and the status
// line's caption. The logic reads and sets them here; the window binds its
// buttons, menu items and label to them and hears of every change through
// its observer. While the system is asked for something (waiting), every
// command that could interfere is unavailable whatever its enabled state;
// it enforces no other rule itself, and whether a time slip is in force is
// the time line's to say, not a control's.

#include <string>

namespace velmora {

enum class Control { cmdStart, cmdCancel, cmdBack, mnuF_TimeSlip, mnuF_Back, mnuF_DemoMode };
enum class CheckMark { mnuF_DemoMode, mnuF_Quiet };

// The patterns of availability that ordinary use passes through.
enum class Mode { Idle, Keying, Ready, Slipped };

class WindowControlsObserver {
public:
    virtual ~WindowControlsObserver() = default;
    // After every change, whatever changed.
    virtual void controlsChanged() = 0;
};

class WindowControls {
public:
    static constexpr const char* kInitialStatus = "Click Ten-keys to input destination time.";

    bool enabled(Control c) const { return enabled_[index(c)]; }
    void setEnabled(Control c, bool on);

    // Whether the control can be used now: enabled, and nothing is waited for.
    bool available(Control c) const { return enabled(c) && !waiting_; }

    // While waiting, C, Start, Back, Time Slip and Demo mode are
    // unavailable; their enabled states are kept for afterwards. The ten
    // keys stay, and refuse their digits aloud.
    void setWaiting(bool on);
    bool waiting() const { return waiting_; }

    bool checked(CheckMark m) const { return checked_[static_cast<int>(m)]; }
    void toggle(CheckMark m);

    // Demo mode for the rest of the run: checked, and File > Demo mode
    // unavailable whatever else asks for it. For a run that has nowhere
    // to keep the way back to the real time.
    void keepDemoMode();
    bool demoModeKept() const { return demoModeKept_; }

    const std::string& status() const { return status_; }
    void setStatus(std::string text);

    // Read off the enabled states: Slipped while Back is enabled.
    Mode mode() const;

    // Told of every change; none by default.
    void setObserver(WindowControlsObserver* observer) { observer_ = observer; }

private:
    static int index(Control c) { return static_cast<int>(c); }
    void changed() const;

    bool enabled_[6] = {false, false, false, false, false, true};
    bool checked_[2] = {true, false};
    bool demoModeKept_ = false;
    bool waiting_ = false;
    std::string status_ = kInitialStatus;
    WindowControlsObserver* observer_ = nullptr;
};

}  // namespace velmora
