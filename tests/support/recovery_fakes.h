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

#include <QTemporaryDir>

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace velmora::test {

inline constexpr const char* kBootA = "0f3c8a52-6d1e-4b7a-9c2d-5e8f1a2b3c4d";
inline constexpr const char* kBootB = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";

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
