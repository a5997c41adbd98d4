#pragma once
// The three LED rows in words, as a screen reader should say them: a time
// in full ("Saturday 26 October 1985, 01:21:00"), the destination as far as
// it is keyed ("October, 26, 19…"), "blank" for a dark row; and which rows
// a listener should hear of after a tick or a click. The destination is
// news at every key; the present and the real time only when their minute
// changes (a slip, Back, or once a minute while they run), never every
// second, which would drown everything else in speech. It formats and
// decides from what the rows show; it sends and draws nothing.

#include "core/date_fields.h"
#include "core/display_refresh.h"
#include "core/ten_key_entry.h"
#include "core/time_line.h"
#include "display/led_rows.h"

#include <array>
#include <string>

namespace velmora {

inline constexpr const char* kBlankRowWords = "blank";

// A whole record: "Saturday 26 October 1985, 01:21:00". The weekday is left
// out of a day the month does not have; every field unset reads "".
std::string SpokenTime(const DateFields& shown);

// The destination after `keyStep` digits, month first as keyed, a field
// not yet complete ending in "…": "October, 26, 19…"; "" before the first.
std::string SpokenEntry(const DateFields& keyed, int keyStep);

class SpokenRows {
public:
    using Rows = std::array<bool, LedRows::kRowCount>;

    // All three must outlive this object.
    SpokenRows(const DisplayRefresh& refresh, const TenKeyEntry& entry, const TimeLine& line);

    // What row `ledNo` shows, in words.
    std::string Words(int ledNo) const;

    // The rows whose words a listener should hear of now, each once. The
    // present and the real time are drawn by the ticks, so they are judged
    // only after a tick; the destination after every click as well.
    Rows Changed(bool afterTick);

private:
    // A shown time to the minute: what has to change before it is news.
    static DateFields ToTheMinute(DateFields shown);

    const DisplayRefresh& refresh_;
    const TenKeyEntry& entry_;
    const TimeLine& line_;
    DateFields heardPresent_ = NoTime;
    DateFields heardReal_ = NoTime;
    bool heardSlipped_ = false;
    DateFields heardDest_ = NoTime;
    int heardKeyStep_ = 0;
    bool heardDestSlipped_ = false;
};

}  // namespace velmora
