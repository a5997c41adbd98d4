#pragma once
// The terminal front: `velmora slip`, `velmora back` and `velmora status`,
// and the help and version, on a QCoreApplication without any window or
// display. main() hands it the untouched arguments when ChooseFront says
// they are the terminal's, after the same refusal of raised privileges and
// the same giving up of CAP_SYS_TIME as the window. The commands use the
// window's errands, record, run lock and words (cli/slip_command.h,
// cli/back_command.h, cli/status_command.h).

#include "platform/time_service_presence.h"

#include <string>
#include <vector>

namespace velmora {

// arguments: argv as it came, the program's name first; presence: the time
// service as main() found it on the bus. The exit status.
int RunTerminal(const std::vector<std::string>& arguments, TimeServicePresence presence);

}  // namespace velmora
