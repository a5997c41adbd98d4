/*
 * Words what the rows show on demand and tells which rows have news. Words reads the refresh, the
 * entry and the time line afresh at each call and remembers nothing, while Changed compares them
 * with the heard fields and then overwrites these, so a change is reported once and a call whose
 * answer is dropped loses it. A complete or slipped destination is worded like the other two
 * times, a partly keyed one field by field from the key step.
 */
#include "core/spoken_rows.h"

#include <cstdio>

namespace velmora {

namespace {

constexpr const char* kMonths[] = {"January", "February", "March", "April", "May", "June", "July",
    "August", "September", "October", "November", "December"};
constexpr const char* kWeekdays[]
    = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kStillKeying = "\u2026";  // …

constexpr int kDestRow = 1;

bool IsMonth(int month)
{
    return month >= 1 && month <= 12;
}

// Whether the day exists in its month: only then is there a weekday to say.
bool DayExists(const DateFields& f)
{
    if (!IsMonth(f.Month) || f.Day < 1)
        return false;
    DateFields next = f;
    // Counts on JoinDate carrying a surplus day into the next month: 31 April would split back as
    // 1 May and so fail the comparison.
    SplitDate(JoinDate(f.Year, f.Month, f.Day), next);
    return next.Day == f.Day && next.Month == f.Month;
}

std::string TwoDigits(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// The first `digits` digits of a field of `width` digits, and the ellipsis.
std::string Begun(int value, int width, int digits)
{
    char text[16];
    // The entry stores digits at their place value, so after 1 and 9 the year is 1900; padding to
    // the full width keeps a leading 0, and the cut leaves "19…".
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return std::string(text, static_cast<std::size_t>(digits)) + kStillKeying;
}

}  // namespace

std::string SpokenTime(const DateFields& shown)
{
    if (shown == NoTime)
        return {};
    std::string words;
    if (DayExists(shown)) {
        // Day 0 of a date value, 30 December 1899, was a Saturday.
        const auto days = static_cast<std::int64_t>(JoinDate(shown.Year, shown.Month, shown.Day));
        // Day 0 gives index 6, Saturday; day 1 gives 7 mod 7, Sunday. Dates before day 0 count
        // negative, where a plain % could give a negative index.
        words = std::string(kWeekdays[FloorMod(days + 6, 7)]) + " ";
    }
    words += std::to_string(shown.Day) + " ";
    words += IsMonth(shown.Month) ? kMonths[shown.Month - 1] : std::to_string(shown.Month);
    words += " " + std::to_string(shown.Year) + ", " + TwoDigits(shown.Hour) + ":"
        + TwoDigits(shown.Minute) + ":" + TwoDigits(shown.Second);
    return words;
}

std::string SpokenEntry(const DateFields& keyed, int keyStep)
{
    if (keyStep <= 0)
        return {};
    // Digits 1-2 month, 3-4 day, 5-8 year, 9-10 hour, 11-12 minute, 13-14 second.
    std::string words;
    // A first digit of 1 is stored as 10, which would be read out as October without this return.
    if (keyStep == 1)
        return Begun(keyed.Month, 2, 1);
    words = IsMonth(keyed.Month) ? kMonths[keyed.Month - 1] : std::to_string(keyed.Month);
    if (keyStep >= 3)
        words += ", " + (keyStep == 3 ? Begun(keyed.Day, 2, 1) : std::to_string(keyed.Day));
    if (keyStep >= 5)
        words += ", "
            + (keyStep < 8 ? Begun(keyed.Year, 4, keyStep - 4) : std::to_string(keyed.Year));
    if (keyStep >= 9)
        words += ", " + (keyStep == 9 ? Begun(keyed.Hour, 2, 1) : TwoDigits(keyed.Hour));
    if (keyStep >= 11)
        words += ":" + (keyStep == 11 ? Begun(keyed.Minute, 2, 1) : TwoDigits(keyed.Minute));
    if (keyStep >= 13)
        words += ":" + (keyStep == 13 ? Begun(keyed.Second, 2, 1) : TwoDigits(keyed.Second));
    return words;
}

SpokenRows::SpokenRows(
    const DisplayRefresh& refresh, const TenKeyEntry& entry, const TimeLine& line)
    : refresh_(refresh)
    , entry_(entry)
    , line_(line)
{
}

std::string SpokenRows::Words(int ledNo) const
{
    std::string words;
    switch (ledNo) {
    case 0:
        words = SpokenTime(refresh_.ShownPresent());
        break;
    case kDestRow:
        // A time slip shows the destination completed from the present.
        words = line_.Slipped() || entry_.KeyStep() >= TenKeyEntry::kDigits
            ? SpokenTime(entry_.ShownDestTime())
            : SpokenEntry(entry_.DestTime(), entry_.KeyStep());
        break;
    case 2:
        words = SpokenTime(refresh_.ShownReal());
        break;
    default:
        return {};
    }
    return words.empty() ? kBlankRowWords : words;
}

DateFields SpokenRows::ToTheMinute(DateFields shown)
{
    shown.Second = 0;
    return shown;
}

SpokenRows::Rows SpokenRows::Changed(bool afterTick)
{
    Rows changed{};
    const bool slipped = line_.Slipped();
    if (afterTick) {
        const DateFields present = ToTheMinute(refresh_.ShownPresent());
        const DateFields real = ToTheMinute(refresh_.ShownReal());
        const bool slipOrBack = slipped != heardSlipped_;
        changed[0] = slipOrBack || present != heardPresent_;
        changed[2] = slipOrBack || real != heardReal_;
        heardPresent_ = present;
        heardReal_ = real;
        heardSlipped_ = slipped;
    }
    const DateFields dest = entry_.DestTime();
    const int keyStep = entry_.KeyStep();
    // The key step counts too: the second digit of the year 2000 adds 0 and leaves the record
    // equal.
    changed[kDestRow]
        = dest != heardDest_ || keyStep != heardKeyStep_ || slipped != heardDestSlipped_;
    heardDest_ = dest;
    heardKeyStep_ = keyStep;
    // Kept apart from heardSlipped_: a click between ticks uses up the change for the destination
    // only, and the next tick must still find it for the other two rows.
    heardDestSlipped_ = slipped;
    return changed;
}

}  // namespace velmora
