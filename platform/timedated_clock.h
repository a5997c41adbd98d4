#pragma once
// A clock set through systemd's time service, org.freedesktop.timedate1 on
// the system bus, which asks polkit (and so possibly the user) for the right
// to set the time. acquire() switches automatic time synchronisation off,
// waits until the service takes a setting, and gets the authorization ahead
// of time with a relative setting of zero; restoreSync() switches the sync on
// again. Every move is a relative setting: the service adds it to the clock
// at the moment it sets it, after authorization, however long that took.
// Reading the present and converting dates is local_time's work.

#include "platform/system_time_clock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>

#include <chrono>

namespace velmora {

class TimedatedClock : public SystemTimeClock {
public:
    // syncOffWait bounds how long acquire() waits, after switching the sync
    // off, for the service to stop refusing a setting because of it.
    explicit TimedatedClock(QDBusConnection bus = QDBusConnection::systemBus(),
        std::chrono::milliseconds syncOffWait = std::chrono::seconds(5));

    // Whether the time service is there and answers (this may start it).
    bool isAvailable();

    ClockResult acquire(bool& syncWasOn) override;
    ClockResult stepBy(const Amount& amountUs) override;
    ClockResult restoreSync(bool syncWasOn) override;

private:
    enum class Refusal {
        None,
        NotAuthorized,
        SyncStillOn,
        ServiceMissing,
        ServiceManagerUnreachable,
        NoAnswer,
        Other
    };

    struct Answer {
        Refusal refusal = Refusal::None;
        QDBusMessage reply;
    };

    Answer call(const QString& interface, const QString& method, const QVariantList& arguments);
    Answer readSync(bool& syncOn);
    Answer setTime(qint64 usec, bool relative);
    Answer setSync(bool on);
    Answer awaitSetTimeAccepted(std::chrono::milliseconds wait);
    ClockResult obtain(bool& switchedOff);

    static Refusal classify(const QDBusMessage& reply);
    static ClockResult failure(const Answer& answer);

    QDBusConnection bus_;
    std::chrono::milliseconds syncOffWait_;
};

}  // namespace velmora
