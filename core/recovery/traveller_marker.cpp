/*
 * Turns a traveller's marker into a fixed text and back, and tells whether the clock agrees with
 * what a marker claims. Parsing first cuts the text into one raw value per key, then converts and
 * range-checks the values in the same order, so the first problem met is the one reported. A
 * marker then goes to FitOfClaim together with a clock reading and a boot time. Nothing here keeps
 * state between calls or reads the clock itself.
 */
#include "core/recovery/traveller_marker.h"

#include "core/recovery/parse_number.h"

#include <cstdlib>

namespace velmora {

namespace {

constexpr std::string_view kMagic = "velmora-traveller 3";
// In this order, each once.
constexpr std::string_view kKeys[] = {"uid", "pid", "holder", "real_utc_us", "boottime_ns",
    "offset_us", "landing_offset_us", "landing_utc_us", "boot_id"};
// A landing offset or instant when no move is in flight.
constexpr std::string_view kNone = "none";

// A holder on one line of printable text.
std::string OneLine(std::string_view text)
{
    // Cutting and blanking leave a short, printable line unchanged, which the parser relies on to
    // recognise a holder in written form. A line break that becomes a space cannot start another
    // line of the marker. Bytes from 0x80 up are kept, so UTF-8 text passes.
    std::string line(text.substr(0, kMaxHolder));
    for (char& c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            c = ' ';
    }
    return line;
}

Expected<TravellerMarker> Refused(std::string problem)
{
    return Expected<TravellerMarker>::failure("the traveller's marker " + std::move(problem));
}

}  // namespace

std::string FormatTravellerMarker(const TravellerMarker& traveller)
{
    // The order must match kKeys, and the parser picks its values by index: a new key has to be
    // put in all three places.
    return std::string(kMagic) + "\n" + "uid=" + std::to_string(traveller.uid) + "\n"
        + "pid=" + std::to_string(traveller.pid) + "\n" + "holder=" + OneLine(traveller.holder)
        + "\n" + "real_utc_us=" + std::to_string(traveller.anchor.utc) + "\n"
        + "boottime_ns=" + std::to_string(traveller.anchor.bootNs) + "\n"
        + "offset_us=" + std::to_string(traveller.offsetUs) + "\n" + "landing_offset_us="
        + (traveller.landingOffsetUs ? std::to_string(*traveller.landingOffsetUs)
                                     : std::string(kNone))
        + "\n" + "landing_utc_us="
        + (traveller.landingUtc ? std::to_string(*traveller.landingUtc) : std::string(kNone)) + "\n"
        + "boot_id=" + traveller.bootId + "\n";
}

Expected<TravellerMarker> ParseTravellerMarker(std::string_view text)
{
    // The line break is part of the comparison, so a first line "velmora-traveller 30" is refused
    // too. A text shorter than that is simply compared whole.
    if (text.substr(0, kMagic.size() + 1) != std::string(kMagic) + "\n")
        return Refused("does not begin with \"" + std::string(kMagic) + "\"");
    text.remove_prefix(kMagic.size() + 1);
    // These views point into the caller's text; only the strings copied into the marker outlast
    // it.
    std::string_view values[std::size(kKeys)];
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        const std::size_t end = text.find('\n');
        // The last line needs its line break as well, so a marker cut off anywhere is refused.
        if (end == std::string_view::npos)
            return Refused("ends before " + std::string(kKeys[i]));
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.substr(0, kKeys[i].size() + 1) != std::string(kKeys[i]) + "=")
            return Refused("has no " + std::string(kKeys[i]) + " where it belongs");
        values[i] = line.substr(kKeys[i].size() + 1);
    }
    if (!text.empty())
        return Refused("goes on after boot_id");

    TravellerMarker traveller;
    if (!ParseNumber(values[0], traveller.uid))
        return Refused("has a uid that is no user id");
    if (!ParseNumber(values[1], traveller.pid) || traveller.pid <= 0)
        return Refused("has a pid that is no process id");
    if (values[2].size() > kMaxHolder || OneLine(values[2]) != values[2])
        return Refused("has a holder that is not one short line");
    traveller.holder = std::string(values[2]);
    if (!ParseNumber(values[3], traveller.anchor.utc) || !IsSettableUtc(traveller.anchor.utc))
        return Refused("has a real time outside the years the clock can take");
    if (!ParseNumber(values[4], traveller.anchor.bootNs) || traveller.anchor.bootNs < 0)
        return Refused("has a boot time that is not a whole number");
    if (!ParseNumber(values[5], traveller.offsetUs) || traveller.offsetUs < -kSettableLimit
        || traveller.offsetUs > kSettableLimit)
        return Refused("has an offset out of range");
    // "none" leaves the optional empty, which differs from 0: a landing offset of 0 is a move that
    // ends at the real time.
    if (values[6] != kNone) {
        std::int64_t landing = 0;
        if (!ParseNumber(values[6], landing) || landing < -kSettableLimit
            || landing > kSettableLimit)
            return Refused("has a landing offset out of range");
        traveller.landingOffsetUs = landing;
    }
    if (values[7] != kNone) {
        UtcMicros landing = 0;
        if (!ParseNumber(values[7], landing) || !IsSettableUtc(landing))
            return Refused("has a landing instant outside the years the clock can take");
        traveller.landingUtc = landing;
    }
    if (values[8].empty() || values[8].find(' ') != std::string_view::npos)
        return Refused("has no boot id");
    traveller.bootId = std::string(values[8]);
    return traveller;
}

ClaimFit FitOfClaim(const TravellerMarker& traveller, UtcMicros clockNow, std::int64_t bootNowNs)
{
    // With an offset of 86'400'000'000 (one day), a clock 86'398'000'000 ahead of this real time
    // is 2 s off the claim and fits; one that is 4 s off does not.
    const UtcMicros real = traveller.anchor.at(bootNowNs);
    const auto shows = [&](std::int64_t offsetUs) {
        return std::llabs(clockNow - (real + offsetUs)) <= kClaimToleranceUs;
    };
    // The landings are tried before the offset in force, so a clock that fits both counts as
    // Slipped, not Reserved. A landing offset of 0 is passed over: a clock at the real time shows
    // no slip.
    if (traveller.landingOffsetUs && *traveller.landingOffsetUs != 0
        && shows(*traveller.landingOffsetUs))
        return ClaimFit::Slipped;
    if (traveller.landingUtc
        && ShowsLandingAt(
            *traveller.landingUtc, traveller.anchor.bootNs, clockNow, bootNowNs, kClaimToleranceUs))
        return ClaimFit::Slipped;
    if (!shows(traveller.offsetUs))
        return ClaimFit::No;
    return traveller.offsetUs == 0 ? ClaimFit::Reserved : ClaimFit::Slipped;
}

}  // namespace velmora
