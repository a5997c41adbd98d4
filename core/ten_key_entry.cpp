#include "core/ten_key_entry.h"

#include "core/errand_texts.h"

#include <array>
#include <limits>

namespace velmora {

namespace {

constexpr std::int16_t kDestRow = 1;

// What one step does with its digit d to the field it works on.
enum class StepKind {
    Open,  // field = d x place; drawn, not tested
    Continue,  // field += d x place; drawn, not tested
    Close,  // field += d, then tested; drawn only when accepted
    CloseYear,  // the three digits so far tested first, then field += d
};

struct Step {
    const KeyedField* keyed;  // the field the digit goes to, and what it accepts
    StepKind kind;
    std::int16_t place;
    std::int16_t pos;  // x of the digit's cell on the DESTINATION row
};

constexpr const KeyedField* kMonth = &kKeyedFields[0];
constexpr const KeyedField* kDay = &kKeyedFields[1];
constexpr const KeyedField* kYear = &kKeyedFields[2];
constexpr const KeyedField* kHour = &kKeyedFields[3];
constexpr const KeyedField* kMinute = &kKeyedFields[4];
constexpr const KeyedField* kSecond = &kKeyedFields[5];

// One row per click of a complete entry; KeyStep is the row's index. The
// month is drawn as one glyph when complete, so its digits have no cell.
// clang-format off
constexpr std::array<Step, TenKeyEntry::kDigits> kSteps{{
    {kMonth, StepKind::Open, 10, RowPos::Month},
    {kMonth, StepKind::Close, 1, RowPos::Month},
    {kDay, StepKind::Open, 10, RowPos::Day},
    {kDay, StepKind::Close, 1, RowPos::Digit(RowPos::Day, 1)},
    {kYear, StepKind::Open, 1000, RowPos::Year},
    {kYear, StepKind::Continue, 100, RowPos::Digit(RowPos::Year, 1)},
    {kYear, StepKind::Continue, 10, RowPos::Digit(RowPos::Year, 2)},
    {kYear, StepKind::CloseYear, 1, RowPos::Digit(RowPos::Year, 3)},
    {kHour, StepKind::Open, 10, RowPos::Hour},
    {kHour, StepKind::Close, 1, RowPos::Digit(RowPos::Hour, 1)},
    {kMinute, StepKind::Open, 10, RowPos::Minute},
    {kMinute, StepKind::Close, 1, RowPos::Digit(RowPos::Minute, 1)},
    {kSecond, StepKind::Open, 10, RowPos::Second},
    {kSecond, StepKind::Close, 1, RowPos::Digit(RowPos::Second, 1)},
}};
// clang-format on

// The steps key the fields in their order, each with as many digits as it has.
constexpr bool StepsFollowTheFields()
{
    std::size_t step = 0;
    for (const KeyedField& f : kKeyedFields)
        for (int d = 0; d < f.digits; ++d, ++step)
            if (step >= kSteps.size() || kSteps[step].keyed != &f)
                return false;
    return step == kSteps.size();
}
static_assert(StepsFollowTheFields(), "one step per digit of each keyed field, in order");

constexpr std::int16_t kMonthOpen = 0;
constexpr std::int16_t kMonthClose = 1;

bool inRange(std::int16_t value, const Step& step)
{
    return step.keyed->accepts(value);
}

std::int16_t plus(std::int16_t field, int amount)
{
    return static_cast<std::int16_t>(field + amount);
}

}  // namespace

TenKeyEntry::TenKeyEntry(LedRows& rows, SoundCues& cues, WindowControls& controls)
    : rows_(rows)
    , cues_(cues)
    , controls_(controls)
{
}

void TenKeyEntry::Click(std::int16_t d)
{
    if (d < 0 || d > 9)
        return;
    // While the system is asked to set the clock, a digit is refused aloud
    // and on the status line rather than dropped unseen: the entry the user
    // goes on keying is exactly what the row shows.
    if (controls_.waiting()) {
        controls_.setStatus(texts::kKeysWait);
        cues_.play(Cue::EntryError);
        return;
    }
    if (keyStep_ >= kDigits) {
        // Clicks past the last digit only count, and the count stops at its
        // largest value instead of wrapping round into the step table.
        if (keyStep_ < std::numeric_limits<std::int16_t>::max())
            ++keyStep_;
        return;
    }

    const Step& step = kSteps[static_cast<std::size_t>(keyStep_)];
    std::int16_t& field = destTime_.*step.keyed->field;
    switch (step.kind) {
    case StepKind::Open:
        field = static_cast<std::int16_t>(d * step.place);
        break;
    case StepKind::Continue:
        field = plus(field, d * step.place);
        break;
    case StepKind::Close:
        field = plus(field, d);
        if (!inRange(field, step)) {
            ClearDest(true);
            return;
        }
        break;
    case StepKind::CloseYear:
        if (!inRange(field, step)) {
            ClearDest(true);
            return;
        }
        field = plus(field, d);
        break;
    }

    showStep(d);
    if (step.kind == StepKind::Close || step.kind == StepKind::CloseYear)
        cues_.play(Cue::FieldAccepted);
    ++keyStep_;
}

// Draws the digit of the current step and makes available what it opens:
// C with the first digit, Start and File > Time Slip with a valid month.
void TenKeyEntry::showStep(std::int16_t d)
{
    switch (keyStep_) {
    case kMonthOpen:
        controls_.setEnabled(Control::cmdCancel, true);
        return;
    case kMonthClose:
        rows_.DispMonth_(kDestRow, RowPos::Month, destTime_.Month);
        controls_.setEnabled(Control::cmdStart, true);
        controls_.setEnabled(Control::mnuF_TimeSlip, true);
        return;
    default:
        rows_.Disp1Digit(kDestRow, kSteps[static_cast<std::size_t>(keyStep_)].pos, d);
        return;
    }
}

void TenKeyEntry::ClearDest(bool ErrSnd)
{
    destTime_ = NoTime;
    keyStep_ = 0;
    controls_.setEnabled(Control::cmdCancel, false);
    controls_.setEnabled(Control::cmdStart, false);
    controls_.setEnabled(Control::mnuF_TimeSlip, false);
    rows_.Clear(kDestRow);
    rows_.DispColon(kDestRow, true);
    rows_.DispHyphen(kDestRow);
    if (ErrSnd)
        cues_.play(Cue::EntryError);
}

DateFields TenKeyEntry::ShownDestTime() const
{
    DateFields shown = destTime_;
    if (keyStep_ == 1)
        shown.Month = NoTime.Month;
    return shown;
}

}  // namespace velmora
