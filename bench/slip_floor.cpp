// The least a Qt program can do for `velmora slip WHEN -- COMMAND`, to set
// Velmora's own figures against: it links what velmora loads for a command
// (QtCore and QtDBus), connects to the system bus, switches the sync off,
// sets the clock to WHEN, runs COMMAND, sets the clock back by what it kept
// of the real time and switches the sync on again. No record, no lock, no check,
// no marker, no signal handling, no text agent: nothing of what makes the
// way back survive a kill, so it is no tool, only a floor.
//
// Usage: bench_slip_floor slip WHEN -- COMMAND [ARGS...]   (WHEN: ISO 8601
// with Z, as the bench gives it). Exit status: COMMAND's, or 2 when a call
// failed (with the reason on stderr).

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

extern char** environ;

namespace {

std::int64_t NowUs(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

bool Call(const QString& member, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.timedate1"),
        QStringLiteral("/org/freedesktop/timedate1"), QStringLiteral("org.freedesktop.timedate1"),
        member);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::systemBus().call(call);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    std::fprintf(
        stderr, "bench_slip_floor: %s: %s\n", qPrintable(member), qPrintable(reply.errorMessage()));
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 5 || QLatin1String(argv[1]) != QLatin1String("slip")
        || QLatin1String(argv[3]) != QLatin1String("--")) {
        std::fputs("usage: bench_slip_floor slip WHEN -- COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    const QDateTime when = QDateTime::fromString(QString::fromLocal8Bit(argv[2]), Qt::ISODate);
    if (!when.isValid())
        return 2;
    // The real time, kept as its distance from the boot clock.
    const std::int64_t realFromBootUs = NowUs(CLOCK_REALTIME) - NowUs(CLOCK_BOOTTIME);
    const bool no = false;
    if (!Call(QStringLiteral("SetNTP"), {no, no})
        || !Call(QStringLiteral("SetTime"), {qlonglong{when.toMSecsSinceEpoch() * 1000}, no, no}))
        return 2;

    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[4], nullptr, nullptr, argv + 4, environ) != 0)
        return 2;
    int status = 0;
    ::waitpid(pid, &status, 0);

    const std::int64_t backUs = realFromBootUs + NowUs(CLOCK_BOOTTIME) - NowUs(CLOCK_REALTIME);
    const bool yes = true;
    if (!Call(QStringLiteral("SetTime"), {qlonglong{backUs}, yes, no})
        || !Call(QStringLiteral("SetNTP"), {yes, no}))
        return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
