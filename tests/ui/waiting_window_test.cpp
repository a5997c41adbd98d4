// The window stays alive while the time service takes its time: the rows
// go on ticking, the commands that could interfere are unavailable and the
// status line says what is asked. Once the answer comes, late or as an
// error because the service went away, the program is consistent again.
// The real window runs on the offscreen platform; its clock talks to the
// fake time service on a private bus, which never touches any clock.

#include "core/errand_texts.h"
#include "platform/timedated_clock.h"
#include "tests/support/fake_time_service.h"
#include "tests/support/recording_sound_player.h"
#include "tests/support/window_parts.h"
#include "ui/form1.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velmora {
namespace {

constexpr int kGuardMs = 30'000;

// Each row draws in a colour of its own; a cell is lit or dark.
bool Lit(const Rgb& p)
{
    return p.r > 64 || p.g > 64 || p.b > 64;
}

// The two digits of the seconds on a row, read back from what the row drew
// by comparing each cell with the glyph sheet; '?' for a cell that is no digit.
std::string SecondsOnRow(const LedRows& rows, int led)
{
    static const GlyphSheets sheets = MakeGlyphSheets();
    const Surface& row = rows.picDate(led);
    std::string seconds;
    for (int x : {512, 544}) {
        char read = '?';
        for (int d = 0; d <= 9 && read == '?'; ++d) {
            bool same = true;
            for (int dy = 0; dy < 48 && same; ++dy)
                for (int dx = 0; dx < 32 && same; ++dx)
                    same = Lit(row.pixel(x + dx, dy))
                        == (sheets.picNumber.pixel(32 * d + dx, dy).r != 0);
            if (same)
                read = static_cast<char>('0' + d);
        }
        seconds += read;
    }
    return seconds;
}

class WaitingWindow : public testing::Test {
protected:
    void startService(const QStringList& switches)
    {
        ASSERT_EQ(rig_.startBus(), "");
        ASSERT_EQ(rig_.startService(switches), "");
        clock_ = std::make_unique<TimedatedClock>(rig_.bus());
        window_ = std::make_unique<Form1>(*clock_, player_, QStringLiteral("/opt/velmora"));
        window_->show();
    }

    void TearDown() override
    {
        window_.reset();
        clock_.reset();
        rig_.stop();
    }

    // Out of Demo mode, 4 July 1990 keyed, Start: the time slip waits for the service.
    void startSlip()
    {
        test::MenuItem(*window_, Control::mnuF_DemoMode)->trigger();
        for (char digit : std::string("07041990"))
            test::TenKey(*window_, digit - '0')->click();
        test::CmdStart(*window_)->click();
    }

    // Runs the event loop until REAL TIME has shown two different seconds
    // while the errand still waited; the seconds seen.
    std::set<std::string> secondsWhileWaiting()
    {
        std::set<std::string> seen;
        QElapsedTimer guard;
        guard.start();
        while (seen.size() < 2 && window_->travel().Busy() && guard.elapsed() < kGuardMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
            const std::string seconds = SecondsOnRow(window_->logic().rows(), 2);
            if (window_->travel().Busy() && seconds.find('?') == std::string::npos)
                seen.insert(seconds);
        }
        return seen;
    }

    void expectWaiting()
    {
        EXPECT_EQ(window_->controls().status().rfind("Waiting for authorization", 0), 0u)
            << window_->controls().status();
        EXPECT_FALSE(test::CmdStart(*window_)->isEnabled());
        EXPECT_FALSE(test::CmdCancel(*window_)->isEnabled());
        EXPECT_FALSE(test::MenuItem(*window_, Control::mnuF_TimeSlip)->isEnabled());
        EXPECT_FALSE(test::MenuItem(*window_, Control::mnuF_DemoMode)->isEnabled());
        // A key refuses its digit aloud and says so, rather than greying out
        // and dropping it unseen; Demo mode is ignored.
        EXPECT_TRUE(test::TenKey(*window_, 5)->isEnabled());
        const DateFields keyed = window_->entry().DestTime();
        test::TenKey(*window_, 5)->click();
        test::MenuItem(*window_, Control::mnuF_DemoMode)->trigger();
        EXPECT_EQ(window_->entry().DestTime(), keyed);
        EXPECT_EQ(window_->controls().status(), texts::kKeysWait);
        EXPECT_FALSE(window_->controls().checked(CheckMark::mnuF_DemoMode));
    }

    std::string Log() const
    {
        std::string text;
        for (const std::string& line : rig_.log())
            text += "\n" + line;
        return text;
    }

    test::FakeTimeService rig_{QStringLiteral("waiting-window")};
    std::unique_ptr<TimedatedClock> clock_;
    RecordingSoundPlayer player_;
    std::unique_ptr<Form1> window_;
};

// A service that takes 4 s, as a user at a password prompt does.
TEST_F(WaitingWindow, ASlowServiceLeavesTheRowsTickingAndTheSlipHappensWhenItAnswers)
{
    ASSERT_NO_FATAL_FAILURE(startService({"--auth-delay-ms", "4000"}));
    startSlip();
    ASSERT_TRUE(window_->travel().Busy());
    expectWaiting();
    EXPECT_EQ(secondsWhileWaiting().size(), 2u)
        << "REAL TIME did not tick during the wait: " << window_->controls().status() << Log();
    QElapsedTimer guard;
    guard.start();
    while (window_->travel().Busy() && guard.elapsed() < kGuardMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(window_->travel().Slipped()) << window_->controls().status();
    EXPECT_EQ(window_->controls().status(), texts::kSlipped);
    EXPECT_TRUE(test::CmdBack(*window_)->isEnabled());
    EXPECT_TRUE(test::TenKey(*window_, 5)->isEnabled());
}

// A service that never answers: the window lives on, an Exit waits for the
// answer, and when the service goes away its error is the answer.
TEST_F(WaitingWindow, AServiceThatNeverAnswersLeavesTheWindowAliveAndItsEndIsAnAnswer)
{
    ASSERT_NO_FATAL_FAILURE(startService({"--auth-delay-ms", "2000000000"}));
    startSlip();
    ASSERT_TRUE(window_->travel().Busy());
    expectWaiting();
    EXPECT_EQ(secondsWhileWaiting().size(), 2u)
        << "REAL TIME did not tick during the wait: " << window_->controls().status() << Log();
    ASSERT_TRUE(window_->travel().Busy()) << window_->controls().status();

    // The move has been asked for: the program cannot end before its answer.
    EXPECT_FALSE(window_->close());
    int exitCode = -1;
    QTimer::singleShot(0, [this] { rig_.service().kill(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(kGuardMs);
    exitCode = QCoreApplication::exec();
    EXPECT_EQ(exitCode, 0) << "the ending asked for did not come with the answer";
    EXPECT_FALSE(window_->travel().Busy());
    EXPECT_FALSE(window_->travel().Slipped());
    EXPECT_NE(window_->controls().status().find("The time slip did not happen."), std::string::npos)
        << window_->controls().status();
}

}  // namespace
}  // namespace velmora
