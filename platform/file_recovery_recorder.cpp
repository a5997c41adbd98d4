#include "platform/file_recovery_recorder.h"

#include <system_error>

namespace velmora {

FileRecoveryRecorder::FileRecoveryRecorder(std::filesystem::path file, const BootInfo& boot)
    : file_(std::move(file))
    , boot_(boot)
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
    const std::string text = FormatRecord(record);
    std::optional<FileId> id;
    Result written = WriteFileAtomically(file_, text, &id);
    if (id)
        written_ = Written{*id, text};
    return written;
}

Result FileRecoveryRecorder::remove() const
{
    Result removed = RemoveFileDurably(file_);
    if (removed.ok)
        written_.reset();
    return removed;
}

bool FileRecoveryRecorder::leftByAnotherRun() const
{
    const OwnFile file = ReadOwnFile(file_, kMaxBytes);
    if (file.status == OwnFile::Status::Missing)
        return false;
    // A directory that cannot be trusted is refused when the record is
    // written; only a file that is there can be someone else's.
    if (file.status == OwnFile::Status::Refused)
        return exists();
    return !(written_ && file.id == written_->id && file.text == written_->text);
}

bool FileRecoveryRecorder::exists() const
{
    std::error_code ignored;
    return std::filesystem::symlink_status(file_, ignored).type()
        != std::filesystem::file_type::not_found;
}

RecoveryRecorder::Found FileRecoveryRecorder::find() const
{
    const OwnFile file = ReadOwnFile(file_, kMaxBytes);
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
