#include "core/recovery_record.h"
#include "platform/alsa_sound_player.h"
#include "platform/boot_info.h"
#include "platform/signal_notifier.h"
#include "platform/state_dir.h"
#include "platform/system_clock.h"
#include "ui/form1.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

// A time slip left by a run that never came back: offer the way back, or
// say why the record is not to be trusted. The record stays unless the
// clock is back at the real time.
void OfferRecovery(QWidget* window, velmora::Clock& clock, const velmora::RecoveryRecorder& recorder)
{
    using Found = velmora::RecoveryRecorder::Found;
    const Found found = recorder.find();
    const QString title = QStringLiteral("Velmora");
    if (found.state == Found::State::None)
        return;
    if (found.state == Found::State::Damaged) {
        QMessageBox::warning(window, title,
                             QString::fromStdString(velmora::DamagedRecordText(recorder.file(), found.problem)));
        return;
    }
    const auto answer = QMessageBox::question(
        window, title, QString::fromStdString(velmora::RecoveryOfferText(recorder.file())),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return;
    if (velmora::ClockResult r = velmora::ReturnToRealTime(clock, recorder.boot(), found.record); !r.ok) {
        QMessageBox::warning(window, title,
                             QString::fromStdString("The clock is still away from the real time: " + r.message));
        return;
    }
    if (auto problem = recorder.remove())
        QMessageBox::warning(window, title,
                             QString::fromStdString("The clock is back at the real time, but " + *problem));
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    QApplication::setDesktopFileName(QStringLiteral("io.github.velmora.Velmora"));

    std::unique_ptr<velmora::Clock> clock = velmora::MakeSystemClock();
    velmora::AlsaSoundPlayer player;
    velmora::SystemBootInfo boot;
    const velmora::RecoveryRecorder recorder(velmora::StateDir() / velmora::RecoveryRecorder::kFileName, boot);
    // The program's own directory, found through any symlink that started it.
    velmora::Form1 window(*clock, player, QCoreApplication::applicationDirPath());
    window.travel().setRecorder(&recorder);

    // Every polite ending goes back to the real time first; the window's
    // close and File > Exit do it themselves.
    velmora::SignalNotifier terminations;
    velmora::BindPoliteEndings(app, terminations, window, [&window] { window.leaveTimeSlip(); });

    window.show();
    // Inside the event loop, so that a signal during the question still ends the program.
    QTimer::singleShot(0, &window, [&] { OfferRecovery(&window, *clock, recorder); });
    return app.exec();
}
