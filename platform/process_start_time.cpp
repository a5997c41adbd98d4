#include "platform/process_start_time.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace velmora {

std::uint64_t ProcessStartTime()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The command name, field 2, may hold spaces and parentheses: count
    // from the last ')'. Field 3 follows it.
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.value(22 - 3).toULongLong();
}

}  // namespace velmora
