#pragma once
// The return to the real time from a record, run as the program runs it: a
// return errand on a time line of its own, with the recorder given. It
// hears the errand's end; a test pumps its clock or event loop until then.

#include "core/errands.h"
#include "core/time_line.h"
#include "core/time_travel.h"

#include <optional>

namespace velmora::test {

class ReturnErrand : private ErrandObserver {
public:
    ReturnErrand(Clock& clock, const RecoveryRecorder* recorder)
        : line_(clock)
        , errands_(clock, line_)
    {
        errands_.setRecorder(recorder);
        errands_.setObserver(this);
    }

    void start(const RecoveryRecord& record, const Reckoning& reckoning)
    {
        outcome.reset();
        errands_.returnFrom(record, reckoning);
    }

    // Set once the errand has ended.
    std::optional<ErrandOutcome> outcome;

    // What the window would say of it: ok when all went well.
    Result told() const
    {
        if (!outcome)
            return Result::failure("the return did not end");
        if (outcome->end == ErrandEnd::Done && outcome->leftToDo.empty())
            return Result::success();
        return Result::failure(StatusAfter(*outcome));
    }

private:
    void stepped(ErrandStep) override { }
    void arrived() override { }
    void ended(const ErrandOutcome& ended) override { outcome = ended; }

    TimeLine line_;
    Errands errands_;
};

// On a clock that answers at once (the fake clock, not holding its
// answers): what the return told, once it has ended.
inline Result ReturnNow(Clock& clock, const RecoveryRecorder* recorder,
    const RecoveryRecord& record, const Reckoning& reckoning)
{
    ReturnErrand errand(clock, recorder);
    errand.start(record, reckoning);
    return errand.told();
}

}  // namespace velmora::test
