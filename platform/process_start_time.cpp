#include "platform/process_start_time.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace velmora {

namespace {

// The fields of /proc/PID/stat from the third on: the command name, field
// 2, may hold spaces and parentheses, so they are counted from the last ')'.
std::optional<QList<QByteArray>> StatFields(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    return text.mid(close + 2).split(' ');
}

// Field N, counted from 1 as proc(5) counts them, of those from the third on.
QByteArray Field(const QList<QByteArray>& fromThird, int n)
{
    return fromThird.value(n - 3);
}

constexpr int kState = 3;
constexpr int kParent = 4;
constexpr int kStartTime = 22;

}  // namespace

std::uint64_t ProcessStartTime(pid_t pid)
{
    const std::optional<QList<QByteArray>> fields = StatFields(pid);
    if (!fields)
        return 0;
    // A process that has ended but is not reaped yet (a zombie, or one
    // being torn down) keeps its pid and start time, yet runs no more.
    const QByteArray state = Field(*fields, kState);
    if (state == "Z" || state == "X" || state == "x")
        return 0;
    return Field(*fields, kStartTime).toULongLong();
}

std::uint64_t ProcessStartTime()
{
    return ProcessStartTime(::getpid());
}

std::optional<pid_t> ParentProcess(pid_t pid)
{
    const std::optional<QList<QByteArray>> fields = StatFields(pid);
    if (!fields)
        return std::nullopt;
    bool ok = false;
    const pid_t parent = Field(*fields, kParent).toInt(&ok);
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
