#pragma once
// The clock as the fake time service would have moved it, for tests that
// kill a program while it talks to that service: the system clock plus
// every relative setting the service's log shows it took. The fake service
// never moves a clock, so without this a Back would come out as nothing.

#include "platform/timedated_clock.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace velmora::test {

// The sum of the relative settings the fake service's log shows it took.
inline std::int64_t ServiceMovedUs(const QString& logPath)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    std::int64_t sum = 0;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList words = line.split(' ');
        if (words.size() > 2 && words[0] == "SetTime" && words[2] == "relative"
            && line.endsWith("-> ok"))
            sum += words[1].toLongLong();
    }
    return sum;
}

class ServiceMovedClock : public TimedatedClock {
public:
    ServiceMovedClock(QDBusConnection bus, QString logPath)
        : TimedatedClock(std::move(bus))
        , logPath_(std::move(logPath))
    {
    }
    UtcMicros readUtc() override { return TimedatedClock::readUtc() + ServiceMovedUs(logPath_); }

private:
    QString logPath_;
};

}  // namespace velmora::test
