// Two travellers on one machine, as two users: another user's window has
// slipped the clock a day back and holds its marker, played by a helper
// run as nobody. The window here, wired as main wires it, shows the true
// real time on its REAL TIME row, names that traveller on its status line
// and refuses a time slip on top of it; a marker another user merely
// planted neither blocks the time slip nor changes the real time shown.

#include "core/recovery/other_traveller.h"
#include "platform/file_travellers.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_sound_player.h"
#include "tests/support/traveller_rig.h"
#include "tests/support/window_parts.h"
#include "ui/form1.h"
#include "ui/recovery_prompt.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::kNobody;
using test::PrintTo;

constexpr std::int64_t kDayUs = 86'400'000'000;

struct OtherCase {
    const char* name;
    bool heldByALiveProcess;  // the other user's window runs; else the marker is only planted
};

const OtherCase kOthers[] = {{"AnotherUsersWindowSlipped", true}, {"PlantedByAnotherUser", false}};

class WindowBesideAnotherUser : public testing::TestWithParam<OtherCase> { };

TEST_P(WindowBesideAnotherUser, ShowsTheTrueRealTimeAndSlipsOnlyWhereNobodyElseHasSlipped)
{
    if (const std::string why = test::Rig::cannotPlayOthers(); !why.empty())
        GTEST_SKIP() << why;
    test::Rig rig;
    FakeClock clock(JoinDateTime(2026, 12, 16, 12));
    // The other user's slip: the real time kept at noon, the clock a day back.
    TravellerMarker other;
    other.uid = kNobody;
    other.pid = 4242;
    other.holder = "window";
    other.anchor = {clock.trueUtc(), clock.bootTimeNs()};
    other.offsetUs = -kDayUs;
    other.bootId = clock.bootId();
    ASSERT_EQ(rig.plant(kNobody, rig.named(kNobody), FormatTravellerMarker(other),
                  GetParam().heldByALiveProcess),
        "");
    clock.stepByOthers(-86'400);
    clock.advanceSeconds(30);

    // This user's window, as main wires it.
    FileTravellers travellers(rig.dir(), clock, [&clock] { return clock.clockUtc(); });
    RecordingSoundPlayer player;
    QTemporaryDir appDir;
    Form1 window(clock, player, appDir.path());
    window.logic().errands().setTravellers(&travellers, "window");
    FollowOtherTravellers(window.logic().line(), window.controls(), travellers, clock);
    window.show();
    window.refresh().Tick();

    const TimeLine& line = window.logic().line();
    const std::string status = test::LblStatus(window)->text().toStdString();
    if (GetParam().heldByALiveProcess) {
        EXPECT_EQ(line.RealDate(), LocalOf(clock.trueUtc()).value)
            << "REAL TIME is not the real time";
        EXPECT_EQ(status.find("user 65534's window (pid 4242) keeps the clock slipped"), 0u)
            << status;
    } else {
        EXPECT_EQ(line.RealDate(), LocalOf(clock.clockUtc()).value)
            << "a planted marker changed the real time shown";
        EXPECT_EQ(status.find("user 65534"), std::string::npos) << status;
    }
    EXPECT_EQ(line.PresentDate(), LocalOf(clock.clockUtc()).value);

    // A time slip to 4 July 1990, out of Demo mode.
    test::MenuItem(window, Control::mnuF_DemoMode)->trigger();
    for (const char c : std::string("07041990"))
        test::TenKey(window, c - '0')->click();
    const std::int64_t awayBefore = clock.clockUtc() - clock.trueUtc();
    test::CmdStart(window)->click();
    const std::string after = test::LblStatus(window)->text().toStdString();
    if (GetParam().heldByALiveProcess) {
        EXPECT_TRUE(clock.settings.empty()) << "slipped on top of another traveller's slip";
        EXPECT_EQ(clock.authorizations, 0);
        EXPECT_EQ(clock.clockUtc() - clock.trueUtc(), awayBefore);
        EXPECT_NE(after.find("user 65534's window (pid 4242) holds a time slip on this computer"),
            std::string::npos)
            << after;
    } else {
        EXPECT_EQ(clock.settings.size(), 1u) << after;
        EXPECT_TRUE(line.Slipped());
        test::CmdBack(window)->click();
        EXPECT_FALSE(line.Slipped());
    }
}

INSTANTIATE_TEST_SUITE_P(Travellers, WindowBesideAnotherUser, testing::ValuesIn(kOthers),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
