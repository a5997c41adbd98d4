#include "cli/command_line.h"
#include "core/recovery/startup_notice.h"
#include "platform/alsa_sound_player.h"
#include "platform/file_recovery_recorder.h"
#include "platform/file_travellers.h"
#include "platform/flock_run_lock.h"
#include "platform/lock_holder_file.h"
#include "platform/polite_endings.h"
#include "platform/privilege.h"
#include "platform/raised_privileges.h"
#include "platform/startup_check.h"
#include "platform/state_dir.h"
#include "platform/system_boot_info.h"
#include "platform/system_clock.h"
#include "platform/system_now.h"
#include "ui/form1.h"
#include "ui/recovery_prompt.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Before Qt reads a single plugin path or setting from the environment.
    if (velmora::StartedWithRaisedPrivileges()) {
        std::fputs(velmora::kRaisedPrivilegesText, stderr);
        return 1;
    }
    // The commands are the terminal's program's; this one opens the window.
    const std::vector<std::string> arguments(argv, argv + argc);
    if (velmora::ChooseFront(arguments) == velmora::Front::Terminal) {
        std::fputs("velmora-window: opens the window only; the commands are velmora's "
                   "(velmora --help)\n",
            stderr);
        return 2;
    }
    // Before any thread starts: each thread has its own capabilities, and
    // threads started later inherit the smaller set. The time service sets
    // the clock wherever it is on the bus, so the capability is kept only
    // without it; only the bus is asked, which answers at once, never the
    // service.
    const velmora::SetClockAtStart settled = velmora::SettleSetClockAtStart();
    if (!settled.dropped.ok)
        std::fprintf(stderr, "velmora: %s\n", settled.dropped.message.c_str());
    const velmora::TimeServicePresence presence = settled.presence;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    QApplication::setDesktopFileName(QStringLiteral(VELMORA_APP_ID));

    // The state directory is walked once, here: the lock and the record
    // work in that one opening until the end, and no later call follows a
    // link that appeared since.
    const std::optional<velmora::StatePlace> place = velmora::FindStatePlace();
    const velmora::SharedStateDir stateDir = velmora::OpenStateDirAtStartup(place);
    // Held until the program ends: only the copy that holds it may move
    // the clock or take an earlier run's record as left behind.
    velmora::FlockRunLock runLock(stateDir);
    runLock.describeSelf(velmora::ThisProcessAs(velmora::LockHolder::Kind::Window));
    const velmora::StartupCheck check = velmora::CheckAtStartup(place, stateDir, runLock);

    std::unique_ptr<velmora::Clock> clock = velmora::MakeSystemClock(presence);
    velmora::AlsaSoundPlayer player;
    velmora::SystemBootInfo boot;
    velmora::FileRecoveryRecorder recorder(stateDir, boot);
    recorder.setRunLock(&runLock);
    // One traveller per machine: the markers of every user's time slips,
    // in the per-boot system directory.
    velmora::FileTravellers travellers(
        velmora::FileTravellers::SystemDir(), boot, &velmora::ReadUtcNow);
    // The program's own directory, found through any symlink that started it.
    velmora::Form1 window(*clock, player, QCoreApplication::applicationDirPath(), &recorder);
    velmora::ApplyStartupCheck(check, window.controls());
    window.logic().errands().setTravellers(&travellers, "window");
    if (check.lock == velmora::RunLock::State::Busy) {
        velmora::FollowSlipElsewhere(window.logic().line(), window.controls(), recorder, runLock);
        window.openBesideAnotherCopy();
    } else {
        velmora::FollowOtherTravellers(window.logic().line(), window.controls(), travellers, boot);
    }

    // Every polite ending goes back to the real time first; the window's
    // close and File > Exit do it themselves.
    velmora::Expected<std::unique_ptr<velmora::SignalNotifier>> terminations
        = velmora::SignalNotifier::Make();
    if (!terminations.ok()) {
        std::fprintf(stderr, "velmora: %s\n", terminations.message().c_str());
        return 1;
    }
    velmora::BindPoliteEndings(
        app, *terminations.value(), window,
        [&window] { window.requestEnd(velmora::Ending::Way::Signal); },
        [&window] { window.requestEnd(velmora::Ending::Way::Session); });

    window.show();
    // Inside the event loop, so that a signal during the question still ends the program.
    QTimer::singleShot(0, &window,
        [&] { velmora::OfferRecovery(&window, window.travel(), *clock, recorder, check); });
    return app.exec();
}
