#include "platform/timedated_clock.h"

#include "core/local_time.h"
#include "platform/process_start_time.h"
#include "platform/timedate_property.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QTimer>

#include <unistd.h>

#include <climits>

namespace velmora {
namespace {

const QString kService = QStringLiteral("org.freedesktop.timedate1");
const QString kPath = QStringLiteral("/org/freedesktop/timedate1");
const QString kInterface = QStringLiteral("org.freedesktop.timedate1");
const QString kPolkit = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kAuthorityPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString kAuthority = QStringLiteral("org.freedesktop.PolicyKit1.Authority");
const QString kSetTimeAction = QStringLiteral("org.freedesktop.timedate1.set-time");

// A password prompt may stand between a call and its answer for as long as
// the user takes: no time limit of ours may cut it off. libdbus takes this
// as no limit at all.
constexpr int kNoTimeout = INT_MAX;
constexpr std::chrono::milliseconds kRetryInterval{100};
constexpr quint32 kAllowUserInteraction = 1;
constexpr quint32 kNoUserInteraction = 0;

bool StartsWithAny(const QString& name, std::initializer_list<const char*> prefixes)
{
    for (const char* prefix : prefixes)
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

// polkit's subject: (sa{sv}), a kind and its details.
QVariant ThisProcessAsSubject()
{
    QDBusArgument subject;
    subject.beginStructure();
    subject << QStringLiteral("unix-process");
    subject.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    const auto entry = [&subject](const QString& key, const QVariant& value) {
        subject.beginMapEntry();
        subject << key << QDBusVariant(value);
        subject.endMapEntry();
    };
    entry(QStringLiteral("pid"), QVariant::fromValue(static_cast<quint32>(::getpid())));
    entry(QStringLiteral("start-time"), QVariant::fromValue(quint64{ProcessStartTime()}));
    entry(QStringLiteral("uid"), QVariant::fromValue(static_cast<qint32>(::getuid())));
    subject.endMap();
    subject.endStructure();
    return QVariant::fromValue(subject);
}

// polkit's answer (bba{ss}): whether it authorized, and if not, whether
// it would have with a password.
struct Authorization {
    bool authorized = false;
    bool challenge = false;
};

Authorization ReadAuthorization(const QDBusMessage& reply)
{
    const QDBusArgument result = reply.arguments().value(0).value<QDBusArgument>();
    Authorization answer;
    result.beginStructure();
    result >> answer.authorized >> answer.challenge;
    return answer;
}

}  // namespace

TimedatedClock::TimedatedClock(
    QDBusConnection bus, std::chrono::milliseconds syncOffWait, Asking asking)
    : bus_(std::move(bus))
    , syncOffWait_(syncOffWait)
    , asking_(asking)
    , calls_(std::make_unique<QObject>())
{
}

TimedatedClock::~TimedatedClock() = default;
TimedatedClock::TimedatedClock(TimedatedClock&&) noexcept = default;

bool TimedatedClock::isAvailable(std::chrono::milliseconds timeout)
{
    if (!bus_.isConnected())
        return false;
    const QDBusMessage reply = bus_.call(TimedatePropertyRequest(QStringLiteral("NTP")),
        QDBus::Block, static_cast<int>(timeout.count()));
    const Refusal refusal = classify(reply);
    return refusal != Refusal::ServiceMissing && refusal != Refusal::NoAnswer;
}

void TimedatedClock::probe(std::function<void(bool)> done)
{
    call(TimedatePropertyRequest(QStringLiteral("NTP")),
        [done = std::move(done)](
            const QDBusMessage& reply) { done(classify(reply) != Refusal::ServiceMissing); });
}

void TimedatedClock::findCarrier(CarrierDone done)
{
    // The service is asked something first, so that it runs (the bus starts
    // it on demand) and the process named is the one that takes the move.
    call(TimedatePropertyRequest(QStringLiteral("NTP")),
        [this, done = std::move(done)](const QDBusMessage&) mutable {
            QDBusMessage ask
                = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                    QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                    QStringLiteral("GetConnectionUnixProcessID"));
            ask.setArguments({kService});
            call(std::move(ask), [done = std::move(done)](const QDBusMessage& reply) {
                const uint pid = reply.type() == QDBusMessage::ReplyMessage
                    ? reply.arguments().value(0).toUInt()
                    : 0;
                const std::uint64_t start
                    = pid == 0 ? 0 : ProcessStartTime(static_cast<pid_t>(pid));
                // A service this process cannot see (another pid namespace, a
                // hidden /proc) cannot be watched either: named as none.
                if (start == 0)
                    return done({});
                done(std::to_string(pid) + ":" + std::to_string(start));
            });
        });
}

void TimedatedClock::authorize(Done done)
{
    // The service sets the clock for root without asking polkit.
    if (::getuid() == 0)
        return done(Result::success());
    checkInFlight_ = QStringLiteral("velmora-%1-%2").arg(::getpid()).arg(++checksAsked_);
    call(authorizationCheck(checkInFlight_),
        [this, done = std::move(done)](const QDBusMessage& reply) {
            checkInFlight_.clear();
            switch (classify(reply)) {
            case Refusal::None: {
                const Authorization answer = ReadAuthorization(reply);
                if (answer.authorized)
                    return done(Result::success());
                // "Challenge": a password would have done, had asking been
                // allowed (or, when it was, had there been an agent to ask).
                const bool askingWouldDo = answer.challenge && asking_ == Asking::Never;
                return done(
                    failure(askingWouldDo ? Refusal::PasswordNeeded : Refusal::NotAuthorized));
            }
            case Refusal::ServiceMissing:
                // No polkit to ask: the service's own check decides at the move.
                return done(Result::success());
            case Refusal::NoAnswer:
                return done(failure(reply));
            default:
                // polkit's own errors (the prompt cancelled, ...) all mean no.
                failure(reply);
                return done(failure(Refusal::NotAuthorized));
            }
        });
}

// CheckAuthorization for setting the time, for this process, with the
// user asked if need be (and allowed). Under the service's policy the
// answer is kept for a while, and the service's own check of the move
// finds it.
void TimedatedClock::cancelAsking()
{
    if (checkInFlight_.isEmpty() || !bus_.isConnected())
        return;
    QDBusMessage cancel = QDBusMessage::createMethodCall(
        kPolkit, kAuthorityPath, kAuthority, QStringLiteral("CancelCheckAuthorization"));
    cancel.setArguments({checkInFlight_});
    bus_.asyncCall(cancel);
    checkInFlight_.clear();
}

QDBusMessage TimedatedClock::authorizationCheck(const QString& cancellationId) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        kPolkit, kAuthorityPath, kAuthority, QStringLiteral("CheckAuthorization"));
    QDBusArgument details;
    details.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    details.endMap();
    message.setArguments({ThisProcessAsSubject(), kSetTimeAction, QVariant::fromValue(details),
        QVariant::fromValue(
            asking_ == Asking::Allowed ? kAllowUserInteraction : kNoUserInteraction),
        cancellationId});
    return message;
}

void TimedatedClock::readSync(SyncDone done)
{
    call(TimedatePropertyRequest(QStringLiteral("NTP")),
        [done = std::move(done)](const QDBusMessage& reply) {
            if (classify(reply) != Refusal::None)
                return done(failure(reply), false);
            done(Result::success(), BoolFromPropertyReply(reply).value_or(false));
        });
}

void TimedatedClock::switchSync(bool on, Done done)
{
    callService(kInterface, QStringLiteral("SetNTP"), {on, asking_ == Asking::Allowed},
        [this, on, done = std::move(done)](const QDBusMessage& reply) {
            const Result result = failure(reply);
            if (result.ok && !on)
                syncSwitchedOff_ = std::chrono::steady_clock::now();
            // Left off, whatever the service's reason: the clock itself
            // is right by then, and the user can switch it on.
            if (!result.ok && on)
                return done(Result::failure(
                    "Time synchronisation is still off: switch it on in the settings."));
            done(result);
        });
}

void TimedatedClock::stepBy(Amount amountUs, Done done)
{
    move(
        [this, amountUs = std::move(amountUs)]() -> std::optional<Setting> {
            const std::int64_t amount = amountUs();
            if (!IsSettableUtc(readUtc() + amount))
                return std::nullopt;
            return Setting{amount, true};
        },
        std::move(done));
}

// Absolute: the service sets the clock to the instant as it is when it
// sets it, so a password asked between the call and the setting does not
// make the clock land late, as an amount worked out at the call would.
void TimedatedClock::stepTo(UtcMicros instant, Done done)
{
    move(
        [instant]() -> std::optional<Setting> {
            if (!IsSettableUtc(instant))
                return std::nullopt;
            return Setting{instant, false};
        },
        std::move(done));
}

// Worked out just before each call. The service goes on refusing settings
// for a moment after the sync was switched off, until the sync service has
// stopped: only a sync this clock switched off is worth waiting for, one
// that was off already and still holds the clock is some other service's.
void TimedatedClock::move(NextSetting setting, Done done)
{
    const std::optional<Setting> next = setting();
    if (!next)
        return done(Result::failure(kUnsettableDateMessage));
    callService(kInterface, QStringLiteral("SetTime"),
        {QVariant::fromValue(next->usec), next->relative, asking_ == Asking::Allowed},
        [this, setting = std::move(setting), done = std::move(done)](
            const QDBusMessage& reply) mutable {
            const bool mayRetry = syncSwitchedOff_
                && std::chrono::steady_clock::now() < *syncSwitchedOff_ + syncOffWait_;
            if (classify(reply) != Refusal::SyncStillOn || !mayRetry)
                return done(failure(reply));
            QTimer::singleShot(kRetryInterval, calls_.get(),
                [this, setting = std::move(setting), done = std::move(done)]() mutable {
                    move(std::move(setting), std::move(done));
                });
        });
}

void TimedatedClock::callService(
    const QString& interface, const QString& method, const QVariantList& arguments, Reply then)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    message.setArguments(arguments);
    message.setInteractiveAuthorizationAllowed(asking_ == Asking::Allowed);
    call(std::move(message), std::move(then));
}

void TimedatedClock::call(QDBusMessage message, Reply then)
{
    if (!bus_.isConnected()) {
        return then(
            QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
                QStringLiteral("no system bus")));
    }
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, kNoTimeout), calls_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [then = std::move(then)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            then(finished->reply());
        });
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
    // Only ever for a call that did not allow a prompt.
    if (name == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"))
        return Refusal::PasswordNeeded;
    if (StartsWithAny(name,
            {"org.freedesktop.DBus.Error.AccessDenied", "org.freedesktop.DBus.Error.AuthFailed",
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

// The service's own words go to the terminal, where they help whoever
// looks into the failure; the status line gets one line of ours.
Result TimedatedClock::failure(const QDBusMessage& reply)
{
    const Refusal refusal = classify(reply);
    if (refusal != Refusal::None && !reply.errorName().isEmpty())
        qWarning("velmora: the time service answered %s: %s", qPrintable(reply.errorName()),
            qPrintable(reply.errorMessage()));
    return failure(refusal);
}

Result TimedatedClock::failure(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        return Result::success();
    case Refusal::NotAuthorized:
        return Result::failure("Not authorized to set the clock: authorize, or turn on Demo mode.");
    case Refusal::PasswordNeeded:
        return Result::failure("Not authorized without a password, and asking for one is off.");
    case Refusal::SyncStillOn:
        return Result::failure(
            "Time synchronisation stays on: switch it off, or turn on Demo mode.");
    case Refusal::ServiceMissing:
        return Result::failure("The system's time service cannot be reached: turn on Demo mode.");
    case Refusal::ServiceManagerUnreachable:
        return Result::failure("The time service cannot reach systemd: turn on Demo mode.");
    case Refusal::NoAnswer:
        return Result::failure("The time service did not answer: try again, or turn on Demo mode.");
    case Refusal::Other:
        break;
    }
    return Result::failure("The time service refused to set the clock: turn on Demo mode.");
}

bool IsAuthorizationRefusal(const std::string& why)
{
    using Refusal = TimedatedClock::Refusal;
    return why == TimedatedClock::failure(Refusal::NotAuthorized).message
        || why == TimedatedClock::failure(Refusal::PasswordNeeded).message;
}

}  // namespace velmora
