// A program for the tests that is killed while slipped: it builds the logic
// as the window does, with the recovery record in $XDG_STATE_HOME and
// a clock that talks only to the time service on the private bus it is
// given, slips to 4 July 1990 out of Demo mode, says "slipped" and waits to
// be killed; with --back it then goes back and says "back". Every step it
// comes to it names on a line of its own ("step Moving"), so that a test
// can kill it there. It never uses the system's own clock backends.
//
// Its clock reads as the fake service would have moved it (the service's
// log, --log, holds the moves).
//
// Usage: recovery_slip_helper --address BUS_ADDRESS --log FILE [--back]

#include "core/logic.h"
#include "core/recovery/recovery_record.h"
#include "platform/file_recovery_recorder.h"
#include "platform/state_dir.h"
#include "platform/system_boot_info.h"
#include "platform/timedated_clock.h"
#include "tests/support/recording_sound_player.h"
#include "tests/support/service_moved_clock.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>
#include <cstring>
#include <string>

namespace velmora {
namespace {

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Names every step the time slip comes to; once slipped, says so and goes
// back with --back, and once back says that.
class Narrator : public TimeTravelObserver {
public:
    Narrator(Logic& logic, bool back)
        : logic_(logic)
        , back_(back)
    {
    }

    void stepped(ErrandStep step) override { Say(std::string("step ") + NameOf(step)); }

    void slipped() override { }

    void settled() override
    {
        const WindowControls& controls = logic_.controls();
        const bool slipped = logic_.travel().Slipped();
        if (!slipped && !wentBack_) {
            std::fprintf(stderr, "recovery_slip_helper: %s\n", controls.status().c_str());
            QCoreApplication::exit(3);
            return;
        }
        if (slipped) {
            Say("slipped");
            if (back_) {
                wentBack_ = true;
                logic_.travel().GoBack();
            }
            return;
        }
        Say("back");
    }

private:
    Logic& logic_;
    bool back_;
    bool wentBack_ = false;
};

}  // namespace
}  // namespace velmora

int main(int argc, char* argv[])
{
    using namespace velmora;
    QCoreApplication app(argc, argv);
    if (argc < 5 || argc > 6 || std::strcmp(argv[1], "--address") != 0
        || std::strcmp(argv[3], "--log") != 0
        || (argc == 6 && std::strcmp(argv[5], "--back") != 0)) {
        std::fprintf(
            stderr, "usage: recovery_slip_helper --address BUS_ADDRESS --log FILE [--back]\n");
        return 2;
    }
    const bool back = argc == 6;
    QDBusConnection bus
        = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[2]), "slip-helper");
    if (!bus.isConnected()) {
        std::fprintf(stderr, "recovery_slip_helper: no private bus at %s\n", argv[2]);
        return 2;
    }

    test::ServiceMovedClock clock(bus, QString::fromLocal8Bit(argv[4]));
    RecordingSoundPlayer player;
    SystemBootInfo boot;
    const FileRecoveryRecorder recorder(StateDir() / FileRecoveryRecorder::kFileName, boot);
    Logic logic(clock, player, "/opt/velmora", &recorder);
    Narrator narrator(logic, back);
    logic.setTravelObserver(&narrator);

    logic.controls().toggle(CheckMark::mnuF_DemoMode);
    for (char digit : std::string("07041990"))
        logic.entry().Click(static_cast<std::int16_t>(digit - '0'));
    logic.travel().TimeSlip();
    return app.exec();
}
