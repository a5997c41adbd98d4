#include "core/local_time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace velmora {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kMicrosPerDay = kSecondsPerDay * kMicrosPerSecond;

// Local readings outside the years a destination can be keyed in (0 to
// 9999, and what half-keyed fields carry beyond) are refused before any
// arithmetic, which keeps every product below within int64 and every year
// within struct tm; the settable range is checked on the instant.
constexpr DateValue kFirstConvertibleDay = kUnixEpochDay - 2.0
    + static_cast<double>(
        std::chrono::sys_days{std::chrono::year{0} / 1 / 1}.time_since_epoch().count());
constexpr DateValue kLastConvertibleDay = kUnixEpochDay
    + static_cast<double>(
        std::chrono::sys_days{std::chrono::year{10001} / 1 / 1}.time_since_epoch().count());

// A local wall-clock reading in whole seconds, as struct tm fields.
std::tm WallFields(std::int64_t daysSinceEpoch, std::int64_t secondOfDay)
{
    using namespace std::chrono;
    const year_month_day ymd{sys_days{days{daysSinceEpoch}}};
    std::tm fields{};
    fields.tm_year = static_cast<int>(ymd.year()) - 1900;
    fields.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    fields.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    fields.tm_hour = static_cast<int>(secondOfDay / 3600);
    fields.tm_min = static_cast<int>(secondOfDay / 60 % 60);
    fields.tm_sec = static_cast<int>(secondOfDay % 60);
    return fields;
}

bool SameWallClock(const std::tm& a, const std::tm& b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday
        && a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// mktime with the daylight-saving flag given rather than guessed (glibc
// guesses from its previous call otherwise). readsBack tells whether the
// instant shows the same wall clock again, i.e. whether the reading exists
// with that flag.
struct Candidate {
    std::time_t instant = 0;
    bool readsBack = false;
};

Candidate MakeTime(const std::tm& wall, int isDst)
{
    std::tm fields = wall;
    fields.tm_isdst = isDst;
    const std::time_t instant = std::mktime(&fields);
    std::tm back{};
    if (instant == static_cast<std::time_t>(-1) || localtime_r(&instant, &back) == nullptr)
        return {instant, false};
    return {instant, SameWallClock(back, wall)};
}

// The instant of a whole-second wall-clock reading, by the rule in the header.
std::time_t InstantOfWall(const std::tm& wall)
{
    const Candidate standard = MakeTime(wall, 0);
    const Candidate summer = MakeTime(wall, 1);
    if (standard.readsBack && summer.readsBack)
        return std::min(standard.instant, summer.instant);
    if (summer.readsBack)
        return summer.instant;
    return standard.instant;  // ordinary standard time, or a skipped reading
}

// A local date value as a whole-second wall-clock reading and its
// microseconds; empty outside the convertible years.
struct WallReading {
    std::tm fields{};
    std::int64_t micros = 0;
};

std::optional<WallReading> WallOf(DateValue local)
{
    if (!(local >= kFirstConvertibleDay && local <= kLastConvertibleDay))
        return std::nullopt;
    const auto wallMicros = static_cast<std::int64_t>(
        std::llround((local - kUnixEpochDay) * static_cast<double>(kMicrosPerDay)));
    const std::int64_t wallSeconds = FloorDiv(wallMicros, kMicrosPerSecond);
    return WallReading{
        WallFields(FloorDiv(wallSeconds, kSecondsPerDay), FloorMod(wallSeconds, kSecondsPerDay)),
        FloorMod(wallMicros, kMicrosPerSecond)};
}

}  // namespace

void FollowSystemZone()
{
    tzset();
}

LocalReading LocalOf(UtcMicros instant)
{
    const std::time_t seconds = static_cast<std::time_t>(FloorDiv(instant, kMicrosPerSecond));
    const std::int64_t micros = FloorMod(instant, kMicrosPerSecond);
    std::tm local{};
    localtime_r(&seconds, &local);

    using namespace std::chrono;
    const year_month_day ymd{year{local.tm_year + 1900},
        month{static_cast<unsigned>(local.tm_mon + 1)}, day{static_cast<unsigned>(local.tm_mday)}};
    const std::int64_t dayNumber = sys_days{ymd}.time_since_epoch().count();
    const std::int64_t secondOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const std::int64_t microOfDay = secondOfDay * kMicrosPerSecond + micros;
    LocalReading reading;
    reading.value = kUnixEpochDay + static_cast<double>(dayNumber)
        + static_cast<double>(microOfDay) / static_cast<double>(kMicrosPerDay);
    // A leap second (tm_sec 60) shows as the last second of its minute.
    reading.shown = {static_cast<std::int16_t>(local.tm_year + 1900),
        static_cast<std::int16_t>(local.tm_mon + 1), static_cast<std::int16_t>(local.tm_mday),
        static_cast<std::int16_t>(local.tm_hour), static_cast<std::int16_t>(local.tm_min),
        static_cast<std::int16_t>(local.tm_sec > 59 ? 59 : local.tm_sec)};
    return reading;
}

DateValue LocalFromUtc(UtcMicros instant)
{
    FollowSystemZone();  // follow a change of the system zone while the program runs
    return LocalOf(instant).value;
}

std::optional<UtcMicros> UtcFromLocal(DateValue local)
{
    const std::optional<WallReading> wall = WallOf(local);
    if (!wall)
        return std::nullopt;
    return static_cast<UtcMicros>(InstantOfWall(wall->fields)) * kMicrosPerSecond + wall->micros;
}

LocalKind KindOfLocal(DateValue local)
{
    const std::optional<WallReading> wall = WallOf(local);
    if (!wall)
        return LocalKind::Unique;
    const Candidate standard = MakeTime(wall->fields, 0);
    const Candidate summer = MakeTime(wall->fields, 1);
    if (standard.readsBack && summer.readsBack && standard.instant != summer.instant)
        return LocalKind::Repeated;
    if (!standard.readsBack && !summer.readsBack)
        return LocalKind::Skipped;
    return LocalKind::Unique;
}

bool IsSettableLocal(DateValue local)
{
    const std::optional<UtcMicros> instant = UtcFromLocal(local);
    return instant && *instant >= kEarliestSettable && *instant < kSettableLimit;
}

DateValue ShownAfterSetting(DateValue local)
{
    const std::optional<UtcMicros> instant = UtcFromLocal(local);
    return instant ? LocalFromUtc(*instant) : local;
}

std::string LocalDateTimeText(UtcMicros instant)
{
    FollowSystemZone();
    const DateFields f = LocalOf(instant).shown;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.Year, f.Month, f.Day,
        f.Hour, f.Minute, f.Second);
    return text;
}

}  // namespace velmora
