#pragma once
// The real velmora, run from a terminal as a person runs it, against the
// fake time service on a private bus. `velmora` on the PATH of every
// process started after start() is a wrapper that runs the program with
// every capability removed (setpriv), so that it could never set this
// machine's clock, and with the clock shim preloaded, so that it and its
// COMMAND read the virtual clock that the fake service moves at each
// setting. The machine's clock is only ever read: the virtual clock is the
// machine's plus an offset kept in a file. The state directory is a fresh
// one. A test target that includes it defines FAKE_TIMEDATED,
// PRIVATE_BUS_CONFIG, VELMORA_BINARY and VELMORA_CLOCK_SHIM.

#include "core/local_time.h"
#include "tests/support/env_guard.h"
#include "tests/support/fake_time_service.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <time.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

class TerminalRig {
public:
    // What runs every velmora of a test: no capability in any set.
    static QStringList Unprivileged()
    {
        return {QStringLiteral("--inh-caps=-all"), QStringLiteral("--bounding-set=-all")};
    }

    // Why `setpriv` with Unprivileged() would leave a process a capability,
    // read from what such a process sees in /proc/self/status; empty when
    // every set is empty.
    static std::string CapabilitiesLeft()
    {
        QProcess probe;
        probe.start(QStringLiteral("setpriv"),
            Unprivileged() << QStringLiteral("cat") << QStringLiteral("/proc/self/status"));
        if (!probe.waitForFinished(FakeTimeService::kStartMs) || probe.exitCode() != 0)
            return "setpriv did not run";
        std::string left;
        int sets = 0;
        for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
            if (!line.startsWith("Cap"))
                continue;
            ++sets;
            if (line.split('\t').value(1).toULongLong(nullptr, 16) != 0)
                left += line.toStdString() + "; ";
        }
        return sets == 5 ? left : "the capability sets cannot be read";
    }

    // Starts the bus and the service (with these switches), and makes the
    // wrapper and the state directory; empty when all is up, else why not.
    std::string start(const QStringList& serviceSwitches = {})
    {
        if (!dir_.isValid())
            return "no temporary directory";
        if (std::string left = CapabilitiesLeft(); !left.empty())
            return "a process under setpriv would still hold: " + left;
        QFile clock(virtualClockPath());
        if (!clock.open(QIODevice::WriteOnly) || clock.write(QByteArray(8, '\0')) != 8)
            return "cannot make the virtual clock";
        clock.close();
        std::filesystem::create_directories(binDir());
        QFile wrapper(QString::fromStdString((binDir() / "velmora").string()));
        if (!wrapper.open(QIODevice::WriteOnly))
            return "cannot write the wrapper";
        wrapper.write("#!/bin/sh\nexec env LD_PRELOAD='" VELMORA_CLOCK_SHIM
                      "' VELMORA_VIRTUAL_CLOCK='"
            + virtualClockPath().toUtf8() + "' setpriv " + Unprivileged().join(' ').toUtf8()
            + " '" VELMORA_BINARY "' \"$@\"\n");
        wrapper.close();
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        if (std::string up = service_.startBus(); !up.empty())
            return up;
        if (std::string up
            = service_.startService(QStringList{"--virtual-clock", virtualClockPath(), "--landings",
                                        landingsPath(), "--idle-exit-ms", "600000"}
                + serviceSwitches);
            !up.empty())
            return up;
        env_.emplace_back("DBUS_SYSTEM_BUS_ADDRESS", service_.address().toStdString());
        env_.emplace_back("XDG_STATE_HOME", (root() / "state").string());
        const char* path = std::getenv("PATH");
        env_.emplace_back("PATH", binDir().string() + ":" + (path ? path : "/usr/bin:/bin"));
        // A test run inside someone's `velmora slip -- COMMAND` is no COMMAND of ours.
        ::unsetenv("VELMORA_SLIP_HOLDER");
        return {};
    }

    FakeTimeService& service() { return service_; }
    std::filesystem::path root() const { return dir_.path().toStdString(); }
    std::filesystem::path stateDir() const { return root() / "state" / "velmora"; }
    std::filesystem::path recordFile() const { return stateDir() / "slip.record"; }
    std::filesystem::path binDir() const { return root() / "bin"; }
    QString virtualClockPath() const { return dir_.filePath(QStringLiteral("virtual-clock")); }
    QString landingsPath() const { return dir_.filePath(QStringLiteral("landings")); }

    // The virtual clock minus the machine's.
    std::int64_t offsetUs() const
    {
        QFile clock(virtualClockPath());
        std::int64_t ns = 0;
        if (clock.open(QIODevice::ReadOnly))
            std::memcpy(&ns, clock.read(8).constData(), sizeof ns);
        return ns / 1000;
    }
    // The real time: the machine's clock, which nothing here moves.
    static UtcMicros MachineUtc()
    {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
    }
    UtcMicros virtualUtc() const { return MachineUtc() + offsetUs(); }

    // Where each setting the service took landed, in order.
    std::vector<UtcMicros> landings() const
    {
        std::vector<UtcMicros> landed;
        QFile file(landingsPath());
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    landed.push_back(line.toLongLong());
        return landed;
    }

    std::vector<std::string> log() const { return service_.log(); }
    std::string logText() const
    {
        std::string text;
        for (const std::string& line : log())
            text += line + "\n";
        return text;
    }

private:
    QTemporaryDir dir_;
    FakeTimeService service_{QStringLiteral("terminal-rig")};
    std::list<EnvGuard> env_;
};

}  // namespace velmora::test
