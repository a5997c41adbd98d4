/*
 * Writes microsecond counts as text: an instant as local time with its UTC offset, a span as
 * signed days and clock time.
 */
#include "cli/iso_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace velmora {

std::string IsoLocal(UtcMicros instant)
{
    const UtcMicros second = WholeSecondOf(instant);
    const std::time_t seconds = static_cast<std::time_t>(second / kMicrosPerSecond);
    std::tm local{};
    ::tzset();
    // An instant whose year does not fit std::tm gives an empty string.
    if (!::localtime_r(&seconds, &local))
        return {};
    // The sign is printed apart from the magnitude, so -12600 seconds becomes 210 minutes and
    // reads "-03:30".
    const long offset = local.tm_gmtoff;
    const long offsetMinutes = std::labs(offset) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld%c%02ld:%02ld",
        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
        local.tm_sec, static_cast<long long>(instant - second), offset < 0 ? '-' : '+',
        offsetMinutes / 60, offsetMinutes % 60);
    return text;
}

std::string SpanText(std::int64_t us)
{
    const char sign = us < 0 ? '-' : '+';
    // Negating as unsigned keeps the lowest int64 value defined; -1 gives "-0d 00:00:00.000001".
    const unsigned long long magnitude
        = us < 0 ? 0ULL - static_cast<unsigned long long>(us) : static_cast<unsigned long long>(us);
    const unsigned long long seconds = magnitude / 1'000'000;
    char text[64];
    std::snprintf(text, sizeof text, "%c%llud %02llu:%02llu:%02llu.%06llu", sign, seconds / 86'400,
        seconds / 3600 % 24, seconds / 60 % 60, seconds % 60, magnitude % 1'000'000);
    return text;
}

}  // namespace velmora
