#pragma once
// The record of the way back kept as slip.record in the state directory:
// written to a temporary file, flushed and renamed over the old one, read
// only if it is this user's own plain file, and told apart from a record
// another run left by the file's identity and text. Every operation works
// relative to the state directory's one opening. Only the copy that holds
// the run lock may keep it. It does not decide what a record means.

#include "core/recovery/boot_info.h"
#include "core/recovery/recovery_recorder.h"
#include "core/recovery/run_lock.h"
#include "platform/shared_state_dir.h"
#include "platform/state_dir.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

class FileRecoveryRecorder : public RecoveryRecorder {
public:
    static constexpr const char* kFileName = "slip.record";
    static constexpr std::size_t kMaxBytes = 1024;

    // The record in the state directory.
    FileRecoveryRecorder(SharedStateDir dir, const BootInfo& boot);
    // The record at `file`, its directory opened on first need; an empty
    // file is nowhere.
    FileRecoveryRecorder(std::filesystem::path file, const BootInfo& boot);

    const std::filesystem::path& file() const override { return file_; }
    const BootInfo& boot() const override { return boot_; }

    // Only the copy that holds this run lock may keep a record; without
    // one (a recorder of its own, as in a test) any copy may.
    void setRunLock(RunLock* lock) { lock_ = lock; }

    Result claim() const override;
    Result write(const RecoveryRecord& record) const override;
    Result remove() const override;
    bool exists() const override;
    bool leftByAnotherRun() const override;
    Found find() const override;

private:
    // The file this run last wrote, as long as it may still be on disk.
    struct Written {
        FileId id;
        std::string text;
    };

    FileRecoveryRecorder(SharedStateDir dir, std::string name, const BootInfo& boot);

    SharedStateDir dir_;
    std::string name_;
    std::filesystem::path file_;
    const BootInfo& boot_;
    RunLock* lock_ = nullptr;
    mutable std::optional<Written> written_;
};

}  // namespace velmora
