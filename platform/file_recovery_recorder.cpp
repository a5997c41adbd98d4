#include "platform/file_recovery_recorder.h"

#include <utility>

namespace velmora {

FileRecoveryRecorder::FileRecoveryRecorder(
    SharedStateDir dir, std::string name, const BootInfo& boot)
    : dir_(std::move(dir))
    , name_(std::move(name))
    , file_(dir_.path().empty() ? std::filesystem::path() : dir_.path() / name_)
    , boot_(boot)
{
}

FileRecoveryRecorder::FileRecoveryRecorder(SharedStateDir dir, const BootInfo& boot)
    : FileRecoveryRecorder(std::move(dir), kFileName, boot)
{
}

FileRecoveryRecorder::FileRecoveryRecorder(std::filesystem::path file, const BootInfo& boot)
    : FileRecoveryRecorder(file.empty() ? SharedStateDir::Nowhere("there is no state directory")
                                        : SharedStateDir::OnFirstUse(file.parent_path()),
        file.filename().string(), boot)
{
}

Result FileRecoveryRecorder::claim() const
{
    if (!lock_)
        return Result::success();
    return Claim(*lock_);
}

Result FileRecoveryRecorder::write(const RecoveryRecord& record) const
{
    if (Result checked = CheckRecord(record); !checked.ok)
        return checked;
    const std::shared_ptr<const StateDirectory> dir = dir_.get(StateDirectory::Create::Yes);
    // Written where the next start would not look, it would be no way back.
    if (Result inPlace = dir->stillInPlace(); !inPlace.ok)
        return Result::failure("the record cannot be written: " + inPlace.message);
    const std::string text = FormatRecord(record);
    std::optional<FileId> id;
    Result written = dir->writeAtomically(name_, text, &id);
    if (id)
        written_ = Written{*id, text};
    return written;
}

Result FileRecoveryRecorder::remove() const
{
    Result removed = dir_.get(StateDirectory::Create::No)->remove(name_);
    if (removed.ok)
        written_.reset();
    return removed;
}

bool FileRecoveryRecorder::leftByAnotherRun() const
{
    const std::shared_ptr<const StateDirectory> dir = dir_.get(StateDirectory::Create::No);
    const OwnFile file = dir->read(name_, kMaxBytes);
    if (file.status == OwnFile::Status::Missing)
        return false;
    // A directory that cannot be trusted is refused when the record is
    // written; only a file that is there can be someone else's.
    if (file.status == OwnFile::Status::Refused)
        return dir->has(name_);
    return !(written_ && file.id == written_->id && file.text == written_->text);
}

bool FileRecoveryRecorder::exists() const
{
    return dir_.get(StateDirectory::Create::No)->has(name_);
}
RecoveryRecorder::Found FileRecoveryRecorder::find() const
{
    const OwnFile file = dir_.get(StateDirectory::Create::No)->read(name_, kMaxBytes);
    switch (file.status) {
    case OwnFile::Status::Missing:
        return {};
    case OwnFile::Status::Refused:
        return {Found::State::Damaged, {}, file.problem};
    case OwnFile::Status::Read:
        break;
    }
    const Expected<RecoveryRecord> parsed = ParseRecord(file.text);
    if (!parsed.ok())
        return {Found::State::Damaged, {}, parsed.message()};
    return {Found::State::Usable, parsed.value(), {}};
}

}  // namespace velmora
