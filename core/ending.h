#pragma once
// How the program ends while the clock may be away from the real time: Back
// first while a time slip is in force, and never in the middle of a change
// to the machine. A request to end made while the system is being asked is
// remembered and carried out once the answer has come; one made while
// nothing has changed yet ends at once. When Back is refused, a request from
// the window keeps the program open and says so on the status line, while a
// signal or the session's end leaves the record for the next start and says
// so on stderr. It ends nothing itself: it calls the `end` it is given.

#include "core/time_travel.h"
#include "core/window_controls.h"

#include <functional>
#include <optional>
#include <string>

namespace velmora {

class Ending {
public:
    // Who asks: the window (File > Exit, closing it), a termination
    // signal, or the desktop session's end, after which the session
    // manager ends the program itself.
    enum class Way { Window, Signal, Session };

    static constexpr const char* kNotEnded = "Still away from the real time: Velmora did not end.\r\n";

    Ending(TimeTravel& travel, WindowControls& controls, std::function<void()> end,
           std::function<void(const std::string&)> warn);

    // Whether the program has ended (end() was called) by the time it returns.
    bool request(Way way);

private:
    void proceed();
    void finish();
    void backRefused();

    TimeTravel& travel_;
    WindowControls& controls_;
    std::function<void()> end_;
    std::function<void(const std::string&)> warn_;
    std::optional<Way> pending_;
    bool backTried_ = false;
    bool ended_ = false;
};

}  // namespace velmora
