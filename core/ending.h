#pragma once
// How the program ends while the clock may be away from the real time: Back
// first while a time slip is in force, and never in the middle of a change
// to the machine. A request to end made while the system is being asked is
// remembered and carried out once the answer has come; one made while
// nothing has changed yet ends at once. When Back is refused, a request from
// the window keeps the program open and says so on the status line, while a
// signal or the session's end leaves the record for the next start and says
// so on stderr. It ends nothing and writes nothing itself: its observer does.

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

    static constexpr const char* kNotEnded
        = "Still away from the real time: Velmora did not end.\r\n";

    Ending(TimeTravel& travel, WindowControls& controls);

    // Told to end the program and to warn; none by default.
    void setObserver(EndingObserver* observer) { observer_ = observer; }

    // Whether the program has ended (endProgram was told) by the time it returns.
    bool request(Way way);

    // To be called whenever an errand of the time slip has ended: an
    // ending asked for meanwhile goes on.
    void travelSettled() { proceed(); }

private:
    void proceed();
    void finish();
    void backRefused();
    void end();

    TimeTravel& travel_;
    WindowControls& controls_;
    EndingObserver* observer_ = nullptr;
    std::optional<Way> pending_;
    bool backTried_ = false;
    bool ended_ = false;
};

}  // namespace velmora
