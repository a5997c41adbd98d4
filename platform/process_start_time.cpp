#include "platform/process_start_time.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace velmora {

std::uint64_t ProcessStartTime(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The command name, field 2, may hold spaces and parentheses: count
    // from the last ')'. Field 3 follows it.
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // A process that has ended but is not reaped yet (a zombie, or one
    // being torn down) keeps its pid and start time, yet runs no more.
    const QByteArray state = fields.value(0);
    if (state == "Z" || state == "X" || state == "x")
        return 0;
    return fields.value(22 - 3).toULongLong();
}

std::uint64_t ProcessStartTime()
{
    return ProcessStartTime(::getpid());
}

}  // namespace velmora
