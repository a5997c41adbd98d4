#include "platform/file_recovery_recorder.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <utility>

namespace velmora {

namespace {

// The recorder whose call the worker thread serves now, on that thread.
thread_local const FileRecoveryRecorder* workingFor = nullptr;

}  // namespace

FileRecoveryRecorder::FileRecoveryRecorder(
    SharedStateDir dir, std::string name, const BootInfo& boot)
    : dir_(std::move(dir))
    , name_(std::move(name))
    , file_(dir_.path().empty() ? std::filesystem::path() : dir_.path() / name_)
    , boot_(boot)
    , worker_(std::make_unique<QThreadPool>())
    , answers_(std::make_unique<QObject>())
{
    worker_->setMaxThreadCount(1);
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

FileRecoveryRecorder::~FileRecoveryRecorder()
{
    // First the work, then the answers: no answer is posted to a parent
    // that is gone, and the answers still on their way are dropped with it.
    drain();
    answers_.reset();
}

Result FileRecoveryRecorder::claim() const
{
    if (!lock_)
        return Result::success();
    return Claim(*lock_);
}

Result FileRecoveryRecorder::write(const RecoveryRecord& record) const
{
    drain();
    return writeNow(record);
}

Result FileRecoveryRecorder::remove() const
{
    drain();
    return removeNow();
}

void FileRecoveryRecorder::writeAsync(const RecoveryRecord& record, Done done) const
{
    // write() itself, so that what a kind of recorder adds to it holds here too.
    inTurn([this, record] { return write(record); }, std::move(done));
}

void FileRecoveryRecorder::removeAsync(Done done) const
{
    inTurn([this] { return remove(); }, std::move(done));
}

void FileRecoveryRecorder::inTurn(std::function<Result()> work, Done done) const
{
    // An answer posted to a thread whose event loop does not run might
    // never come: a caller without one (a terminal command, the logic
    // stepped by hand) has nothing to keep alive, waits for the disk in
    // turn and has its answer at once.
    if (QThread::currentThread()->loopLevel() == 0) {
        drain();
        return done(work());
    }
    // Made on the calling thread, so the answer is delivered there.
    auto* answer = new QObject;
    if (answer->thread() == answers_->thread())
        answer->setParent(answers_.get());
    worker_->start([this, work = std::move(work), done = std::move(done), answer]() mutable {
        workingFor = this;
        const Result result = work();
        workingFor = nullptr;
        QMetaObject::invokeMethod(
            answer,
            [done = std::move(done), result, answer] {
                answer->deleteLater();
                done(result);
            },
            Qt::QueuedConnection);
    });
}

void FileRecoveryRecorder::drain() const
{
    // The worker serves one call at a time: the one it serves now comes
    // after everything asked before it.
    if (workingFor == this)
        return;
    worker_->waitForDone();
}

Result FileRecoveryRecorder::writeNow(const RecoveryRecord& record) const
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
    if (id) {
        const std::lock_guard<std::mutex> lock(writtenMutex_);
        written_ = Written{*id, text};
    }
    return written;
}

Result FileRecoveryRecorder::removeNow() const
{
    Result removed = dir_.get(StateDirectory::Create::No)->remove(name_);
    if (removed.ok) {
        const std::lock_guard<std::mutex> lock(writtenMutex_);
        written_.reset();
    }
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
    const std::lock_guard<std::mutex> lock(writtenMutex_);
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
