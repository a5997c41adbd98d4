/*
 * Reads the kernel's auxiliary vector for secure mode, and holds the refusal text for that case.
 */
#include "platform/raised_privileges.h"

#include <sys/auxv.h>

namespace velmora {

const char* const kRaisedPrivilegesText
    = "Velmora will not run with raised privileges (set-user-id, set-group-id or a file "
      "capability such as cap_sys_time): the window toolkit would read plugins and settings "
      "from an environment that any user can set.\n"
      "To let users set the clock, remove the raised privilege and add the polkit rule "
      "described in the README, \"Setting the real clock\".\n";

bool StartedWithRaisedPrivileges()
{
    // getauxval() gives 0 for an absent entry too, so only a nonzero AT_SECURE counts.
    return getauxval(AT_SECURE) != 0;
}

}  // namespace velmora
