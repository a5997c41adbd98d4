/*
 * Turns button presses into errands, and the errands' callbacks into control states and status
 * text. TimeSlip, GoBack and ReturnFrom do nothing while an errand is busy; otherwise they clear
 * the last refusal and hand over to Errands. Progress comes back through stepped, arrived and
 * ended: the first step other than Idle raises the waiting state, and ended drops it.
 */
#include "core/time_travel.h"

#include "core/errand_texts.h"

namespace velmora {

TimeTravel::TimeTravel(
    Errands& errands, TimeLine& line, SoundCues& cues, TenKeyEntry& entry, WindowControls& controls)
    : errands_(errands)
    , line_(line)
    , cues_(cues)
    , entry_(entry)
    , controls_(controls)
{
    errands_.setObserver(this);
}

void TimeTravel::TimeSlip()
{
    if (Busy())
        return;
    cues_.play(Cue::TimeSlip);
    lastRefusal_.clear();
    // The destination is fixed now: keys clicked while the errand waits
    // cannot change where it goes.
    errands_.slip(Aim::ofFields(entry_.DestTime()), demoMode());
}

void TimeTravel::GoBack()
{
    if (Busy())
        return;
    cues_.play(Cue::Return);
    lastRefusal_.clear();
    errands_.back(demoMode());
}

void TimeTravel::ReturnFrom(const RecoveryRecord& record, const Reckoning& reckoning, Returned done)
{
    if (Busy())
        return;
    lastRefusal_.clear();
    // Stored before the errand starts, so that even an outcome reported from inside returnFrom
    // would find it.
    returned_ = std::move(done);
    errands_.returnFrom(record, reckoning);
}

void TimeTravel::stepped(ErrandStep step)
{
    // The commands that could interfere wait with the errand, and the
    // status line says what is asked.
    if (step != ErrandStep::Idle && !controls_.waiting()) {
        // Done once per errand: later steps find waiting already true and leave the caption alone.
        controls_.setWaiting(true);
        controls_.setStatus(Kind() == ErrandKind::Slip ? texts::kWaitingSlip : texts::kWaitingBack);
    }
    if (observer_)
        observer_->stepped(step);
}

void TimeTravel::arrived()
{
    // The time line, not the errand's kind, tells which way the machine went.
    if (!line_.Slipped()) {
        entry_.ClearDest(false);
        controls_.setEnabled(Control::cmdBack, false);
        controls_.setEnabled(Control::mnuF_Back, false);
        // Has no effect after keepDemoMode, because setEnabled then turns this true into false.
        controls_.setEnabled(Control::mnuF_DemoMode, true);
        return;
    }
    // The DESTINATION row shows the destination completed from the present.
    if (const std::optional<Destination> destination = errands_.destination())
        entry_.DestTime() = destination->fields;
    controls_.setEnabled(Control::cmdCancel, false);
    controls_.setEnabled(Control::cmdStart, false);
    controls_.setEnabled(Control::cmdBack, true);
    controls_.setEnabled(Control::mnuF_TimeSlip, false);
    controls_.setEnabled(Control::mnuF_Back, true);
    controls_.setEnabled(Control::mnuF_DemoMode, false);
    if (observer_)
        observer_->slipped();
}

std::string StatusAfter(const ErrandOutcome& outcome)
{
    // Each item brings its own leading line break, so items a and b give "\r\na\r\nb", ready to
    // append to a sentence.
    std::string left;
    for (const std::string& line : outcome.leftToDo)
        left += "\r\n" + line;
    if (outcome.end != ErrandEnd::Done) {
        switch (outcome.kind) {
        case ErrandKind::Slip:
            return texts::kNoSlip + outcome.why;
        case ErrandKind::Back:
            return texts::kNoBack + outcome.why;
        case ErrandKind::Return:
            return texts::kNoReturn + outcome.why;
        }
    }
    switch (outcome.kind) {
    case ErrandKind::Slip:
        return outcome.unchanged ? texts::kSlipToThePresent : texts::kSlipped;
    case ErrandKind::Back:
        return texts::kBack + left;
    case ErrandKind::Return:
        break;
    }
    // With nothing left to do, a return puts the opening prompt back.
    return left.empty() ? WindowControls::kInitialStatus : texts::kBackAtTheRealTime + left;
}

void TimeTravel::ended(const ErrandOutcome& outcome)
{
    lastRefusal_ = outcome.end == ErrandEnd::Done ? std::string() : outcome.why;
    controls_.setWaiting(false);
    // An errand given up for an ending leaves the words to the ending.
    if (outcome.end != ErrandEnd::Abandoned)
        controls_.setStatus(StatusAfter(outcome));
    // The exchange empties returned_ before the call, so the callback runs once and a new one
    // stored during it is not wiped.
    if (outcome.kind == ErrandKind::Return && returned_)
        std::exchange(returned_, nullptr)(outcome);
    if (observer_)
        observer_->settled();
}

}  // namespace velmora
