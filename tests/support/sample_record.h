#pragma once
// A record of the way back as a time slip writes it, its text, and the
// ways that text can be damaged: one table for the tests of the record's
// form and for those of its keeper on disk, so that both refuse the same
// damage. Plain C++: it needs neither Qt nor files.

#include "core/recovery/recovery_record.h"

#include <functional>
#include <string>

namespace velmora::test {

inline constexpr const char* kBootA = "0f3c8a52-6d1e-4b7a-9c2d-5e8f1a2b3c4d";
inline constexpr const char* kBootB = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";

// Slipped about 123 days into the past, with the sync on before.
inline RecoveryRecord SampleRecord()
{
    return {SlipPhase::Slipped, 1'782'907'200'300'000, 98'765'432'123'456, kBootA,
        -10'666'666'000'000, 0, true, {}, {}};
}

inline std::string SampleText()
{
    return FormatRecord(SampleRecord());
}

// The text with the first `from` replaced, or unchanged when there is none.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct DamagedCase {
    const char* name;
    std::function<std::string(std::string)> damage;  // the sample text, damaged
};

// clang-format off
inline const DamagedCase kDamagedRecords[] = {
    {"Empty", [](std::string) { return std::string(); }},
    {"ForeignText", [](std::string) { return std::string("hello=world\n"); }},
    {"LaterVersion", [](std::string t) { return Replaced(t, "record 4", "record 5"); }},
    {"Cut", [](std::string t) { return t.substr(0, t.size() / 2); }},
    {"NoFinalNewline", [](std::string t) { return t.substr(0, t.size() - 1); }},
    {"MissingKey", [](std::string t) { return Replaced(t, "sync_was_on=1\n", ""); }},
    {"DuplicateKey", [](std::string t) { return t + "sync_was_on=1\n"; }},
    {"UnknownKey", [](std::string t) { return t + "owner=someone\n"; }},
    {"NotKeyValue", [](std::string t) { return t + "garbage\n"; }},
    {"RealTimeNotANumber", [](std::string t) { return Replaced(t, "real_utc_us=1", "real_utc_us=x1"); }},
    {"RealTimeBefore1970", [](std::string t) { return Replaced(t, "real_utc_us=1", "real_utc_us=-1"); }},
    {"RealTimeAfter2200", [](std::string t) { return Replaced(t, "real_utc_us=1", "real_utc_us=99999999"); }},
    {"NegativeBootTime", [](std::string t) { return Replaced(t, "boottime_ns=", "boottime_ns=-"); }},
    {"BadBootId", [](std::string t) { return Replaced(t, "0f3c8a52-", "0f3c8a52_"); }},
    {"UpperCaseBootId", [](std::string t) { return Replaced(t, "0f3c8a52", "0F3C8A52"); }},
    {"UnknownPhase", [](std::string t) { return Replaced(t, "phase=slipped", "phase=gone"); }},
    {"OffsetNotANumber", [](std::string t) { return Replaced(t, "offset_us=-", "offset_us=nan"); }},
    {"OffsetTooWide", [](std::string t) { return Replaced(t, "offset_us=-10666666000000", "offset_us=-7300000000000000"); }},
    {"FromOffsetTooWide", [](std::string t) { return Replaced(t, "from_offset_us=0", "from_offset_us=9999999999999999"); }},
    {"SyncNeitherOnNorOff", [](std::string t) { return Replaced(t, "sync_was_on=1", "sync_was_on=yes"); }},
    {"CarrierNotAProcess", [](std::string t) { return Replaced(t, "carrier=", "carrier=timedated"); }},
    {"LandingNotAnInstant", [](std::string t) { return Replaced(t, "landing_utc_us=none", "landing_utc_us=soon"); }},
    {"LandingAfter2200", [](std::string t) { return Replaced(t, "landing_utc_us=none", "landing_utc_us=99999999999999999"); }},
};
// clang-format on

}  // namespace velmora::test
