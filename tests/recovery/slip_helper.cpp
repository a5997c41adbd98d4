// A program for the tests that is killed while slipped: it wires the time
// slip as the window does, with the recovery record in $XDG_STATE_HOME and
// a clock that talks only to the time service on the private bus it is
// given, slips to 4 July 1990 out of Demo mode, says "slipped" and waits to
// be killed. It never uses the system's own clock backends.
//
// Usage: recovery_slip_helper --address BUS_ADDRESS

#include "core/recovery_record.h"
#include "core/sound_cues.h"
#include "core/ten_key_entry.h"
#include "core/time_travel.h"
#include "core/window_controls.h"
#include "display/glyphs/glyph_sheets.h"
#include "display/led_rows.h"
#include "platform/system_boot_info.h"
#include "platform/state_dir.h"
#include "platform/timedated_clock.h"
#include "tests/fakes/recording_sound_player.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    using namespace velmora;
    QCoreApplication app(argc, argv);
    if (argc != 3 || std::strcmp(argv[1], "--address") != 0) {
        std::fprintf(stderr, "usage: recovery_slip_helper --address BUS_ADDRESS\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[2]), "slip-helper");
    if (!bus.isConnected()) {
        std::fprintf(stderr, "recovery_slip_helper: no private bus at %s\n", argv[2]);
        return 2;
    }

    TimedatedClock clock(bus);
    RecordingSoundPlayer player;
    WindowControls controls;
    GlyphSheets sheets = MakeGlyphSheets();
    LedRows rows(sheets);
    SoundCues cues(player, controls, "/opt/velmora");
    TenKeyEntry entry(rows, cues, controls);
    TimeTravel travel(clock, cues, entry, controls);
    SystemBootInfo boot;
    const RecoveryRecorder recorder(StateDir() / RecoveryRecorder::kFileName, boot);
    travel.setRecorder(&recorder);

    controls.toggle(CheckMark::mnuF_DemoMode);
    for (char digit : std::string("07041990"))
        entry.Click(static_cast<std::int16_t>(digit - '0'));
    travel.TimeSlip();
    if (!controls.slipped()) {
        std::fprintf(stderr, "recovery_slip_helper: %s\n", controls.status().c_str());
        return 3;
    }
    std::printf("slipped\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
