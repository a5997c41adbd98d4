#include "platform/timedated_clock.h"

#include "core/local_time.h"

#include <QDBusVariant>

#include <thread>

namespace velmora {
namespace {

const QString kService = QStringLiteral("org.freedesktop.timedate1");
const QString kPath = QStringLiteral("/org/freedesktop/timedate1");
const QString kInterface = QStringLiteral("org.freedesktop.timedate1");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// A password dialog may stand between a call and its reply.
constexpr int kCallTimeoutMs = 120'000;
constexpr std::chrono::milliseconds kPollInterval{100};

bool StartsWithAny(const QString& name, std::initializer_list<const char*> prefixes)
{
    for (const char* prefix : prefixes)
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

}  // namespace

TimedatedClock::TimedatedClock(QDBusConnection bus, std::chrono::milliseconds syncOffWait)
    : bus_(std::move(bus))
    , syncOffWait_(syncOffWait)
{
}

bool TimedatedClock::isAvailable()
{
    bool syncOn = false;
    return readSync(syncOn).refusal != Refusal::ServiceMissing;
}

ClockResult TimedatedClock::acquire(bool& syncWasOn)
{
    syncWasOn = false;
    bool switchedOff = false;
    const ClockResult result = obtain(switchedOff);
    if (result.ok) {
        syncWasOn = switchedOff;
        return result;
    }
    if (!switchedOff)
        return result;
    // Leave the machine as it was: with the sync on.
    if (setSync(true).refusal == Refusal::None)
        return result;
    return ClockResult::failure(
        "Time synchronisation was left off: switch it on in the system settings.");
}

ClockResult TimedatedClock::obtain(bool& switchedOff)
{
    bool syncOn = false;
    if (Answer answer = readSync(syncOn); answer.refusal != Refusal::None)
        return failure(answer);
    if (syncOn) {
        if (Answer answer = setSync(false); answer.refusal != Refusal::None)
            return failure(answer);
        switchedOff = true;
    }
    // A relative setting of zero moves nothing but brings up the
    // authorization now rather than at the moment of the time slip. Only a
    // sync just switched off is worth waiting for; one that was already off
    // and still holds the clock is some other service's.
    const Answer answer
        = awaitSetTimeAccepted(switchedOff ? syncOffWait_ : std::chrono::milliseconds::zero());
    return answer.refusal == Refusal::None ? ClockResult::success() : failure(answer);
}

ClockResult TimedatedClock::stepBy(const Amount& amountUs)
{
    // Worked out right before the call; the service adds it to the clock
    // as it reads when it sets it, after any authorization.
    const std::int64_t amount = amountUs();
    if (!IsSettableUtc(readUtc() + amount))
        return ClockResult::failure(kUnsettableDateMessage);
    const Answer answer = setTime(amount, true);
    return answer.refusal == Refusal::None ? ClockResult::success() : failure(answer);
}

ClockResult TimedatedClock::restoreSync(bool syncWasOn)
{
    if (!syncWasOn)
        return ClockResult::success();
    const Answer answer = setSync(true);
    if (answer.refusal == Refusal::None)
        return ClockResult::success();
    failure(answer);  // for the service's own words
    return ClockResult::failure(
        "Time synchronisation is still off: switch it on in the system settings.");
}

TimedatedClock::Answer TimedatedClock::call(
    const QString& interface, const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    message.setArguments(arguments);
    message.setInteractiveAuthorizationAllowed(true);
    Answer answer;
    answer.reply = bus_.isConnected()
        ? bus_.call(message, QDBus::Block, kCallTimeoutMs)
        : QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
            QStringLiteral("no system bus"));
    answer.refusal = classify(answer.reply);
    return answer;
}

TimedatedClock::Answer TimedatedClock::readSync(bool& syncOn)
{
    Answer answer = call(kProperties, QStringLiteral("Get"), {kInterface, QStringLiteral("NTP")});
    if (answer.refusal != Refusal::None)
        return answer;
    const QVariant value = answer.reply.arguments().value(0);
    syncOn = value.value<QDBusVariant>().variant().toBool();
    return answer;
}

TimedatedClock::Answer TimedatedClock::setTime(qint64 usec, bool relative)
{
    return call(kInterface, QStringLiteral("SetTime"),
        {QVariant::fromValue(qlonglong{usec}), relative, true});
}

TimedatedClock::Answer TimedatedClock::setSync(bool on)
{
    return call(kInterface, QStringLiteral("SetNTP"), {on, true});
}

// The service may go on refusing settings for a moment after the sync was
// switched off, until the sync service has stopped.
TimedatedClock::Answer TimedatedClock::awaitSetTimeAccepted(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        Answer answer = setTime(0, true);
        if (answer.refusal != Refusal::SyncStillOn || std::chrono::steady_clock::now() >= deadline)
            return answer;
        std::this_thread::sleep_for(kPollInterval);
    }
}

TimedatedClock::Refusal TimedatedClock::classify(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return Refusal::None;
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.timedate1.AutomaticTimeSyncEnabled"))
        return Refusal::SyncStillOn;
    // The service asks the service manager about the sync services and
    // passes on the errno of a failed call: with no systemd on the bus,
    // "No route to host".
    if (name == QLatin1String("System.Error.EHOSTUNREACH"))
        return Refusal::ServiceManagerUnreachable;
    if (StartsWithAny(name,
            {"org.freedesktop.DBus.Error.AccessDenied", "org.freedesktop.DBus.Error.AuthFailed",
                "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                "org.freedesktop.PolicyKit1.Error"}))
        return Refusal::NotAuthorized;
    if (StartsWithAny(name,
            {"org.freedesktop.DBus.Error.ServiceUnknown",
                "org.freedesktop.DBus.Error.NameHasNoOwner",
                "org.freedesktop.DBus.Error.Disconnected", "org.freedesktop.DBus.Error.NoServer",
                "org.freedesktop.DBus.Error.Spawn", "org.freedesktop.DBus.Error.UnknownObject",
                "org.freedesktop.DBus.Error.UnknownInterface",
                "org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.systemd1."}))
        return Refusal::ServiceMissing;
    if (StartsWithAny(name,
            {"org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.Timeout",
                "org.freedesktop.DBus.Error.TimedOut"}))
        return Refusal::NoAnswer;
    return Refusal::Other;
}

// One line each, for the status line; the service's own words go to the
// terminal, where they help whoever looks into the failure.
ClockResult TimedatedClock::failure(const Answer& answer)
{
    if (answer.refusal != Refusal::None && !answer.reply.errorName().isEmpty())
        qWarning("velmora: the time service answered %s: %s", qPrintable(answer.reply.errorName()),
                 qPrintable(answer.reply.errorMessage()));
    switch (answer.refusal) {
    case Refusal::None:
        return ClockResult::success();
    case Refusal::NotAuthorized:
        return ClockResult::failure("Not authorized to set the clock: authorize, or turn on Demo mode.");
    case Refusal::SyncStillOn:
        return ClockResult::failure("Time synchronisation stays on: switch it off, or turn on Demo mode.");
    case Refusal::ServiceMissing:
        return ClockResult::failure("The system's time service cannot be reached: turn on Demo mode.");
    case Refusal::ServiceManagerUnreachable:
        return ClockResult::failure("The time service cannot reach systemd: turn on Demo mode.");
    case Refusal::NoAnswer:
        return ClockResult::failure("The time service did not answer: try again, or turn on Demo mode.");
    case Refusal::Other:
        break;
    }
    return ClockResult::failure("The time service refused to set the clock: turn on Demo mode.");
}

}  // namespace velmora
