// Random use of the real window: seeded, reproducible sequences of ten-key
// clicks, Start, Back, C, the File menu's commands and time passing (now
// and then for hours, as over a suspend), in Demo mode, out of it, and
// switching between the two. After every step the window must agree with a
// small model of the keys since the last reset, Back must be available
// exactly while a time slip is in force, the fake clock must have moved only
// at a time slip or Back out of Demo mode, the recovery record must exist
// exactly while the fake clock is slipped, and REAL TIME must show the true time.

#include "platform/file_recovery_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_sound_player.h"
#include "tests/support/recovery_fakes.h"
#include "tests/support/window_parts.h"
#include "ui/form1.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <sstream>

namespace velmora {
namespace {

// One second expressed as a date value: multiples of it are added to readings, and differences
// divided by it come out in seconds for the messages.
constexpr double kSecond = FakeClock::kSecond;
// The true time starts 0.3 s past a whole second. REAL TIME and every Back
// land on the real time to the fraction of a second; what the tolerance
// leaves room for is the rounding of date values.
constexpr DateValue kStart = 46204.5 + 0.3 * kSecond;
constexpr double kRealTimeTolerance = 1e-3 * kSecond;

// On stays in the mode a new window starts in, Off leaves it once in the constructor, and Toggling
// lets step() switch at random. The numeric values also go into the seeds, so reordering them
// changes the sequences that are run.
enum class DemoUse { On, Off, Toggling };

// What the window should show, worked out from the keys alone.
class Model {
public:
    // Two digits each for month and day, four for the year, two each for hour, minute and second.
    static constexpr int kDigits = 14;

    // One ten-key click; false when it broke the entry.
    void digit(int d)
    {
        // Past a full entry a click only raises the counter, which stops at 32767, the top of a
        // signed 16-bit number; the keyed digits stay as they are.
        if (keyStep_ >= kDigits) {
            keyStep_ = std::min(keyStep_ + 1, 32767);
            return;
        }
        const int k = keyStep_;
        const std::string next = keyed_ + static_cast<char>('0' + d);
        // The digit is tried on a copy before it is stored. If it completes a field out of range,
        // the whole entry goes, not just that digit: 1 then 3 would make month 13, so the next
        // click starts at step 0 again.
        if (!closes(k, next)) {
            reset();
            return;
        }
        keyed_ = next;
        ++keyStep_;
        if (k == 0)
            cancel = true;
        // A complete month is enough for a time slip; completed() takes the other fields from the
        // present.
        if (k == 1)
            start = true;
    }

    // Unlike slipped(), this also forgets what the last time slip filled in, so the destination is
    // wholly unset again.
    void reset()
    {
        keyed_.clear();
        keyStep_ = 0;
        filled_ = NoTime;
        start = false;
        cancel = false;
    }

    // The destination as TimeSlip completes it from the present.
    DateFields completed(const DateFields& present) const
    {
        // Fields that were keyed or filled by an earlier time slip are kept; only those still
        // unset come from the present.
        DateFields d = dest();
        for (auto f : {&DateFields::Month, &DateFields::Day, &DateFields::Year, &DateFields::Hour,
                 &DateFields::Minute, &DateFields::Second}) {
            if (d.*f == kUnset)
                d.*f = present.*f;
        }
        return d;
    }

    // The keys and the step stay, so later digits carry on where the entry stopped. As start is
    // set only at the second digit and cancel only at the first, both remain off until the entry
    // is reset by Back or by a digit that breaks it.
    void slipped(const DateFields& completedDest)
    {
        filled_ = completedDest;
        start = false;
        cancel = false;
    }

    // Keyed fields from the keys, the rest as the last time slip filled them.
    DateFields dest() const
    {
        // The keyed digits are laid over the filled fields on each call, so a digit keyed after a
        // time slip replaces the filled value of its field at once.
        DateFields d = filled_;
        setField(d.Month, 0, 2);
        setField(d.Day, 2, 2);
        setField(d.Year, 4, 4);
        setField(d.Hour, 8, 2);
        setField(d.Minute, 10, 2);
        setField(d.Second, 12, 2);
        return d;
    }

    int keyStep() const { return keyStep_; }
    bool start = false;
    bool cancel = false;

private:
    // Reads count digits by position, with digits not yet keyed counting as zero: a lone 1 as the
    // month gives 10, and 199 as a four-digit year gives 1990.
    static int value(const std::string& keys, int from, int count)
    {
        int v = 0;
        int place = 1;
        for (int i = 1; i < count; ++i)
            place *= 10;
        for (int i = from; i < from + count && i < static_cast<int>(keys.size()); ++i, place /= 10)
            v += (keys[static_cast<std::size_t>(i)] - '0') * place;
        return v;
    }

    // A range is tested only at the step that settles it; other digits pass. The day is held to 31
    // whatever the month, so 0231 is accepted as an entry.
    static bool closes(int step, const std::string& keys)
    {
        switch (step) {
        case 1:
            return value(keys, 0, 2) >= 1 && value(keys, 0, 2) <= 12;
        case 3:
            return value(keys, 2, 2) >= 1 && value(keys, 2, 2) <= 31;
        case 7:
            // The year is judged at its third digit, by decade: 197 gives 1970 and fails, 209
            // gives 2090 and passes, 210 gives 2100 and fails. The fourth digit cannot leave 1980
            // to 2099 after that, so step 10 needs no test.
            return value(keys, 4, 3) * 10 >= 1980 && value(keys, 4, 3) * 10 <= 2099;
        case 9:
            return value(keys, 8, 2) <= 23;
        case 11:
            return value(keys, 10, 2) <= 59;
        case 13:
            return value(keys, 12, 2) <= 59;
        default:
            return true;
        }
    }

    void setField(std::int16_t& field, int from, int count) const
    {
        // A field changes as soon as its first digit is there; before that it keeps its filled or
        // unset value.
        if (static_cast<int>(keyed_.size()) > from)
            field = static_cast<std::int16_t>(value(keyed_, from, count));
    }

    // Holds accepted digits only, at most 14. keyStep_ equals its length until the entry is full
    // and then counts on alone.
    std::string keyed_;
    int keyStep_ = 0;
    DateFields filled_ = NoTime;
};

std::string Show(const DateFields& f)
{
    std::ostringstream s;
    s << f.Month << '/' << f.Day << '/' << f.Year << ' ' << f.Hour << ':' << f.Minute << ':'
      << f.Second;
    return s.str();
}

// Does each random step to the real window and to the model alike, then compares the two. The
// model's side is worked out from the state before the click, not read back from the window, or a
// wrong window would confirm itself.
class RandomUse {
public:
    RandomUse(unsigned seed, DemoUse demoUse)
        : rng_(seed)
        , demoUse_(demoUse)
        , clock_(kStart)
    {
        if (demoUse_ == DemoUse::Off)
            toggleDemo();
    }

    testing::AssertionResult run(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            step();
            if (auto ok = check(); !ok)
                return ok << "\nafter step " << i << "; the last steps:" << history();
        }
        // A sequence may end while slipped. Going back first lets the clock be held against the
        // true time in every case.
        if (model_slipped_)
            back(test::CmdBack(window_));
        if (auto ok = check(); !ok)
            return ok << "\nafter the final Back" << history();
        if (std::fabs(clock_.reading() - clock_.trueNow()) > kRealTimeTolerance)
            return testing::AssertionFailure()
                << "after the final Back the clock is "
                << (clock_.reading() - clock_.trueNow()) / kSecond << " s away from the real time";
        return testing::AssertionSuccess();
    }

private:
    // Gives 0 to n - 1, so n must be at least 1. Each draw advances the one generator, so adding
    // or removing a call changes every later step of a seed.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // A valid entry, or its beginning, with now and then one digit wrong.
    void planEntry()
    {
        const int y = 1980 + pick(120);
        char keys[80];  // 14 digits, and room for any int the compiler imagines
        std::snprintf(keys, sizeof keys, "%02d%02d%04d%02d%02d%02d", 1 + pick(12), 1 + pick(31), y,
            pick(24), pick(60), pick(60));
        // Keeps the first 2 to 14 digits, so at least the month is planned and many entries stop
        // in the middle of a field.
        std::string entry(keys, 2 + static_cast<std::size_t>(pick(13)));
        // One plan in five has a digit drawn again; the new digit may still be valid, or even the
        // same.
        if (pick(5) == 0)
            entry[static_cast<std::size_t>(pick(static_cast<int>(entry.size())))]
                = static_cast<char>('0' + pick(10));
        planned_.insert(planned_.end(), entry.begin(), entry.end());
    }

    void step()
    {
        // Out of 100: 55 digits, 8 time slips, 6 Backs, 5 C, 1 Exit, 4 Demo mode, 2 Quiet, 11
        // passing time and 8 ticks. Buttons and menu items are used whether enabled or not.
        const int roll = pick(100);
        if (roll < 55) {
            if (planned_.empty() && pick(4) == 0)
                planEntry();
            int d = pick(10);
            // One click in ten ignores the plan and keys a random digit; the planned digit stays
            // queued, so the rest of the plan arrives shifted by one step.
            if (!planned_.empty() && pick(10) != 0) {
                d = planned_.front() - '0';
                planned_.pop_front();
            }
            note("key " + std::to_string(d));
            test::TenKey(window_, d)->click();
            model_.digit(d);
        } else if (roll < 63) {
            slip(roll < 60 ? "Start" : "File > Time Slip");
        } else if (roll < 69) {
            // The cast gives both arms of the conditional one type; back() finds out again whether
            // it holds a button or a menu item.
            back(roll < 67 ? static_cast<QObject*>(test::CmdBack(window_))
                           : test::MenuItem(window_, Control::mnuF_Back));
        } else if (roll < 74) {
            note("C");
            test::CmdCancel(window_)->click();
            // A disabled button ignores click(), so the model resets only if C was available.
            if (model_.cancel)
                model_.reset();
        } else if (roll < 75) {
            note("File > Exit");
            // While slipped, Exit is expected to do just what Back does, and the window stays in
            // use afterwards.
            back(test::MenuItem(window_, "mnuF_Exit"));
        } else if (roll < 79) {
            if (demoUse_ == DemoUse::Toggling)
                toggleDemo();
        } else if (roll < 81) {
            note("File > Quiet");
            // The model has no part in this: the check after it must find everything as before.
            test::MenuItem(window_, "mnuF_Quiet")->trigger();
        } else if (roll < 92) {
            // One time in 40 it is 1 to 12 hours, otherwise 1 to 5 seconds. No tick follows, so
            // the next step can meet a window that has not been refreshed.
            const double seconds = pick(40) == 0 ? 3600.0 * (1 + pick(12)) : 1 + pick(5);
            note("time passes " + std::to_string(static_cast<long>(seconds)) + " s");
            clock_.advanceSeconds(seconds);
        } else {
            note("tick");
            window_.refresh().Tick();
        }
    }

    void toggleDemo()
    {
        note("File > Demo mode");
        test::MenuItem(window_, Control::mnuF_DemoMode)->trigger();
        // The menu item is disabled while slipped and its trigger then does nothing, so demo_
        // cannot change during a time slip.
        if (!model_slipped_)
            demo_ = !demo_;
    }

    void slip(const char* how)
    {
        note(how);
        // Availability, present and destination are all taken before the click, because out of
        // Demo mode the click itself moves the clock.
        const bool available = model_.start;
        // The present as the PRESENT TIME row shows it, in whole seconds: the
        // clock, or in Demo mode while slipped the real time on the slipped line.
        FollowSystemZone();
        const DateFields present
            = LocalOf(model_slipped_ && demo_ ? clock_.trueUtc() + window_.travel().SlipOffsetUs()
                                              : clock_.clockUtc())
                  .shown;
        const DateFields dest = model_.completed(present);
        // Matters only out of Demo mode, where the clock must accept the destination; in Demo mode
        // nothing is set.
        const bool settable = clock_.canTake(JoinDateTime(dest));
        if (std::string(how) == "Start")
            test::CmdStart(window_)->click();
        else
            test::MenuItem(window_, Control::mnuF_TimeSlip)->trigger();
        // A destination where the present already is changes nothing.
        if (!available || (!demo_ && !settable) || dest == present)
            return;
        model_.slipped(dest);
        // Noted at the first time slip only; a second one while slipped happens in the same mode.
        if (!model_slipped_)
            slipInNormalMode_ = !demo_;
        model_slipped_ = true;
        if (!demo_)
            ++expectedSettings_;
    }

    void back(QObject* control)
    {
        if (control == test::CmdBack(window_))
            note("Back");
        else if (control == test::MenuItem(window_, Control::mnuF_Back))
            note("File > Back");
        if (auto* button = qobject_cast<QPushButton*>(control))
            button->click();
        else
            qobject_cast<QAction*>(control)->trigger();
        // When nothing is slipped the click is still made, but the model expects no change from
        // it.
        if (!model_slipped_)
            return;
        model_slipped_ = false;
        model_.reset();
        // One setting brings the clock back however many time slips came before.
        if (!demo_)
            ++expectedSettings_;
    }

    // Reports the first mismatch. It also stores the settings count and clock offset for the next
    // call, so it must run after each step, or a change could not be tied to its step.
    testing::AssertionResult check()
    {
        Form1& w = window_;
        if (w.entry().KeyStep() != model_.keyStep())
            return testing::AssertionFailure()
                << "KeyStep " << w.entry().KeyStep() << ", expected " << model_.keyStep();
        if (!(w.entry().DestTime() == model_.dest()))
            return testing::AssertionFailure() << "DestTime " << Show(w.entry().DestTime())
                                               << ", expected " << Show(model_.dest());
        const bool backOn = test::CmdBack(w)->isEnabled();
        if (backOn != model_slipped_
            || test::MenuItem(w, Control::mnuF_Back)->isEnabled() != model_slipped_)
            return testing::AssertionFailure()
                << "Back available " << backOn << " while slipped is " << model_slipped_;
        // The item must be enabled exactly when nothing is slipped, so equal values are the
        // mismatch.
        if (test::MenuItem(w, Control::mnuF_DemoMode)->isEnabled() == model_slipped_)
            return testing::AssertionFailure()
                << "Demo mode available while slipped, or not while not";
        if (test::MenuItem(w, Control::mnuF_DemoMode)->isChecked() != demo_)
            return testing::AssertionFailure()
                << "Demo mode check mark " << !demo_ << ", expected " << demo_;
        if (test::CmdStart(w)->isEnabled() != model_.start
            || test::CmdCancel(w)->isEnabled() != model_.cancel)
            return testing::AssertionFailure()
                << "Start " << test::CmdStart(w)->isEnabled() << " C "
                << test::CmdCancel(w)->isEnabled() << ", expected " << model_.start << " and "
                << model_.cancel;
        if (static_cast<int>(clock_.settings.size()) != expectedSettings_)
            return testing::AssertionFailure()
                << clock_.settings.size() << " clock settings, expected " << expectedSettings_;
        const double offset = clock_.reading() - clock_.trueNow();
        // Passing time moves reading and true time together, so the offset may change only when a
        // setting was added since the last check.
        if (static_cast<int>(clock_.settings.size()) == settingsSeen_
            && std::fabs(offset - offset_) > 1e-9)
            return testing::AssertionFailure() << "the clock moved without a time slip or Back";
        settingsSeen_ = static_cast<int>(clock_.settings.size());
        offset_ = offset;
        const bool recordExpected = model_slipped_ && slipInNormalMode_;
        if (recorder_.exists() != recordExpected)
            return testing::AssertionFailure() << "recovery record there: " << !recordExpected;
        DateFields present;
        DateFields real;
        // Time may have passed without a tick, so the times are worked out afresh before
        // RealDate() is read; the two fields only receive results.
        w.travel().CalcTimes(present, real, demo_ ? -1 : 0);
        if (std::fabs(w.travel().RealDate() - clock_.trueNow()) > kRealTimeTolerance)
            return testing::AssertionFailure()
                << "REAL TIME is " << (w.travel().RealDate() - clock_.trueNow()) / kSecond
                << " s away from the real time";
        return testing::AssertionSuccess();
    }

    void note(std::string what)
    {
        history_.push_back(std::move(what));
        // Thirty steps are enough to follow a failure without printing all 400.
        if (history_.size() > 30)
            history_.pop_front();
    }

    std::string history() const
    {
        std::string all;
        for (const std::string& h : history_)
            all += "\n  " + h;
        return all;
    }

    std::mt19937 rng_;
    DemoUse demoUse_;
    test::StateDirGuard state_;
    // The recorder and the window are handed the clock, and the window also the player and the
    // recorder, so these are declared before it: they are built first and destroyed last.
    FakeClock clock_;
    FileRecoveryRecorder recorder_{state_.recordFile(), clock_};
    RecordingSoundPlayer player_;
    Form1 window_{clock_, player_, QStringLiteral("/opt/velmora"), &recorder_};
    Model model_;
    std::deque<char> planned_;
    std::deque<std::string> history_;
    // Must match the mode a new window starts in, or the first check fails.
    bool demo_ = true;
    bool model_slipped_ = false;
    bool slipInNormalMode_ = false;
    int expectedSettings_ = 0;
    // Zero settings and zero offset suit a clock that starts at the true time, so the first check
    // already compares.
    int settingsSeen_ = 0;
    double offset_ = 0;
};

class RandomWindowUse : public testing::TestWithParam<DemoUse> { };

TEST_P(RandomWindowUse, KeepsEntryCommandsClockAndRecordConsistent)
{
    constexpr int kSequences = 40;
    constexpr int kSteps = 400;
    for (unsigned sequence = 0; sequence < kSequences; ++sequence) {
        const unsigned seed = 1000u * static_cast<unsigned>(GetParam()) + sequence;
        // A new window, clock and state directory for each sequence, so a failing seed can be run
        // alone.
        RandomUse use(seed, GetParam());
        ASSERT_TRUE(use.run(kSteps)) << "seed " << seed;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Demo, RandomWindowUse, testing::Values(DemoUse::On, DemoUse::Off, DemoUse::Toggling),
                         [](const auto& info) {
                             switch (info.param) {
                             case DemoUse::On: return std::string("On");
            // clang-format on
        case DemoUse::Off:
            return std::string("Off");
        case DemoUse::Toggling:
            return std::string("Toggling");
        }
        return std::string();
    });

TEST(ManyClicks, FortyThousandClicksPastAFullEntryChangeNothingAndCStillResets)
{
    FakeClock clock(kStart);
    RecordingSoundPlayer player;
    Form1 window(clock, player, QStringLiteral("/opt/velmora"));
    for (char c : std::string("12312099235959"))
        test::TenKey(window, c - '0')->click();
    const DateFields full = window.entry().DestTime();
    // Counted once the entry is full: the clicks that follow must add no sound.
    const std::size_t cues = player.played.size();
    std::mt19937 rng(7);
    // The counter goes from 14 to 32767 in 32,753 clicks, leaving 7,247 to show that it stays
    // there and does not wrap.
    for (int i = 0; i < 40'000; ++i)
        test::TenKey(window, static_cast<int>(rng() % 10))->click();

    EXPECT_EQ(window.entry().KeyStep(), 32767);
    EXPECT_TRUE(window.entry().DestTime() == full);
    EXPECT_EQ(player.played.size(), cues);
    EXPECT_TRUE(test::CmdStart(window)->isEnabled());
    test::CmdCancel(window)->click();
    // Two keys that give month 7 at step 2 show that C started the entry again from its first
    // digit.
    test::TenKey(window, 0)->click();
    test::TenKey(window, 7)->click();
    EXPECT_EQ(window.entry().KeyStep(), 2);
    EXPECT_EQ(window.entry().DestTime().Month, 7);
    EXPECT_TRUE(clock.settings.empty());
}

}  // namespace
}  // namespace velmora
