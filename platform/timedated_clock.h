#pragma once
// A clock set through systemd's time service, org.freedesktop.timedate1 on
// the system bus. Permission to set the time is asked of polkit directly,
// for this very process, before anything is read or changed, so that the
// service's own check later finds it kept; root needs no such question, and
// without polkit on the bus the service's own check decides. A move by an
// amount is a relative setting and a move to an instant an absolute one:
// either way the service applies it at the moment it sets the clock, after
// authorization, however long that took. Every call is
// asynchronous and waits as long as the user may take at a password prompt;
// or, where no one is there to answer one (a script, CI), the clock may be
// told never to let anything ask, so that what needs a password is refused
// at once. Reading the present and converting dates is local_time's work.

#include "platform/system_time_clock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

class TimedatedClock : public SystemTimeClock {
public:
    // Whether polkit and the service may ask the user for a password.
    enum class Asking { Allowed, Never };

    // syncOffWait bounds how long a move, after this clock switched the
    // sync off, goes on being tried while the service still refuses
    // settings because of it.
    explicit TimedatedClock(QDBusConnection bus = QDBusConnection::systemBus(),
        std::chrono::milliseconds syncOffWait = std::chrono::seconds(5),
        Asking asking = Asking::Allowed);
    ~TimedatedClock() override;
    TimedatedClock(TimedatedClock&&) noexcept;

    // Whether the time service is there and answers (this may start it),
    // waiting at most `timeout`. It blocks: only for a process that has no
    // window to keep alive.
    bool isAvailable(std::chrono::milliseconds timeout);
    // The same, answered through `done`.
    void probe(std::function<void(bool available)> done);

    // The time service's own process: a move it takes waits there, for
    // any password polkit asks, even after the caller has gone.
    void findCarrier(CarrierDone done) override;
    void authorize(Done done) override;
    // Cancels the authorization check in flight, and with it its prompt.
    void cancelAsking() override;
    void readSync(SyncDone done) override;
    void switchSync(bool on, Done done) override;
    void stepBy(Amount amountUs, Done done) override;
    void stepTo(UtcMicros instant, Done done) override;

private:
    enum class Refusal {
        None,
        NotAuthorized,
        PasswordNeeded,  // and asking is not allowed
        SyncStillOn,
        ServiceMissing,
        ServiceManagerUnreachable,
        NoAnswer,
        Other
    };

    using Reply = std::function<void(const QDBusMessage&)>;
    // One SetTime: microseconds added to the clock as the service sets it
    // (relative), or the instant it is to read; none where the clock cannot
    // take it.
    struct Setting {
        qlonglong usec = 0;
        bool relative = true;
    };
    using NextSetting = std::function<std::optional<Setting>()>;

    void call(QDBusMessage message, Reply then);
    void callService(
        const QString& interface, const QString& method, const QVariantList& arguments, Reply then);
    void move(NextSetting setting, Done done);

    QDBusMessage authorizationCheck(const QString& cancellationId) const;
    static Refusal classify(const QDBusMessage& reply);
    static Result failure(const QDBusMessage& reply);
    static Result failure(Refusal refusal);

    friend bool IsAuthorizationRefusal(const std::string& why);

    QDBusConnection bus_;
    std::chrono::milliseconds syncOffWait_;
    Asking asking_;
    // The cancellation id of the authorization check in flight, if any.
    QString checkInFlight_;
    quint64 checksAsked_ = 0;
    // When this clock last switched the sync off: until syncOffWait_ later,
    // a move the service refuses because of the sync is tried again.
    std::optional<std::chrono::steady_clock::time_point> syncSwitchedOff_;
    // Parent of every call in flight: when the clock goes, their answers go
    // nowhere rather than to a clock that is no more.
    std::unique_ptr<QObject> calls_;
};

// Whether an errand's reason is one of the clock's refusals of permission
// to set it: polkit said no, or a password was needed and asking was off.
bool IsAuthorizationRefusal(const std::string& why);

}  // namespace velmora
