#pragma once
// A keeper of the way back for tests without files: the record lives in
// memory, and every write and removal is noted in a log the test shares
// with the fake clock's calls, so one list shows the order of everything
// an errand did. A test can make the next writes or removals fail, hold the
// run lock as another copy would, or leave a record as an earlier run would.

#include "core/recovery/recovery_recorder.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

class MemoryRecorder : public RecoveryRecorder {
public:
    MemoryRecorder(const BootInfo& boot, std::vector<std::string>& log)
        : boot_(boot)
        , log_(log)
    {
    }

    // What is on "disk", and every record asked to be written, in order.
    // Mutable, as a file is to a const keeper: the interface writes and
    // removes through const calls.
    mutable std::optional<RecoveryRecord> kept;
    mutable std::vector<RecoveryRecord> written;
    std::optional<std::string> failWrites;  // every write fails with this while set
    std::optional<std::string> failRemovals;
    std::optional<std::string> lockBusy;  // another copy holds the run lock
    mutable bool leftByOther = false;  // the record kept is an earlier run's

    const std::filesystem::path& file() const override { return file_; }
    const BootInfo& boot() const override { return boot_; }

    Result claim() const override
    {
        return lockBusy ? Result::failure(*lockBusy) : Result::success();
    }

    Result write(const RecoveryRecord& record) const override
    {
        log_.push_back("record " + std::string(PhaseName(record.phase)));
        written.push_back(record);
        if (failWrites)
            return Result::failure(*failWrites);
        kept = record;
        leftByOther = false;
        return Result::success();
    }

    Result remove() const override
    {
        log_.push_back("remove");
        if (failRemovals)
            return Result::failure(*failRemovals);
        kept.reset();
        return Result::success();
    }

    bool exists() const override { return kept.has_value(); }
    bool leftByAnotherRun() const override { return kept && leftByOther; }

    Found find() const override
    {
        if (!kept)
            return {};
        return {Found::State::Usable, *kept, {}};
    }

private:
    const BootInfo& boot_;
    std::vector<std::string>& log_;
    std::filesystem::path file_ = "/memory/slip.record";
};

}  // namespace velmora::test
