#include "platform/privilege.h"

#include "platform/system_clock.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace velmora {

TimeServicePresence TimeServiceOnSystemBus(std::chrono::milliseconds limit)
{
    const pid_t child = fork();
    if (child < 0)
        return TimeServicePresence::Unknown;
    if (child == 0) {
        // Connecting may hang on a bus that accepts and never answers: the
        // alarm ends the child however it waits.
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count() + 1;
        alarm(static_cast<unsigned>(seconds));
        int argc = 1;
        char name[] = "velmora";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        _exit(static_cast<int>(FindTimeService(QDBusConnection::systemBus(), limit)));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return TimeServicePresence::Unknown;
    }
    if (!WIFEXITED(status))
        return TimeServicePresence::Unknown;
    switch (WEXITSTATUS(status)) {
    case static_cast<int>(TimeServicePresence::OnBus):
        return TimeServicePresence::OnBus;
    case static_cast<int>(TimeServicePresence::Absent):
        return TimeServicePresence::Absent;
    default:
        return TimeServicePresence::Unknown;
    }
}

Result DropSetClockCapability()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return Result::failure(
            std::string("cannot read the capabilities: ") + std::strerror(errno));

    // The bounding set first: dropping from it needs CAP_SETPCAP, which the
    // process may still hold now. A process without CAP_SETPCAP keeps it, but
    // with CAP_SYS_TIME out of its permitted set it can never use it.
    prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0);
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SYS_TIME, 0, 0);

    const unsigned index = CAP_TO_INDEX(CAP_SYS_TIME);
    const unsigned mask = CAP_TO_MASK(CAP_SYS_TIME);
    data[index].effective &= ~mask;
    data[index].permitted &= ~mask;
    data[index].inheritable &= ~mask;
    if (syscall(SYS_capset, &header, data) != 0)
        return Result::failure(std::string("cannot give up CAP_SYS_TIME: ") + std::strerror(errno));
    return Result::success();
}

SetClockAtStart SettleSetClockAtStart(std::chrono::milliseconds limit)
{
    SetClockAtStart settled;
    if (!ProcessMaySetClock())
        return settled;
    settled.presence = TimeServiceOnSystemBus(limit);
    if (settled.presence != TimeServicePresence::Absent)
        settled.dropped = DropSetClockCapability();
    return settled;
}

}  // namespace velmora
