#pragma once
// Reads WHEN, the destination typed after `velmora slip`, into an Aim: an
// ISO 8601 date and time (an instant, with Z, an offset, or in a time zone),
// an amount from the present (+90d, -1h30m), or the pad's ten-key form
// (MMDDYYYYhhmmss, stopping after any field). Whatever is not clearly one
// of them is refused with a one-line message for the user, without the
// program's name. It neither reads nor sets the clock.

#include "core/aim.h"
#include "core/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// zone: the IANA name given with --zone, which a date and time without an
// offset is read in; without it such a date and time is read in the system
// time zone (TZ, else /etc/localtime). A local time that daylight saving
// skips or repeats is refused: only an offset says which instant is meant.
// An instant the clock cannot be set to is refused here; the other forms
// depend on the present and are checked when the slip resolves them.
Expected<Aim> ParseWhen(std::string_view when, const std::optional<std::string>& zone);

}  // namespace velmora
