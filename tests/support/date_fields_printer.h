#pragma once
// A six-field record prints as "year-month-day hour:minute:second" in
// GoogleTest's messages, so that a failed comparison says which field is
// off. GoogleTest finds it beside DateFields.

#include "core/date_fields.h"

#include <ostream>

namespace velmora {

inline void PrintTo(const DateFields& f, std::ostream* os)
{
    *os << f.Year << '-' << f.Month << '-' << f.Day << ' ' << f.Hour << ':' << f.Minute << ':'
        << f.Second;
}

}  // namespace velmora
