#include "ui/recovery_prompt.h"

#include "platform/state_dir.h"
#include "platform/system_clock.h"

#include <QMessageBox>
#include <QString>

namespace velmora {

std::unique_ptr<QLockFile> LockThisRun(const std::filesystem::path& stateDir)
{
    if (stateDir.empty() || MakePrivateDirectory(stateDir))
        return nullptr;
    auto lock = std::make_unique<QLockFile>(
        QString::fromStdString((stateDir / kRunLockFileName).string()));
    // Held for the whole run, which may be long and spent with the clock
    // far from the real time: the lock is stale only when its process is
    // gone, never by its age.
    lock->setStaleLockTime(0);
    lock->tryLock(0);
    return lock;
}

void OfferRecovery(
    QWidget* window, Clock& clock, const RecoveryRecorder& recorder, bool holdsRunLock)
{
    const RecoveryRecorder::Found found
        = holdsRunLock ? recorder.find() : RecoveryRecorder::Found{};
    Circumstances now;
    if (found.state == RecoveryRecorder::Found::State::Usable) {
        now.clockUtc = clock.readUtc();
        now.bootNowNs = clock.bootTimeNs();
        now.bootIdNow = recorder.boot().bootId();
        if (now.bootIdNow != found.record.bootId)
            now.clockSynchronized = ClockSynchronized();
    }
    const StartupPrompt prompt = StartupRecoveryPrompt(holdsRunLock, found, recorder.file(), now);
    const QString title = QStringLiteral("Velmora");
    switch (prompt.kind) {
    case StartupPrompt::Kind::Nothing:
        return;
    case StartupPrompt::Kind::Warning:
        QMessageBox::warning(window, title, QString::fromStdString(prompt.text));
        return;
    case StartupPrompt::Kind::Question:
        break;
    }
    const auto answer = QMessageBox::question(window, title, QString::fromStdString(prompt.text),
        QMessageBox::Yes | QMessageBox::No, prompt.defaultYes ? QMessageBox::Yes : QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (auto trouble = RecoverFromRecord(clock, recorder, found.record, prompt.reckoning))
        QMessageBox::warning(window, title, QString::fromStdString(*trouble));
}

}  // namespace velmora
