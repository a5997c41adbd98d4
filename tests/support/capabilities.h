#pragma once
// Which capabilities this test process holds: tests that need one (to give a
// file away, to start a process as another user, to mount) skip without it,
// saying which. It only asks; it changes nothing.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace velmora::test {

// Whether this process may use the capability `cap` now (it is in the
// effective set).
inline bool HasCapability(int cap)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_TO_INDEX(cap)].effective & CAP_TO_MASK(cap)) != 0;
}

// Why this process cannot start another as nobody (setpriv --reuid with
// --clear-groups); empty when it can.
inline std::string CannotStartAsNobody()
{
    if (!HasCapability(CAP_SETUID) || !HasCapability(CAP_SETGID))
        return "starting a process as nobody needs CAP_SETUID and CAP_SETGID, which this "
               "process lacks";
    return {};
}

}  // namespace velmora::test
