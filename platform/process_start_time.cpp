#include "platform/process_start_time.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace velmora {

namespace {

// The fields of /proc/PID/stat from the third on: the command name, field
// 2, may hold spaces and parentheses, so they are counted from the last ')'.
std::optional<QList<QByteArray>> StatFields(const QString& path)
{
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    return text.mid(close + 2).split(' ');
}

std::optional<QList<QByteArray>> StatFields(pid_t pid)
{
    return StatFields(QStringLiteral("/proc/%1/stat").arg(pid));
}

// Field N (counted from 1 as proc(5) does) of those from the third on.
constexpr int kState = 3;
constexpr int kParent = 4;
constexpr int kStartTime = 22;

}  // namespace

std::uint64_t ProcessStartTime()
{
    const std::optional<QList<QByteArray>> fields = StatFields(QStringLiteral("/proc/self/stat"));
    return fields ? fields->value(kStartTime - 3).toULongLong() : 0;
}

std::optional<std::uint64_t> ProcessStartTime(pid_t pid)
{
    const std::optional<QList<QByteArray>> fields = StatFields(pid);
    // A zombie has ended: it holds nothing any more.
    if (!fields || fields->value(kState - 3) == "Z")
        return std::nullopt;
    bool ok = false;
    const std::uint64_t start = fields->value(kStartTime - 3).toULongLong(&ok);
    return ok ? std::optional(start) : std::nullopt;
}

std::optional<pid_t> ParentProcess(pid_t pid)
{
    const std::optional<QList<QByteArray>> fields = StatFields(pid);
    if (!fields)
        return std::nullopt;
    bool ok = false;
    const pid_t parent = fields->value(kParent - 3).toInt(&ok);
    return ok ? std::optional(parent) : std::nullopt;
}

bool IsAncestorOfThisProcess(pid_t ancestor)
{
    if (ancestor <= 0)
        return false;
    // Bounded: a chain that loops (it cannot, but /proc is read piece by
    // piece while processes come and go) must not hold the caller.
    pid_t pid = ::getppid();
    for (int depth = 0; pid > 0 && depth < 4096; ++depth) {
        if (pid == ancestor)
            return true;
        const std::optional<pid_t> parent = ParentProcess(pid);
        if (!parent || *parent == pid)
            return false;
        pid = *parent;
    }
    return false;
}

}  // namespace velmora
