#include "platform/file_recovery_recorder.h"

#include <system_error>

namespace velmora {

FileRecoveryRecorder::FileRecoveryRecorder(std::filesystem::path file, const BootInfo& boot)
    : file_(std::move(file)), boot_(boot)
{
}

std::optional<std::string> FileRecoveryRecorder::claim() const
{
    if (!lock_)
        return std::nullopt;
    return Claim(*lock_);
}

std::optional<std::string> FileRecoveryRecorder::write(const RecoveryRecord& record) const
{
    if (auto problem = CheckRecord(record))
        return problem;
    const std::string text = FormatRecord(record);
    std::optional<FileId> id;
    auto problem = WriteFileAtomically(file_, text, &id);
    if (id)
        written_ = Written{*id, text};
    return problem;
}

std::optional<std::string> FileRecoveryRecorder::remove() const
{
    auto problem = RemoveFileDurably(file_);
    if (!problem)
        written_.reset();
    return problem;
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
    return std::filesystem::symlink_status(file_, ignored).type() != std::filesystem::file_type::not_found;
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
    ParsedRecord parsed = ParseRecord(file.text);
    if (!parsed.record)
        return {Found::State::Damaged, {}, parsed.problem};
    return {Found::State::Usable, *parsed.record, {}};
}

}  // namespace velmora
