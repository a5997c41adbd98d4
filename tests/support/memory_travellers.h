#pragma once
// The other travellers on a machine for tests without files: another
// traveller's marker that a test puts in place, and this copy's own, kept
// in memory. Like the machine's, another's marker counts only while the
// fake clock fits its claim, and this copy's cannot be placed beside it.
// Every announcement and withdrawal is noted in the log the test shares
// with the fake clock's calls, so one list shows them among the moves.

#include "core/recovery/traveller_marker.h"
#include "core/recovery/travellers.h"
#include "tests/support/fake_clock.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

class MemoryTravellers : public Travellers {
public:
    MemoryTravellers(const FakeClock& clock, std::vector<std::string>& log)
        : clock_(clock)
        , log_(log)
    {
    }

    std::optional<TravellerMarker> other() const override
    {
        if (!another || !ClaimFitsClock(*another, clock_.clockUtc(), clock_.bootTimeNs()))
            return std::nullopt;
        return another;
    }

    Result announce(const TravellerMarker& me) override
    {
        if (!failAnnouncing.empty())
            return Result::failure(failAnnouncing);
        if (other())
            return Result::failure("another traveller holds a time slip on this machine");
        mine = me;
        log_.push_back("announce " + std::to_string(me.offsetUs)
            + (me.landingOffsetUs ? " landing " + std::to_string(*me.landingOffsetUs) : "")
            + (me.landingUtc ? " landing at " + std::to_string(*me.landingUtc) : ""));
        return Result::success();
    }

    void withdraw() override
    {
        if (!mine)
            return;
        mine.reset();
        log_.push_back("withdraw");
    }

    std::optional<TravellerMarker> another;  // put in place by the test
    std::optional<TravellerMarker> mine;  // this copy's, while it stands
    std::string failAnnouncing;  // no marker can be kept here, for this reason

private:
    const FakeClock& clock_;
    std::vector<std::string>& log_;
};

}  // namespace velmora::test
