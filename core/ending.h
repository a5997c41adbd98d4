#pragma once
// How the program ends while the clock may be away from the real time: Back
// first while a time slip is in force, and never in the middle of a change
// to the machine. What happens is one table, read at every request and
// after every errand: how the end was asked (the window, a termination
// signal, the desktop session's end) against where things stand (at the
// real time, slipped, an errand that has changed nothing yet, one that is
// changing the machine, a Back that was refused). It ends nothing and
// writes nothing itself: its observer does.

#include "core/time_travel.h"
#include "core/window_controls.h"

#include <optional>
#include <string>

namespace velmora {

class EndingObserver {
public:
    virtual ~EndingObserver() = default;
    // The program ends now.
    virtual void endProgram() = 0;
    // Words for whoever started the program, on stderr: it ends, or the
    // session does, with the clock away from the real time.
    virtual void warn(const std::string& text) = 0;
};

class Ending {
public:
    // Who asks: the window (File > Exit, closing it), a termination
    // signal, or the desktop session's end, after which the session
    // manager ends the program itself.
    enum class Way { Window, Signal, Session };

    // Where things stand when an end is asked, or an errand has ended.
    enum class Stand {
        AtRealTime,  // no time slip in force, no errand under way
        Slipped,  // a time slip in force, no errand under way
        BackRefused,  // the Back this ending asked for did not happen
        Untouched,  // an errand under way that has changed nothing yet
        Undoable,  // a time slip whose changes can still be undone: the clock not asked to move
        Changing,  // the clock asked to move, or a Back or return under way
    };

    // What the ending does about it.
    enum class Step {
        End,  // the program ends now
        Stay,  // nothing: the session manager ends the program
        Abandon,  // the errand is given up, undone where need be; then asked again
        Wait,  // the errand goes on; then asked again, saying "Ending: …" meanwhile
        GoBack,  // Back; then asked again
        StayAndSay,  // the window stays open and says why
        WarnAndEnd,  // said on stderr, then the program ends with the record kept
        WarnAndStay,  // said on stderr; the session manager ends the program
    };

    static Step Decide(Way way, Stand stand);

    Ending(TimeTravel& travel, WindowControls& controls);

    // Told to end the program and to warn; none by default.
    void setObserver(EndingObserver* observer) { observer_ = observer; }

    // Whether the program has ended (endProgram was told) by the time it returns.
    bool request(Way way);

    // To be called whenever an errand of the time slip has ended: an
    // ending asked for meanwhile goes on.
    void travelSettled() { proceed(); }

    Stand stand() const;

private:
    void proceed();
    void end();
    void warn(const std::string& why);

    TimeTravel& travel_;
    WindowControls& controls_;
    EndingObserver* observer_ = nullptr;
    std::optional<Way> pending_;
    bool backTried_ = false;
    bool ended_ = false;
};

}  // namespace velmora
