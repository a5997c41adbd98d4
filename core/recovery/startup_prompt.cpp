#include "core/recovery/startup_prompt.h"

#include "core/date_fields.h"

#include <cstdio>

namespace velmora {

namespace {

// An instant as the user reads it in the local time zone, to the second
// that has begun.
std::string LocalDateTimeText(UtcMicros instant)
{
    FollowSystemZone();
    const DateFields f = LocalOf(instant).shown;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.Year, f.Month, f.Day,
        f.Hour, f.Minute, f.Second);
    return text;
}

}  // namespace

StartupPrompt StartupRecoveryPrompt(bool holdsRunLock, const RecoveryRecorder::Found& found,
    const std::filesystem::path& file, const Circumstances& now)
{
    using State = RecoveryRecorder::Found::State;
    using Because = Reckoning::Because;
    if (!holdsRunLock || found.state == State::None)
        return {};
    if (found.state == State::Damaged)
        return {StartupPrompt::Kind::Warning, DamagedRecordText(file, found.problem), false, {}};
    const Reckoning reckoning = Reckon(found.record, now);
    if (reckoning.verdict == Reckoning::Verdict::Unknown)
        return {StartupPrompt::Kind::Warning, DamagedRecordText(file, reckoning.why), false, {}};

    std::string text = "Velmora ended last time while a time slip was in force";
    if (!reckoning.sameBoot)
        text += now.bootIdNow.empty() ? ", and this computer may have restarted since."
                                      : ", and this computer has restarted since.";
    else
        text += ".";
    const std::string reads = "The clock reads:  " + LocalDateTimeText(now.clockUtc) + "\n";
    const std::string record = "\n\n(Record: " + file.string() + ")";

    if (reckoning.verdict == Reckoning::Verdict::Right) {
        switch (reckoning.because) {
        case Because::NetworkTime:
            text += " The system's time service reports the clock synchronised with network time:"
                    " it is right already.";
            break;
        case Because::BackHadSetIt:
            text += " Back had set the clock to the real time before Velmora ended, and it still"
                    " reads a time the real time can have reached: it is right already.";
            break;
        case Because::BootTime:
            text += " The clock reads the real time already (within a few seconds).";
            break;
        case Because::FitsRealTime:
        case Because::FitsBoth:
        case Because::ReadsTooEarly:
        case Because::ReadsTooLate:
            text += " The clock reads a time the real time can have reached since the time slip,"
                    " and no longer the time slip's: it is right already.";
            break;
        }
        text += "\n\n" + reads + "\nNothing needs to be set: "
            + (found.record.syncWasOn
                    ? "Yes switches automatic time synchronisation on again and removes the record."
                    : "Yes removes the record.")
            + "\n\nRemove the record now?" + record;
        return {StartupPrompt::Kind::Question, std::move(text), reckoning.sameBoot, reckoning};
    }

    const std::string times
        = reads + "Yes sets it to:  " + LocalDateTimeText(reckoning.realUtc) + "\n\n";
    if (reckoning.sameBoot) {
        text += " This computer's clock is still away from the real time.\n\n" + times
            + "Go back to the real time now?" + record;
        return {StartupPrompt::Kind::Question, std::move(text), true, reckoning};
    }
    if (reckoning.because == Because::ReadsTooEarly)
        text += " The clock still runs on the time slip's time line: it reads earlier than the"
                " real time can be.\n\n"
            + times + "Yes moves the clock by as much as the time slip did.";
    else if (reckoning.because == Because::ReadsTooLate)
        text += " The clock still runs on the time slip's time line: it reads more than a year"
                " later than the moment of the time slip.\n\n"
            + times + "Yes moves the clock by as much as the time slip did.";
    else
        text += " The clock may still run on the time slip's time line, or it may have been put"
                " right since: compare its reading with a clock you trust before you answer.\n\n"
            + times
            + "Yes moves the clock by as much as the time slip did. Answer Yes only if the clock"
              " still reads the time slip's date and time, not the real one.";
    text += "\n\nSet the clock now?" + record;
    return {StartupPrompt::Kind::Question, std::move(text), false, reckoning};
}

std::string DamagedRecordText(const std::filesystem::path& file, const std::string& problem)
{
    return "Velmora found a record of an earlier time slip but cannot trust it (" + problem
        + "), so it leaves the clock alone. Check this computer's clock, and remove the record "
          "when the clock is right:\n\n"
        + file.string();
}

}  // namespace velmora
