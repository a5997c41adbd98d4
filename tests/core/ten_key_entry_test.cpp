/*
 * Clicks digits and C into the ten-key entry and checks the destination fields, the step count,
 * the cues, the controls and the pixels of row 1. The fixture lets three sources, the row
 * observer, the control observer and the sound player, write labels into one timeline, so the
 * order of drawing, enabling and sounding within a click can be compared. A table of key sequences
 * covers the state left at the end. The single tests that follow look at drawing and order, mostly
 * by bringing the entry to a certain step, clearing the timeline and checking what the next click
 * adds.
 */
#include "core/ten_key_entry.h"

#include "core/logic.h"
#include "display/glyphs/glyph_sheets.h"
#include "tests/support/case_name.h"
#include "tests/support/date_fields_printer.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_sound_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace velmora {

namespace {

using test::PrintTo;

// Marks a field that no key has reached, which is not the same as 0: after a first key 0 the month
// is 0 and the other fields are still unset.
constexpr std::int16_t _ = kUnset;

// Records what reaches the rows, in order, as short labels: "clear" for a
// cleared row 1, otherwise what the blitted rectangle of row 1 lies in.
class RowRecorder : public LedRowsObserver {
public:
    // The rectangle is kept whichever row it belongs to. The label tells rows apart, so a drawing
    // outside row 1 breaks the comparison of a timeline.
    void blitted(int ledNo, Rect area) override
    {
        rects.push_back(area);
        add(ledNo == 1 ? cellName(area) : "other row");
    }
    void cleared(int ledNo) override
    {
        add(ledNo == 1 ? "clear" : "other row");
        // Runs in the middle of a reset, so a test can see what the entry holds at the moment its
        // row is wiped.
        if (onClear)
            onClear();
    }
    void showNow() override { }
    void add(const std::string& label)
    {
        // Equal labels in succession become one, so a timeline does not depend on how many blits
        // make up the colons or the hyphens.
        if (timeline && (timeline->empty() || timeline->back() != label))
            timeline->push_back(label);
    }

    // The month is known by its right edge, the separators by their exact left edge, and the rest
    // is taken for a digit: x = 144 gives "digit@144". A separator at 96 does not pass for the
    // month, since its right edge lies beyond 96.
    static std::string cellName(Rect r)
    {
        if (r.x + r.w <= 96)
            return "month";
        if (r.x == 96 || r.x == 176)
            return "hyphen";
        if (r.x == 416 || r.x == 496)
            return "colon";
        return "digit@" + std::to_string(r.x);
    }

    // Not owned, and null until the fixture sets it; without it the labels are dropped while the
    // rectangles are still kept.
    std::vector<std::string>* timeline = nullptr;
    // Unlike the timeline this keeps repeated drawings too, and it grows until a test clears it.
    std::vector<Rect> rects;
    std::function<void()> onClear;
};

class TenKeyEntryTest : public testing::Test, private WindowControlsObserver {
protected:
    // The observers are attached after all members are built, so nothing that happens while logic
    // is constructed enters the timeline.
    TenKeyEntryTest()
    {
        rows.setObserver(&recorder);
        recorder.timeline = &timeline;
        controls.setObserver(this);
        // Keeps the part after the last slash. A path without a slash stays whole, because npos +
        // 1 wraps to 0.
        player.duringPlay = [this](const std::string& path) {
            timeline.push_back("cue " + path.substr(path.rfind('/') + 1));
        };
    }

    // Keys are digits, "C" for the C button; spaces are for reading only.
    void press(const std::string& keys)
    {
        for (char k : keys) {
            if (k == 'C')
                entry.ClearDest(false);
            else if (k >= '0' && k <= '9')
                entry.Click(static_cast<std::int16_t>(k - '0'));
        }
    }

    // The cues played so far as their indices, e.g. "001".
    std::string cuesPlayed() const
    {
        std::string out;
        // Each played path is looked up among the four cues and adds the number of the cue it
        // matches; a path that matches none adds nothing. "12 32" gives "01": month accepted, then
        // day refused.
        for (const std::string& path : player.played)
            for (Cue c : {Cue::FieldAccepted, Cue::EntryError, Cue::TimeSlip, Cue::Return})
                if (path == cues.SndFile(c))
                    out += static_cast<char>('0' + static_cast<int>(c));
        return out;
    }

    // Compares the whole pixel buffer of row 1 byte by byte. The length is taken from the row
    // under test, so the reference must have the same size.
    bool rowLooksLike(const LedRows& reference) const
    {
        const Surface& a = rows.picDate(1);
        const Surface& b = reference.picDate(1);
        return std::memcmp(
                   a.bits(), b.bits(), static_cast<std::size_t>(a.bytesPerLine() * a.height()))
            == 0;
    }

    void controlsChanged() override
    {
        // The order of this list is the order of the labels when one notification finds several
        // controls changed.
        const struct {
            Control c;
            const char* name;
        } watched[] = {{Control::cmdCancel, "cmdCancel"}, {Control::cmdStart, "cmdStart"},
            {Control::mnuF_TimeSlip, "mnuF_TimeSlip"}};
        for (const auto& w : watched) {
            // The notification does not say what changed, so the states are compared with those
            // last seen. A change of anything but these three leaves no label.
            const bool now = controls.enabled(w.c);
            bool& before = lastEnabled[static_cast<int>(w.c)];
            if (now != before)
                timeline.push_back((now ? "+" : "-") + std::string(w.name));
            before = now;
        }
    }

    // Used for the reference rows of the tests; the rows under test come from logic.
    GlyphSheets sheets = MakeGlyphSheets();
    RowRecorder recorder;
    FakeClock clock;
    RecordingSoundPlayer player;
    // Members are initialised in the order of declaration: logic needs the clock and the player
    // before it, and the references below need logic.
    Logic logic{clock, player, "/app"};
    LedRows& rows = logic.rows();
    WindowControls& controls = logic.controls();
    SoundCues& cues = logic.cues();
    TenKeyEntry& entry = logic.entry();
    std::vector<std::string> timeline;
    // Indexed by the number of the control. All false at the start, as the watched controls are,
    // so the first enabling is seen as a change.
    bool lastEnabled[6] = {};
};

// ---------------------------------------------------------------------------
// The step table, one key sequence per case.

struct KeyCase {
    const char* name;
    const char* keys;
    // A half-keyed field holds its digits as leading ones, filled up with zeros: "1" is month 10,
    // and 198 in the year is 1980.
    DateFields dest;
    // Clicks since the entry was last reset. It goes on past the 14 digits of a full entry, so a
    // fifteenth click gives 15.
    std::int16_t keyStep;
    // Covers the whole sequence, refused fields included: "13 12" gives "10".
    const char* cues;
    bool start;  // cmdStart and mnuF_TimeSlip
    bool cancel;  // cmdCancel
};

// WithParamInterface adds just the parameter, as the fixture already derives from testing::Test,
// which TestWithParam would bring in a second time.
class KeySequences : public TenKeyEntryTest, public testing::WithParamInterface<KeyCase> { };

// Checks the end state alone. For "12 32" the keys lead through month 10, month 12 with cue 0, and
// day 30 at step 3; the last 2 makes day 32, which resets the fields and the step to 0 and plays
// cue 1.
TEST_P(KeySequences, LeaveTheEntryAsExpected)
{
    const KeyCase& c = GetParam();
    press(c.keys);
    EXPECT_EQ(entry.DestTime(), c.dest);
    EXPECT_EQ(entry.KeyStep(), c.keyStep);
    EXPECT_EQ(cuesPlayed(), c.cues);
    EXPECT_EQ(controls.enabled(Control::cmdStart), c.start);
    EXPECT_EQ(controls.enabled(Control::mnuF_TimeSlip), c.start);
    EXPECT_EQ(controls.enabled(Control::cmdCancel), c.cancel);
}

// DestTime is {Year, Month, Day, Hour, Minute, Second}.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    TenKeyEntry, KeySequences,
    testing::Values(
        KeyCase{"NoKeys", "", NoTime, 0, "", false, false},
        KeyCase{"MonthFirstDigit", "1", {_, 10, _, _, _, _}, 1, "", false, true},
        KeyCase{"December", "12", {_, 12, _, _, _, _}, 2, "0", true, true},
        KeyCase{"January", "01", {_, 1, _, _, _, _}, 2, "0", true, true},
        KeyCase{"Month00", "00", NoTime, 0, "1", false, false},
        KeyCase{"Month13", "13", NoTime, 0, "1", false, false},
        KeyCase{"MonthTens2", "20", NoTime, 0, "1", false, false},
        KeyCase{"MonthTens9", "91", NoTime, 0, "1", false, false},
        KeyCase{"NewEntryAfterError", "13 12", {_, 12, _, _, _, _}, 2, "10", true, true},
        KeyCase{"Day00", "12 00", NoTime, 0, "01", false, false},
        KeyCase{"Day32", "12 32", NoTime, 0, "01", false, false},
        KeyCase{"DayTens4", "12 40", NoTime, 0, "01", false, false},
        KeyCase{"Day31InFebruary", "02 31", {_, 2, 31, _, _, _}, 4, "00", true, true},
        KeyCase{"Day01", "04 01", {_, 4, 1, _, _, _}, 4, "00", true, true},
        KeyCase{"StartStaysOnInsideDay", "12 3", {_, 12, 30, _, _, _}, 3, "0", true, true},
        KeyCase{"StartStaysOnInsideYear", "12 31 1", {1000, 12, 31, _, _, _}, 5, "00", true, true},
        KeyCase{"YearThreeDigits", "12 31 198", {1980, 12, 31, _, _, _}, 7, "00", true, true},
        KeyCase{"Year1979", "12 31 1979", NoTime, 0, "001", false, false},
        KeyCase{"Year1980", "12 31 1980", {1980, 12, 31, _, _, _}, 8, "000", true, true},
        KeyCase{"Year2099", "12 31 2099", {2099, 12, 31, _, _, _}, 8, "000", true, true},
        KeyCase{"Year2100", "12 31 2100", NoTime, 0, "001", false, false},
        KeyCase{"Year0000", "12 31 0000", NoTime, 0, "001", false, false},
        KeyCase{"StartStaysOnInsideHour", "12 31 1985 2", {1985, 12, 31, 20, _, _}, 9, "000",
                true, true},
        KeyCase{"Hour24", "12 31 1985 24", NoTime, 0, "0001", false, false},
        KeyCase{"HourTens3", "12 31 1985 30", NoTime, 0, "0001", false, false},
        KeyCase{"Hour23", "12 31 1985 23", {1985, 12, 31, 23, _, _}, 10, "0000", true, true},
        KeyCase{"Hour00", "12 31 1985 00", {1985, 12, 31, 0, _, _}, 10, "0000", true, true},
        KeyCase{"Minute60", "12 31 1985 23 60", NoTime, 0, "00001", false, false},
        KeyCase{"Minute59", "12 31 1985 23 59", {1985, 12, 31, 23, 59, _}, 12, "00000", true,
                true},
        KeyCase{"Second60", "12 31 1985 23 59 60", NoTime, 0, "000001", false, false},
        KeyCase{"Second59", "12 31 1985 23 59 59", {1985, 12, 31, 23, 59, 59}, 14, "000000",
                true, true},
        KeyCase{"FifteenthClickChangesNothing", "10 26 1985 01 21 00 9",
                {1985, 10, 26, 1, 21, 0}, 15, "000000", true, true},
        KeyCase{"LaterClicksOnlyCount", "10 26 1985 01 21 00 0000000000",
                {1985, 10, 26, 1, 21, 0}, 24, "000000", true, true},
        KeyCase{"CancelWithNothingKeyed", "C", NoTime, 0, "", false, false},
        KeyCase{"CancelAfterFirstKey", "1C", NoTime, 0, "", false, false},
        KeyCase{"CancelAfterMonth", "12C", NoTime, 0, "0", false, false},
        KeyCase{"CancelInsideYear", "12 31 19C", NoTime, 0, "00", false, false},
        KeyCase{"CancelAfterFullEntry", "10 26 1985 01 21 00 C", NoTime, 0, "000000", false,
                false},
        KeyCase{"CancelPastTheEnd", "10 26 1985 01 21 00 55 C", NoTime, 0, "000000", false,
                false},
        KeyCase{"NewEntryAfterCancel", "12 3C 0", {_, 0, _, _, _, _}, 1, "0", false, true}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// What is drawn, and in which order the work of one click is done.

TEST_F(TenKeyEntryTest, EachDigitIsDrawnInItsOwnCellAndTheMonthOnlyWhenComplete)
{
    const std::string keys = "10261985012100";
    // Left edge of the cell for each key in turn. The two month digits have -1, as they are
    // checked apart. The jumps of 48, such as 144 to 192, leave room for a hyphen or a colon.
    const int cells[] = {-1, -1, 112, 144, 192, 224, 256, 288, 352, 384, 432, 464, 512, 544};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        recorder.rects.clear();
        press(keys.substr(i, 1));
        if (i == 0) {
            EXPECT_TRUE(recorder.rects.empty()) << "the month's first digit draws nothing";
            continue;
        }
        // Without this the loop below would pass on a key that draws nothing.
        ASSERT_FALSE(recorder.rects.empty()) << "key " << i;
        for (const Rect& r : recorder.rects) {
            if (i == 1)
                EXPECT_LE(r.x + r.w, 96) << "the month glyph stays in its field";
            else
                EXPECT_EQ(r, (Rect{cells[i], 0, 32, 48})) << "key " << i;
        }
    }

    // The same date drawn field by field on fresh rows. Keying draws no hyphens or colons, so the
    // reference has none either.
    LedRows reference{sheets};
    reference.DispMonth_(1, 0, 10);
    reference.Disp2Digit(1, 112, 26);
    reference.Disp4Digit(1, 192, 1985);
    reference.Disp2Digit(1, 352, 1);
    reference.Disp2Digit(1, 432, 21);
    reference.Disp2Digit(1, 512, 0);
    EXPECT_TRUE(rowLooksLike(reference));
}

TEST_F(TenKeyEntryTest, AcceptedMonthIsDrawnThenEnablesStartThenSoundsBeforeCounting)
{
    press("1");
    EXPECT_EQ(timeline, (std::vector<std::string>{"+cmdCancel"}));
    timeline.clear();
    std::int16_t keyStepDuringCue = -1;
    // Replaces the hook of the fixture, so it has to write the cue label itself. The step is read
    // inside the hook because it is already 2 once press returns.
    player.duringPlay = [&](const std::string& path) {
        keyStepDuringCue = entry.KeyStep();
        timeline.push_back("cue " + path.substr(path.rfind('/') + 1));
    };
    press("2");
    EXPECT_EQ(timeline,
        (std::vector<std::string>{"month", "+cmdStart", "+mnuF_TimeSlip", "cue PIPO.WAV"}));
    EXPECT_EQ(keyStepDuringCue, 1) << "KeyStep advances only after the cue has played";
}

TEST_F(TenKeyEntryTest, AcceptedClosingDigitIsDrawnBeforeItsCue)
{
    press("12 3");
    timeline.clear();
    // Closes day 31. Cancel and Start have been on since the month, so no control label appears.
    press("1");
    EXPECT_EQ(timeline, (std::vector<std::string>{"digit@144", "cue PIPO.WAV"}));
}

TEST_F(TenKeyEntryTest, FailedFieldResetsInOrderWithoutDrawingTheDigit)
{
    press("12 31 197");
    timeline.clear();
    DateFields destAtClear{};
    std::int16_t keyStepAtClear = -1;
    // Samples the entry while the row is being cleared: the fields and the step must already be
    // reset by then.
    recorder.onClear = [&] {
        destAtClear = entry.DestTime();
        keyStepAtClear = entry.KeyStep();
    };
    // Completes 1979, a refused year. Its last digit would show as "digit@288", which must be
    // missing from the timeline.
    press("9");
    EXPECT_EQ(timeline,
        (std::vector<std::string>{"-cmdCancel", "-cmdStart", "-mnuF_TimeSlip", "clear", "colon",
            "hyphen", "cue PIRORIRO.WAV"}));
    EXPECT_EQ(destAtClear, NoTime);
    EXPECT_EQ(keyStepAtClear, 0);

    LedRows reference{sheets};
    reference.DispColon(1, true);
    reference.DispHyphen(1);
    EXPECT_TRUE(rowLooksLike(reference)) << "row 1 shows only hyphens and lit colons";
}

TEST_F(TenKeyEntryTest, CancelWipesTheRowSilently)
{
    press("12 31 1985 2");
    timeline.clear();
    press("C");
    // The same steps in the same order as after a refused field, but with no cue at the end.
    EXPECT_EQ(timeline,
        (std::vector<std::string>{
            "-cmdCancel", "-cmdStart", "-mnuF_TimeSlip", "clear", "colon", "hyphen"}));
    LedRows reference{sheets};
    reference.DispColon(1, true);
    reference.DispHyphen(1);
    EXPECT_TRUE(rowLooksLike(reference));
}

TEST_F(TenKeyEntryTest, ClicksPastTheEndNeitherDrawNorSound)
{
    press("10 26 1985 01 21 00");
    timeline.clear();
    recorder.rects.clear();
    // Fourteen digits have filled the entry, so these clicks find no field left; the table checks
    // that they still count.
    press("99999");
    EXPECT_TRUE(timeline.empty());
    EXPECT_TRUE(recorder.rects.empty());
}

TEST_F(TenKeyEntryTest, DigitsOutsideZeroToNineAreIgnored)
{
    press("12 3");
    timeline.clear();
    // Clicks directly, since press lets nothing but digits through. The values are the nearest
    // ones outside the range and both ends of the 16-bit type.
    for (std::int16_t d : {-1, 10, 32767, -32768})
        entry.Click(d);
    EXPECT_TRUE(timeline.empty());
    EXPECT_EQ(entry.KeyStep(), 3);
    EXPECT_EQ(entry.DestTime(), (DateFields{_, 12, 30, _, _, _}));
}

TEST_F(TenKeyEntryTest, CountStopsAtItsLargestValueAndTheEntryStillWorks)
{
    press("10 26 1985 01 21 00");
    // 14 + 40000 is more than a 16-bit count can hold, so the count has to stop rather than wrap
    // to a negative step.
    for (int i = 0; i < 40000; ++i)
        entry.Click(5);
    EXPECT_EQ(entry.KeyStep(), 32767);
    EXPECT_EQ(entry.DestTime(), (DateFields{1985, 10, 26, 1, 21, 0}));
    // C takes the count from its limit back to 0, and the two digits after it make 2.
    press("C 07");
    EXPECT_EQ(entry.KeyStep(), 2);
    EXPECT_EQ(entry.DestTime(), (DateFields{_, 7, _, _, _, _}));
}

// A time slip fills the unset fields from the present and leaves KeyStep;
// the next keys go on from the step reached and overwrite those fields.
TEST_F(TenKeyEntryTest, KeysAfterATimeSlipGoOnFromTheStepReached)
{
    press("12 3");
    // Writes the fields directly, so the step stays at 3, inside the day.
    entry.DestTime() = DateFields{2024, 12, 30, 10, 11, 12};
    // The 1 turns day 30 into 31 and 1985 replaces 2024. The time 10:11:12 stays, because its
    // steps are not reached.
    press("1 1985");
    EXPECT_EQ(entry.DestTime(), (DateFields{1985, 12, 31, 10, 11, 12}));
    EXPECT_EQ(entry.KeyStep(), 8);
    EXPECT_EQ(cuesPlayed(), "000");
}

}  // namespace
}  // namespace velmora
