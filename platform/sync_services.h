#pragma once
// Which network time service runs on this computer and whether systemd's
// time service can switch it, and which of the services a slip needs
// answer: for `velmora status` and for the check before a slip. systemd
// (org.freedesktop.systemd1) is asked which units of the known sync
// services, and of those the time service lists, are loaded and running,
// without loading or starting anything; the time service's own lists
// (ntp-units.d) say which units its switch of the sync stops and starts.
// It blocks, each question bounded: for a process without a window to keep
// alive. It changes nothing.

#include "core/sync_service.h"

#include <QDBusConnection>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

// The directories of the time service's lists, first the one that takes
// precedence: /etc, /run, /usr/local/lib, /usr/lib (and /lib, where it is
// not the same) under systemd/ntp-units.d.
std::vector<std::filesystem::path> SystemNtpUnitDirs();

// The units the *.list files in `dirs` name, in the order the time service
// reads them: the files by name across all the directories, a name taken
// from the first directory that has it (so that an empty file or a link to
// /dev/null there masks it); one unit a line, blank lines and '#' comments
// skipped, each unit once.
std::vector<std::string> NtpUnitList(const std::vector<std::filesystem::path>& dirs);

// Asks the services on `bus`; `listDirs` are the time service's lists.
SyncServicesReport ReadSyncServices(QDBusConnection bus = QDBusConnection::systemBus(),
    const std::vector<std::filesystem::path>& listDirs = SystemNtpUnitDirs(),
    std::chrono::milliseconds timeout = std::chrono::seconds(2));

}  // namespace velmora
