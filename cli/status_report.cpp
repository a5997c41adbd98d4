/*
 * Turns one set of gathered facts into a JSON object for scripts, lines of text for a person and
 * an exit status. The three public functions read the same struct, change nothing and keep nothing
 * between calls, so they can be called alone or in whatever order suits. The helpers above them
 * settle how a fact that may be missing is shown: null in the JSON, words such as "not known" in
 * the text. A wording or a case changed in one form usually needs a look at the other, since
 * neither is built from the other.
 */
#include "cli/status_report.h"

#include "cli/exit_codes.h"
#include "cli/iso_time.h"

#include <QJsonValue>
#include <QString>

namespace velmora {

namespace {

QJsonValue Text(const std::string& text)
{
    return QJsonValue(QString::fromStdString(text));
}

QJsonValue Flag(const std::optional<bool>& flag)
{
    // The test is on the optional, not on the bool inside it: a known false comes out as false,
    // and an empty one as null.
    return flag ? QJsonValue(*flag) : QJsonValue(QJsonValue::Null);
}

const char* RecordWord(StatusFacts::Record record)
{
    // With no default label, a compiler can warn when a new enumerator has no word. The return
    // after the switch covers a value outside the enumerators.
    switch (record) {
    case StatusFacts::Record::None:
        return "none";
    case StatusFacts::Record::Kept:
        return "kept";
    case StatusFacts::Record::Damaged:
        return "damaged";
    }
    return "none";
}

std::string OnOff(const std::optional<bool>& flag)
{
    // The outer test asks whether the value is known and the inner one what it is, so a known
    // false reads "off" and not "not known".
    return flag ? (*flag ? "on" : "off") : "not known";
}

std::string YesNo(bool flag)
{
    return flag ? "yes" : "no";
}

}  // namespace

QJsonObject StatusJson(const StatusFacts& facts)
{
    // Left empty when nobody holds the lock; the final object then puts null in its place, so a
    // script does not see an empty object.
    QJsonObject holder;
    if (facts.holder) {
        // Only a command has a command line to show, so a window's is given as null whatever the
        // holder's field contains.
        const bool window = facts.holder->kind == LockHolder::Kind::Window;
        holder = QJsonObject{
            {"pid", static_cast<qint64>(facts.holder->pid)},
            {"kind", window ? "window" : "command"},
            {"command_line",
                window ? QJsonValue(QJsonValue::Null) : Text(facts.holder->commandLine)},
            {"since", Text(IsoLocal(facts.holder->sinceUtc))},
        };
    }
    QJsonObject service;
    if (facts.syncService)
        service = QJsonObject{
            {"name", Text(facts.syncService->name)},
            {"unit", Text(facts.syncService->unit)},
            {"switchable", facts.syncService->switchable},
        };
    // Phase and boot mean something only for a kept record. Both members below are tied to this,
    // so values left in the facts beside a missing or damaged record still come out as null.
    const bool kept = facts.record == StatusFacts::Record::Kept;
    // The offset is the present less the real time, in microseconds, so it is positive when the
    // clock is ahead: 5,000,000 against 2,000,000 gives 3000000. The problem, unlike the phase, is
    // given for any record state as long as its text is not empty.
    return QJsonObject{
        {"slipped", Flag(facts.slipped)},
        {"present", Text(IsoLocal(facts.present))},
        {"real_time", Text(IsoLocal(facts.realTime))},
        {"offset_us", static_cast<qint64>(facts.present - facts.realTime)},
        {"holder", facts.holder ? QJsonValue(holder) : QJsonValue(QJsonValue::Null)},
        {"sync",
            QJsonObject{
                {"before_slip", Flag(facts.syncBeforeSlip)},
                {"now", Flag(facts.syncNow)},
                {"service", facts.syncService ? QJsonValue(service) : QJsonValue(QJsonValue::Null)},
            }},
        {"record",
            QJsonObject{
                {"path",
                    facts.recordPath.empty() ? QJsonValue(QJsonValue::Null)
                                             : Text(facts.recordPath)},
                {"state", RecordWord(facts.record)},
                {"phase",
                    kept && facts.phase ? QJsonValue(PhaseName(*facts.phase))
                                        : QJsonValue(QJsonValue::Null)},
                {"this_boot", kept ? Flag(facts.recordOfThisBoot) : QJsonValue(QJsonValue::Null)},
                {"problem",
                    facts.recordProblem.empty() ? QJsonValue(QJsonValue::Null)
                                                : Text(facts.recordProblem)},
            }},
        {"reachable",
            QJsonObject{
                {"time_service", facts.timeService},
                {"polkit", facts.polkit},
                {"service_manager", facts.serviceManager},
            }},
    };
}

std::string StatusText(const StatusFacts& facts)
{
    std::string text;
    // The empty case has to come first, because the next branch reads the value inside the
    // optional.
    if (!facts.slipped)
        text += "Whether the clock is slipped cannot be told.\n";
    else if (*facts.slipped)
        text += "The clock is slipped.\n";
    else
        text += "The clock shows the real time.\n";
    text += "Present:     " + IsoLocal(facts.present) + "\n";
    text += "Real time:   " + IsoLocal(facts.realTime) + "\n";
    text += "Offset:      " + SpanText(facts.present - facts.realTime) + "\n";
    // The plain word is made a std::string so that both branches of the conditional have one type.
    text += "Held by:     "
        + (facts.holder
                ? DescribeHolder(*facts.holder) + ", since " + IsoLocal(facts.holder->sinceUtc)
                : std::string("nobody"))
        + "\n";
    // An unknown state before the slip is left out, while an unknown state now is said to be "not
    // known". With on before and off now the line reads "on before the slip, off now".
    text += "Sync:        "
        + (facts.syncBeforeSlip ? OnOff(facts.syncBeforeSlip) + " before the slip, "
                                : std::string())
        + OnOff(facts.syncNow) + " now";
    // That no sync service runs is claimed only if the service manager could be reached. Without
    // it the line says nothing about a service, since finding none would prove nothing.
    if (facts.syncService)
        text += "; " + facts.syncService->name
            + (facts.syncService->switchable ? " runs" : " runs and cannot be switched");
    else if (facts.serviceManager)
        text += "; no sync service runs";
    text += "\n";
    text += "Record:      ";
    // The order matters: without a path there is no file to name, whatever the record state says.
    // The last branch is left with a kept record only.
    if (facts.recordPath.empty())
        text += "nowhere to keep one";
    else if (facts.record == StatusFacts::Record::None)
        text += "none (" + facts.recordPath + ")";
    else if (facts.record == StatusFacts::Record::Damaged)
        text += facts.recordPath + ", damaged: " + facts.recordProblem;
    else
        text += facts.recordPath + " (" + (facts.phase ? PhaseName(*facts.phase) : "")
            + (facts.recordOfThisBoot.value_or(true) ? ", this boot" : ", an earlier boot") + ")";
    text += "\n";
    text += "Reachable:   time service " + YesNo(facts.timeService) + ", polkit "
        + YesNo(facts.polkit) + ", systemd " + YesNo(facts.serviceManager) + "\n";
    return text;
}

int StatusExitCode(const StatusFacts& facts)
{
    // Not knowing counts as a failure, so a script cannot take it for the real time. It also has
    // to be ruled out before the value is read below.
    if (!facts.slipped)
        return StatusOf(ExitCode::Failed);
    return StatusOf(*facts.slipped ? ExitCode::Slipped : ExitCode::Done);
}

}  // namespace velmora
