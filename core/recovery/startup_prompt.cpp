/*
 * Turns a found record and the present circumstances into the prompt a starting run shows. Observe
 * gathers the readings; StartupRecoveryPrompt passes them with the record to Reckon and chooses
 * the kind of prompt from the answer. Cases that allow no question leave early, in a fixed order:
 * no lock or record, a damaged record, an unknown real time, a move still pending. What remains is
 * worded from the first fitting row of a table, and the reckoning travels with the prompt so that
 * Yes acts on what the user was told.
 */
#include "core/recovery/startup_prompt.h"

#include "core/date_fields.h"

#include <cstdio>
#include <optional>

namespace velmora {

namespace {

using Verdict = Reckoning::Verdict;
using Because = Reckoning::Because;

// How the question is worded for what was found: the first row that fits
// the verdict, the cause (none: any) and the boot (none: either) is taken.
struct Wording {
    Verdict verdict;
    std::optional<Because> because;
    std::optional<bool> sameBoot;
    const char* finding;  // what the clock reads, as the user should understand it
    // Null in the Right rows, where StartupRecoveryPrompt writes its own sentence. An Away row
    // needs at least an empty string, since its text is appended unchecked.
    const char* yes;  // what Yes does, after the times
    const char* question;
};

// After a restart the move is the slip's offset reversed: a clock set 3,600 s ahead goes back
// 3,600 s from whatever it reads then.
constexpr const char* kMovesAsTheSlipDid = "Yes moves the clock by as much as the time slip did.";

// clang-format off
constexpr Wording kWordings[] = {
    {Verdict::Right, Because::NetworkTime, {},
        "The system's time service reports the clock synchronised with network time: it is right"
        " already.", nullptr, "Remove the record now?"},
    {Verdict::Right, Because::BackHadSetIt, {},
        "Back had set the clock to the real time before Velmora ended, and it still reads a time"
        " the real time can have reached: it is right already.", nullptr, "Remove the record now?"},
    {Verdict::Right, Because::BootTime, {},
        "The clock reads the real time already (within a few seconds).", nullptr,
        "Remove the record now?"},
    {Verdict::Right, {}, {},
        "The clock reads a time the real time can have reached since the time slip, and no longer"
        " the time slip's: it is right already.", nullptr, "Remove the record now?"},
    {Verdict::Away, {}, true,
        "This computer's clock is still away from the real time.", "", "Go back to the real time now?"},
    {Verdict::Away, Because::ReadsTooEarly, false,
        "The clock still runs on the time slip's time line: it reads earlier than the real time can"
        " be.", kMovesAsTheSlipDid, "Set the clock now?"},
    {Verdict::Away, Because::ReadsTooLate, false,
        "The clock still runs on the time slip's time line: it reads more than a year later than"
        " the moment of the time slip.", kMovesAsTheSlipDid, "Set the clock now?"},
    {Verdict::Away, {}, {},
        "The clock may still run on the time slip's time line, or it may have been put right"
        " since: compare its reading with a clock you trust before you answer.",
        "Yes moves the clock by as much as the time slip did. Answer Yes only if the clock still"
        " reads the time slip's date and time, not the real one.", "Set the clock now?"},
};
// clang-format on

const Wording& WordingFor(const Reckoning& reckoning)
{
    // Unsure is worded as the clock that may be away.
    const Verdict verdict
        = reckoning.verdict == Verdict::Unsure ? Verdict::Away : reckoning.verdict;
    // Row order decides: a row with a cause must stand before the general one of its verdict,
    // which would hide it. Away with ReadsTooLate after a restart passes the same-boot row and
    // ReadsTooEarly and takes the "more than a year later" row; in the same boot the first Away
    // row wins whatever the cause.
    for (const Wording& w : kWordings) {
        if (w.verdict == verdict && (!w.because || *w.because == reckoning.because)
            && (!w.sameBoot || *w.sameBoot == reckoning.sameBoot))
            return w;
    }
    // Right and Away each end in a row that takes any cause and boot, so only Unknown could get
    // here, and StartupRecoveryPrompt returns before that.
    return kWordings[std::size(kWordings) - 1];
}

std::string Opening(const Reckoning& reckoning, const Circumstances& now)
{
    if (reckoning.sameBoot)
        return "Velmora ended last time while a time slip was in force.";
    // Without a boot id to compare, a restart is not proved, so the text only says there may have
    // been one.
    return now.bootIdNow.empty()
        ? "Velmora ended last time while a time slip was in force, and this computer may have"
          " restarted since."
        : "Velmora ended last time while a time slip was in force, and this computer has"
          " restarted since.";
}

std::string InFlightText(const RecoveryRecord& record, const std::filesystem::path& file)
{
    // The phase gives the direction: Returning is written before Back moves the clock, so its
    // pending move leads to the real time; every other phase is worded as the slip's own move.
    return "Velmora ended last time while it was asking for the clock to be set, and that"
           " request may still be waiting, perhaps for a password in another window. If it is"
           " answered, the clock moves "
        + std::string(record.phase == SlipPhase::Returning ? "back to the real time"
                                                           : "to the time slip's date")
        + ".\n\nAnswer the request or cancel it there. Velmora watches the clock and offers the "
          "way back once the request has landed or is gone; a request that nobody can see ends "
          "by itself within a minute.\n\n(Record: "
        + file.string() + ")";
}

}  // namespace

Circumstances Observe(Clock& clock, const RecoveryRecorder& recorder, const RecoveryRecord& record)
{
    Circumstances now;
    // Clock and boot time are read one right after the other, so that they describe nearly the
    // same moment.
    now.clockUtc = clock.readUtc();
    now.bootNowNs = clock.bootTimeNs();
    now.bootIdNow = recorder.boot().bootId();
    now.carrierRuns = clock.carrierRuns(record.carrier);
    return now;
}

StartupPrompt StartupRecoveryPrompt(bool holdsRunLock, const RecoveryRecorder::Found& found,
    const std::filesystem::path& file, const Circumstances& now)
{
    using State = RecoveryRecorder::Found::State;
    // Without the lock even a damaged record is passed over here; UnlockedRecordWarning speaks up
    // where the lock cannot be held at all.
    if (!holdsRunLock || found.state == State::None)
        return {};
    // Must come before Reckon: the record is filled in only when the state is Usable.
    if (found.state == State::Damaged)
        return {StartupPrompt::Kind::Warning, DamagedRecordText(file, found.problem), false, {}};
    const Reckoning reckoning = Reckon(found.record, now);
    // A readable record may still yield no real time. ReturnToRealTime refuses this verdict, so no
    // question is offered.
    if (reckoning.verdict == Verdict::Unknown)
        return {StartupPrompt::Kind::Warning, DamagedRecordText(file, reckoning.why), false, {}};
    // Nothing may be set while an earlier run's move may still land: both would.
    if (reckoning.inFlight)
        return {StartupPrompt::Kind::Waiting, InFlightText(found.record, file), false, reckoning};

    const Wording& wording = WordingFor(reckoning);
    std::string text = Opening(reckoning, now) + " " + wording.finding + "\n\n"
        + "The clock reads:  " + LocalDateTimeText(now.clockUtc) + "\n";
    // Matches ReturnToRealTime, which for Right moves nothing and only restores the sync the
    // record says was on.
    if (reckoning.verdict == Verdict::Right) {
        text += std::string("\nNothing needs to be set: ")
            + (found.record.syncWasOn
                    ? "Yes switches automatic time synchronisation on again and removes the record."
                    : "Yes removes the record.");
    } else {
        // The time shown was reckoned for this prompt, but Yes works out its move when it is
        // carried out, so time spent on the question is not lost.
        text += "Yes sets it to:  " + LocalDateTimeText(reckoning.realUtc) + "\n\n" + wording.yes;
    }
    text += std::string("\n\n") + wording.question + "\n\n(Record: " + file.string() + ")";
    // Only the kept real time of the departure's boot is sure enough to be the default.
    return {StartupPrompt::Kind::Question, std::move(text), reckoning.sameBoot, reckoning};
}

std::string DamagedRecordText(const std::filesystem::path& file, const std::string& problem)
{
    // Serves damaged records and unknown verdicts alike; `problem` lands in brackets mid-sentence,
    // so it should be a phrase without a full stop.
    return "Velmora found a record of an earlier time slip but cannot trust it (" + problem
        + "), so it leaves the clock alone. Check this computer's clock, and remove the record "
          "when the clock is right:\n\n"
        + file.string();
}

}  // namespace velmora
