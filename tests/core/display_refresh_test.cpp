#include "tests/support/case_name.h"
#include "tests/support/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velmora {
namespace {

using test::PrintTo;

struct Blit {
    int ledNo;
    Rect area;
};

struct BlitRecorder : LedRowsObserver {
    void blitted(int ledNo, Rect area) override { blits.push_back({ledNo, area}); }
    void cleared(int ledNo) override { clears.push_back(ledNo); }
    void showNow() override { }
    int countOn(int ledNo) const
    {
        int n = 0;
        for (const Blit& b : blits)
            n += b.ledNo == ledNo;
        return n;
    }
    // The x of the cells drawn on a row, in order, each cell counted once.
    std::vector<int> cellsOn(int ledNo) const
    {
        std::vector<int> xs;
        for (const Blit& b : blits)
            if (b.ledNo == ledNo && (xs.empty() || xs.back() != b.area.x))
                xs.push_back(b.area.x);
        return xs;
    }
    void reset() { blits.clear(), clears.clear(); }
    std::vector<Blit> blits;
    std::vector<int> clears;
};

class Refresh : public ::testing::Test {
protected:
    explicit Refresh(DateValue now = JoinDateTime(2026, 12, 16, 12, 0, 0))
        : w(now)
    {
        w.rows.setObserver(&rec);
    }
    ~Refresh() override { w.rows.setObserver(nullptr); }

    void tickAfter(double seconds)
    {
        w.clock.advanceSeconds(seconds);
        w.refresh.Tick();
    }

    // Whether the upper dot of a row's colons shows.
    bool colonLit(int ledNo) const { return w.rows.picDate(ledNo).pixel(416 + 9, 12) != Rgb{}; }

    World w;
    BlitRecorder rec;
};

TEST_F(Refresh, FirstTickDrawsEveryFieldOfRowsZeroAndTwoInOrder)
{
    w.refresh.Tick();
    const std::vector<int> fields = {
        0, 32, 64, 112, 144, 192, 224, 256, 288, 352, 384, 432, 464, 512, 544, 416, 496, 416, 496};
    EXPECT_EQ(rec.cellsOn(0), fields);
    EXPECT_EQ(rec.cellsOn(2), fields);
    EXPECT_EQ(rec.countOn(0), 28 + 4);
    EXPECT_EQ(rec.countOn(1), 0);
}

TEST_F(Refresh, OrdinaryTickDrawsOnlyTheSecondsAndLightsTheColons)
{
    w.refresh.Tick();
    rec.reset();
    tickAfter(0.1);
    EXPECT_TRUE(rec.blits.empty());

    tickAfter(0.9);
    EXPECT_EQ(rec.cellsOn(0), (std::vector<int>{512, 544, 416, 496, 416, 496}));
    EXPECT_EQ(rec.countOn(0), 8);
    EXPECT_EQ(rec.countOn(2), 8);
}

struct RolloverCase {
    const char* name;
    DateValue before;
    std::vector<int> cells;  // cells drawn on row 0, colons excluded
};

class Rollover : public ::testing::TestWithParam<RolloverCase> { };

TEST_P(Rollover, ChangedFieldsAreDrawnMonthFirstSecondLast)
{
    World w(GetParam().before);
    BlitRecorder rec;
    w.refresh.Tick();
    w.rows.setObserver(&rec);
    w.clock.advanceSeconds(1);
    w.refresh.Tick();
    w.rows.setObserver(nullptr);

    std::vector<int> cells = rec.cellsOn(0);
    std::erase_if(cells, [](int x) { return x == 416 || x == 496; });
    EXPECT_EQ(cells, GetParam().cells);
}

// clang-format off
const RolloverCase kRollovers[] = {
    {"Midnight", JoinDateTime(2026, 6, 15, 23, 59, 59), {112, 144, 352, 384, 432, 464, 512, 544}},
    {"EndOfMonth", JoinDateTime(2026, 6, 30, 23, 59, 59), {0, 32, 64, 112, 144, 352, 384, 432, 464, 512, 544}},
    {"NewYear", JoinDateTime(2026, 12, 31, 23, 59, 59),
     {0, 32, 64, 112, 144, 192, 224, 256, 288, 352, 384, 432, 464, 512, 544}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Refresh, Rollover, ::testing::ValuesIn(kRollovers),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Refresh, ColonsGoDarkOnTheFifthTickAfterANewSecond)
{
    // The rows show the second that has begun: the first tick comes at a whole second.
    w.refresh.Tick();
    for (int tick = 1; tick <= 4; ++tick)
        tickAfter(0.1);
    EXPECT_TRUE(colonLit(0));
    rec.reset();
    tickAfter(0.1);
    EXPECT_EQ(w.refresh.BlinkCount(), 5);
    EXPECT_EQ(rec.blits.size(), 4u);  // one black blit per colon cell, rows 0 and 2
    EXPECT_FALSE(colonLit(0));
    EXPECT_FALSE(colonLit(2));

    // The count stops past five: the clock standing still darkens nothing more.
    rec.reset();
    for (int tick = 0; tick < 40000; ++tick)
        w.refresh.Tick();
    EXPECT_TRUE(rec.blits.empty());
    EXPECT_GT(w.refresh.BlinkCount(), 5);
}

TEST_F(Refresh, TicksMoreThanTwoHundredMillisecondsApartKeepTheColonsLit)
{
    w.refresh.Tick();
    for (int tick = 0; tick < 20; ++tick) {
        tickAfter(0.25);
        EXPECT_TRUE(colonLit(0)) << "tick " << tick;
        EXPECT_TRUE(colonLit(2)) << "tick " << tick;
    }
}

TEST_F(Refresh, PaintRedrawsAllRowsWithColonsLitAndAnEmptyDestination)
{
    w.refresh.Tick();
    for (int tick = 0; tick < 5; ++tick)
        tickAfter(0.1);
    ASSERT_FALSE(colonLit(0));
    rec.reset();
    w.refresh.Paint();
    EXPECT_TRUE(colonLit(0));
    EXPECT_TRUE(colonLit(2));
    EXPECT_EQ(rec.clears, (std::vector<int>{0, 1, 2}));
    // Hyphens and lit colons on every row, all fields on rows 0 and 2.
    EXPECT_EQ(rec.countOn(0), 8 + 28);
    EXPECT_EQ(rec.countOn(1), 8);
    EXPECT_EQ(rec.countOn(2), 8 + 28);
}

// The rows show the second that has begun: its digits change when the true
// second starts, not half a second early as a reading split to the nearest
// second would.
TEST_F(Refresh, SecondsChangeWhenTheSecondStarts)
{
    w.clock.advanceSeconds(-0.001);  // 11:59:59.999
    w.refresh.Tick();
    EXPECT_EQ(w.travel.PresentTime().Second, 59);
    EXPECT_EQ(w.travel.RealTime().Second, 59);
    tickAfter(0.001);  // 12:00:00.000
    EXPECT_EQ(w.travel.PresentTime(), (DateFields{2026, 12, 16, 12, 0, 0}));
    EXPECT_EQ(w.travel.RealTime(), (DateFields{2026, 12, 16, 12, 0, 0}));
    tickAfter(0.6);  // 12:00:00.600: still the same second
    EXPECT_EQ(w.travel.PresentTime().Second, 0);
    EXPECT_EQ(w.travel.RealTime().Second, 0);
    rec.reset();
    tickAfter(0.399);  // 12:00:00.999
    EXPECT_EQ(w.travel.PresentTime().Second, 0);
    EXPECT_TRUE(rec.cellsOn(0).empty()) << "a second drawn before it began";
    tickAfter(0.001);  // 12:00:01.000
    EXPECT_EQ(w.travel.PresentTime().Second, 1);
    EXPECT_EQ(w.travel.RealTime().Second, 1);
    EXPECT_EQ(rec.cellsOn(0), (std::vector<int>{512, 544, 416, 496, 416, 496}));
}

// After a time slip from a present with a fraction of a second, PRESENT
// TIME and REAL TIME change their seconds on the same tick, once a second,
// in normal mode and in Demo mode alike.
class RowsTickTogether : public ::testing::TestWithParam<bool> { };

TEST_P(RowsTickTogether, AfterASlipWithAFractionalPresent)
{
    World w(JoinDateTime(2026, 12, 16, 12, 0, 0));
    w.setDemo(GetParam());
    w.clock.advanceSeconds(0.73);
    w.refresh.Tick();
    w.keys("04");  // the month alone: the rest from the present
    w.travel.TimeSlip();
    ASSERT_EQ(w.controls.mode(), Mode::Slipped) << w.controls.status();
    EXPECT_EQ(w.entry.DestTime(), (DateFields{2026, 4, 16, 12, 0, 0}));

    BlitRecorder rec;
    w.rows.setObserver(&rec);
    int newSeconds = 0;
    for (int tick = 0; tick < 50; ++tick) {
        rec.reset();
        w.clock.advanceSeconds(0.1);
        w.refresh.Tick();
        const auto drewSeconds = [&](int ledNo) {
            const std::vector<int> cells = rec.cellsOn(ledNo);
            return std::find(cells.begin(), cells.end(), 544) != cells.end();
        };
        EXPECT_EQ(drewSeconds(0), drewSeconds(2)) << "tick " << tick;
        newSeconds += drewSeconds(0);
        // The same second on both rows, and the present on the destination's line.
        EXPECT_EQ(w.travel.PresentTime().Second, w.travel.RealTime().Second) << "tick " << tick;
        EXPECT_EQ(w.travel.PresentTime().Month, 4);
        EXPECT_EQ(w.travel.RealTime().Month, 12);
    }
    EXPECT_EQ(newSeconds, 5);
    w.rows.setObserver(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Refresh, RowsTickTogether, ::testing::Bool(),
    [](const auto& info) { return info.param ? "Demo" : "Normal"; });

TEST_F(Refresh, PaintBeforeTheFirstTickShowsBlankFields)
{
    w.refresh.Paint();
    EXPECT_EQ(rec.countOn(0), 8);
    EXPECT_EQ(rec.countOn(2), 8);
}

TEST_F(Refresh, PaintDuringEntryShowsHalfKeyedFieldsWithTrailingZeros)
{
    w.keys("0412");  // April, the 12th; then a first year digit
    w.keys("1");
    rec.reset();
    w.refresh.Paint();
    const Surface& row = w.rows.picDate(1);
    // Year 1000: a lit "1" at 192, lit zeros after it; the gap stays black.
    EXPECT_EQ(w.entry.DestTime().Year, 1000);
    EXPECT_EQ(rec.cellsOn(1),
        (std::vector<int>{
            96, 176, 96, 176, 416, 496, 416, 496, 0, 32, 64, 112, 144, 192, 224, 256, 288}));
    for (int x = 320; x < 352; ++x)
        for (int y = 0; y < 48; ++y)
            ASSERT_EQ(row.pixel(x, y), Rgb{}) << x << "," << y;
}

// A month with only its first digit keyed holds ten times that digit, which
// would read as October for a 1; the row shows the month only once both
// digits are in, on a paint as when keying.
TEST_F(Refresh, PaintWithOneMonthDigitKeyedLeavesTheMonthBlank)
{
    for (const char* first : {"0", "1", "2"}) {
        w.entry.ClearDest(false);
        w.keys(first);
        rec.reset();
        w.refresh.Paint();
        EXPECT_EQ(rec.cellsOn(1), (std::vector<int>{96, 176, 96, 176, 416, 496, 416, 496}))
            << "first digit " << first;
        const Surface& row = w.rows.picDate(1);
        for (int x = 0; x < 96; ++x)
            for (int y = 0; y < 48; ++y)
                ASSERT_EQ(row.pixel(x, y), Rgb{})
                    << "first digit " << first << " at " << x << "," << y;
    }
    // The second digit completes it, and a paint then shows it.
    w.entry.ClearDest(false);
    w.keys("10");
    w.refresh.Paint();
    EXPECT_NE(w.rows.picDate(1).pixel(24, 30), Rgb{});  // segment c of "o C t"
}

}  // namespace
}  // namespace velmora
