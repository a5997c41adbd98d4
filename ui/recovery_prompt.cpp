#include "ui/recovery_prompt.h"

#include "core/recovery/reckoning.h"
#include "platform/system_clock.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace velmora {

int ShowPlainMessage(
    QWidget* window, int icon, const std::string& text, int buttons, int defaultButton)
{
    // The program's own texts break their lines the classic way, with CR LF.
    const QString shown
        = QString::fromStdString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), QStringLiteral("Velmora"), shown,
        static_cast<QMessageBox::StandardButtons>(buttons), window);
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
        now = Observe(clock, recorder, found.record);
        if (now.bootIdNow != found.record.bootId)
            now.clockSynchronized = ClockSynchronized();
    }
    return StartupRecoveryPrompt(true, found, recorder.file(), now);
}

// An earlier run's move may still land: nothing is asked until it has, or
// its carrier has gone. The user is told why, and the clock is looked at
// again every second; then the question comes as at any start.
void AwaitMoveInFlight(QWidget* window, TimeTravel& travel, Clock& clock,
    const RecoveryRecorder& recorder, const StartupCheck& check, const std::string& text)
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Velmora"),
        QString::fromStdString(text), QMessageBox::Ok, window);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    auto* watch = new QTimer(window);
    QObject::connect(watch, &QTimer::timeout, window,
        [window, &travel, &clock, &recorder, check, watch, box = QPointer<QMessageBox>(box)] {
            RecoveryRecorder::Found found;
            if (PromptFor(clock, recorder, check, found).kind == StartupPrompt::Kind::Waiting)
                return;
            watch->deleteLater();
            if (box)
                box->close();
            OfferRecovery(window, travel, clock, recorder, check);
        });
    watch->start(1000);
}

}  // namespace

void OfferRecovery(QWidget* window, TimeTravel& travel, Clock& clock,
    const RecoveryRecorder& recorder, const StartupCheck& check)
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
    case StartupPrompt::Kind::Waiting:
        return AwaitMoveInFlight(window, travel, clock, recorder, check, prompt.text);
    case StartupPrompt::Kind::Question:
        break;
    }
    const int answer = ShowPlainMessage(window, QMessageBox::Question, prompt.text,
        QMessageBox::Yes | QMessageBox::No, prompt.defaultYes ? QMessageBox::Yes : QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The answer may take a password prompt: the window goes on meanwhile,
    // its commands waiting like those of any errand.
    travel.ReturnFrom(found.record, prompt.reckoning,
        [window = QPointer<QWidget>(window)](const ErrandOutcome& outcome) {
            if (!window || (outcome.end == ErrandEnd::Done && outcome.leftToDo.empty())
                || outcome.end == ErrandEnd::Abandoned)
                return;
            ShowPlainMessage(window, QMessageBox::Warning, StatusAfter(outcome), QMessageBox::Ok,
                QMessageBox::Ok);
        });
}

void FollowSlipElsewhere(
    TimeLine& line, WindowControls& controls, const RecoveryRecorder& recorder, const RunLock& lock)
{
    auto elsewhere = std::make_shared<SlipElsewhere>(recorder);
    auto slippedThere = std::make_shared<bool>(elsewhere->realTime().has_value());
    // Start-up has said that another copy holds the clock; which one, and
    // whether its time slip is in force, is said here where it is known.
    if (*slippedThere || lock.holder())
        controls.setStatus(SlipElsewhereStatus(lock.holder(), *slippedThere));
    // Once this copy holds the lock (the other one has gone), the record
    // on disk is its own and TimeDiff tells the real time. Until then the
    // status line follows the other copy's time slip and Back.
    line.setRealTimeElsewhere(
        [elsewhere, slippedThere, &lock, &controls]() -> std::optional<UtcMicros> {
            if (lock.state() == RunLock::State::Held)
                return std::nullopt;
            std::optional<UtcMicros> real = elsewhere->realTime();
            if (real.has_value() != *slippedThere) {
                *slippedThere = real.has_value();
                controls.setStatus(SlipElsewhereStatus(lock.holder(), *slippedThere));
            }
            return real;
        });
}

}  // namespace velmora
