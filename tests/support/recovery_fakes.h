#pragma once
// Test helpers for the recovery record: a boot whose time and id a test
// sets, and a state directory of its own in a temporary directory, named
// through XDG_STATE_HOME for as long as the guard lives.

#include "core/recovery/boot_info.h"
#include "core/recovery/recovery_record.h"
#include "core/recovery/recovery_recorder.h"
#include "platform/file_recovery_recorder.h"
#include "platform/state_dir.h"
#include "tests/support/capabilities.h"
#include "tests/support/env_guard.h"
#include "tests/support/sample_record.h"

#include <QTemporaryDir>

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace velmora::test {

class FakeBoot : public BootInfo {
public:
    std::int64_t ns = 123'000'000'000;
    std::string id = kBootA;

    std::int64_t bootTimeNs() const override { return ns; }
    std::string bootId() const override { return id; }
    void advanceSeconds(double s) { ns += static_cast<std::int64_t>(s * 1e9); }
};

class StateDirGuard {
public:
    StateDirGuard()
        : state_("XDG_STATE_HOME", dir_.path().toStdString())
    {
    }
    StateDirGuard(const StateDirGuard&) = delete;
    StateDirGuard& operator=(const StateDirGuard&) = delete;

    std::filesystem::path recordFile() const
    {
        return StateDir() / FileRecoveryRecorder::kFileName;
    }

private:
    QTemporaryDir dir_;
    EnvGuard state_;
};

}  // namespace velmora::test
