#pragma once
// The record of the way back kept as slip.record in the state directory:
// written to a temporary file, flushed and renamed over the old one, read
// only if it is this user's own plain file, and told apart from a record
// another run left by the file's identity and text. Every operation works
// relative to the state directory's one opening. The asynchronous writes
// and removals, asked from a running event loop, flush on a worker thread
// of the recorder's own, one at a time in the order they were asked for,
// and answer through that loop; asked without one, and by a synchronous
// call, the work is done at once after those asked before it. Only the copy that
// holds the run lock may keep a record. It does not decide what a record
// means.

#include "core/recovery/boot_info.h"
#include "core/recovery/recovery_recorder.h"
#include "core/recovery/run_lock.h"
#include "platform/shared_state_dir.h"
#include "platform/state_dir.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QObject;
class QThreadPool;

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
    // Waits for the writes still on their way: a record asked for is on disk.
    ~FileRecoveryRecorder() override;
    FileRecoveryRecorder(const FileRecoveryRecorder&) = delete;
    FileRecoveryRecorder& operator=(const FileRecoveryRecorder&) = delete;

    const std::filesystem::path& file() const override { return file_; }
    const BootInfo& boot() const override { return boot_; }

    // Only the copy that holds this run lock may keep a record; without
    // one (a recorder of its own, as in a test) any copy may.
    void setRunLock(RunLock* lock) { lock_ = lock; }

    Result claim() const override;
    Result write(const RecoveryRecord& record) const override;
    Result remove() const override;
    void writeAsync(const RecoveryRecord& record, Done done) const override;
    void removeAsync(Done done) const override;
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

    Result writeNow(const RecoveryRecord& record) const;
    Result removeNow() const;
    // Runs `work` on the worker after everything asked before it, and
    // `done` with its result on the calling thread.
    void inTurn(std::function<Result()> work, Done done) const;
    // Waits until the worker has done everything asked of it.
    void drain() const;

    SharedStateDir dir_;
    std::string name_;
    std::filesystem::path file_;
    const BootInfo& boot_;
    RunLock* lock_ = nullptr;
    mutable std::mutex writtenMutex_;
    mutable std::optional<Written> written_;
    // One thread, so that calls are served in the order they came.
    std::unique_ptr<QThreadPool> worker_;
    // Parent of the answers on their way to this recorder's thread: when
    // the recorder goes, they go nowhere.
    std::unique_ptr<QObject> answers_;
};

}  // namespace velmora
