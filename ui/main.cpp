#include "core/recovery_record.h"
#include "platform/alsa_sound_player.h"
#include "platform/boot_info.h"
#include "platform/signal_notifier.h"
#include "platform/state_dir.h"
#include "platform/system_clock.h"
#include "ui/form1.h"
#include "ui/recovery_prompt.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    QApplication::setDesktopFileName(QStringLiteral(VELMORA_APP_ID));

    // Held until the program ends: only the copy that holds it may take an
    // earlier run's record as left behind.
    const std::filesystem::path stateDir = velmora::StateDir();
    const std::unique_ptr<QLockFile> runLock = velmora::LockThisRun(stateDir);
    const bool onlyCopy = runLock && runLock->isLocked();

    std::unique_ptr<velmora::Clock> clock = velmora::MakeSystemClock();
    velmora::AlsaSoundPlayer player;
    velmora::SystemBootInfo boot;
    const velmora::RecoveryRecorder recorder(stateDir / velmora::RecoveryRecorder::kFileName, boot);
    // The program's own directory, found through any symlink that started it.
    velmora::Form1 window(*clock, player, QCoreApplication::applicationDirPath());
    window.travel().setRecorder(&recorder);

    // Every polite ending goes back to the real time first; the window's
    // close and File > Exit do it themselves.
    velmora::SignalNotifier terminations;
    velmora::BindPoliteEndings(app, terminations, window, [&window] { window.leaveTimeSlip(); });

    window.show();
    // Inside the event loop, so that a signal during the question still ends the program.
    QTimer::singleShot(
        0, &window, [&] { velmora::OfferRecovery(&window, *clock, recorder, onlyCopy); });
    return app.exec();
}
