#include "ui/recovery_prompt.h"

#include "core/recovery/reckoning.h"
#include "core/recovery/return_to_real_time.h"
#include "platform/system_clock.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>

namespace velmora {

int ShowPlainMessage(
    QWidget* window, int icon, const std::string& text, int buttons, int defaultButton)
{
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), QStringLiteral("Velmora"),
        QString::fromStdString(text), static_cast<QMessageBox::StandardButtons>(buttons), window);
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(static_cast<QMessageBox::StandardButton>(defaultButton));
    return box.exec();
}

namespace {

StartupPrompt PromptFor(Clock& clock, const RecoveryRecorder& recorder, const StartupCheck& check,
    RecoveryRecorder::Found& found)
{
    switch (check.lock) {
    case RunLock::State::Busy:
        // Another copy runs: any record is its way back, not ours to offer.
        return {};
    case RunLock::State::Unavailable:
        return UnlockedRecordWarning(recorder, check.lockProblem);
    case RunLock::State::Held:
        break;
    }
    found = recorder.find();
    Circumstances now;
    if (found.state == RecoveryRecorder::Found::State::Usable) {
        now.clockUtc = clock.readUtc();
        now.bootNowNs = clock.bootTimeNs();
        now.bootIdNow = recorder.boot().bootId();
        if (now.bootIdNow != found.record.bootId)
            now.clockSynchronized = ClockSynchronized();
    }
    return StartupRecoveryPrompt(true, found, recorder.file(), now);
}

}  // namespace

void OfferRecovery(
    QWidget* window, Clock& clock, const RecoveryRecorder& recorder, const StartupCheck& check)
{
    if (check.demoOnly)
        return;
    RecoveryRecorder::Found found;
    const StartupPrompt prompt = PromptFor(clock, recorder, check, found);
    switch (prompt.kind) {
    case StartupPrompt::Kind::Nothing:
        return;
    case StartupPrompt::Kind::Warning:
        ShowPlainMessage(
            window, QMessageBox::Warning, prompt.text, QMessageBox::Ok, QMessageBox::Ok);
        return;
    case StartupPrompt::Kind::Question:
        break;
    }
    const int answer = ShowPlainMessage(window, QMessageBox::Question, prompt.text,
        QMessageBox::Yes | QMessageBox::No, prompt.defaultYes ? QMessageBox::Yes : QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The answer may take a password prompt: the window goes on meanwhile.
    RecoverFromRecord(clock, recorder, found.record, prompt.reckoning,
        [window = QPointer<QWidget>(window)](const Result& trouble) {
            if (!trouble.ok && window)
                ShowPlainMessage(window, QMessageBox::Warning, trouble.message, QMessageBox::Ok,
                    QMessageBox::Ok);
        });
}

void FollowSlipElsewhere(TimeTravel& travel, WindowControls& controls,
    const RecoveryRecorder& recorder, const RunLock& lock)
{
    auto elsewhere = std::make_shared<SlipElsewhere>(recorder);
    auto slippedThere = std::make_shared<bool>(elsewhere->realTime().has_value());
    if (*slippedThere)
        controls.setStatus(kSlipElsewhereStatus);
    // Once this copy holds the lock (the other one has gone), the record
    // on disk is its own and TimeDiff tells the real time. Until then the
    // status line follows the other copy's time slip and Back.
    travel.setRealTimeElsewhere(
        [elsewhere, slippedThere, &lock, &controls]() -> std::optional<UtcMicros> {
            if (lock.state() == RunLock::State::Held)
                return std::nullopt;
            std::optional<UtcMicros> real = elsewhere->realTime();
            if (real.has_value() != *slippedThere) {
                *slippedThere = real.has_value();
                controls.setStatus(*slippedThere ? kSlipElsewhereStatus : kAnotherCopyStatus);
            }
            return real;
        });
}

}  // namespace velmora
