/*
 * Turns the WHEN argument into an Aim, or into a failure whose message says what to write instead.
 * ParseWhen picks one of three forms by a quick look at the text and hands it to that form's
 * parser, which makes the close checks. A date and time is resolved here to one instant, through
 * its own offset or a time zone. An amount and the ten-key digits are not: their Aim carries a
 * signed span or the fields as typed. Nothing but the compiled patterns is kept between calls.
 */
#include "cli/when.h"

#include "core/ten_key_entry.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace velmora {

namespace {

constexpr qint64 kSecondsPerDay = 86'400;
constexpr int kLargestOffset = 14 * 3600;  // the furthest any zone has been from UTC

// [0-9] rather than \d, which would take any Unicode digit too.
// 2038-01-19T03:14:07.250+02:00: date, hour, minute, second, fraction, zone.
const QRegularExpression& DateTimePattern()
{
    // ParseDateTime reads the groups by number, 1 to 6, so a group added or moved here changes
    // what it gets. The fraction sits inside the optional seconds and cannot appear without them.
    // A part that is left out gives an empty capture.
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{4}-[0-9]{2}-[0-9]{2})T([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.([0-9]+))?)?"
        "(Z|[+-][0-9]{2}(?::?[0-9]{2})?)?$"));
    return pattern;
}

QString Quoted(std::string_view when)
{
    // A string_view need not end in a null, so the size is passed along with the data.
    return QLatin1Char('\'') + QString::fromUtf8(when.data(), static_cast<qsizetype>(when.size()))
        + QLatin1Char('\'');
}

// The type defaults to Aim, which most callers return; a step that yields seconds has to name
// qint64 itself.
template <class T = Aim> Expected<T> Refuse(const QString& message)
{
    return Expected<T>::failure(message.toStdString());
}

QString Invalid(std::string_view when, const QString& why)
{
    return QStringLiteral("invalid WHEN %1: %2").arg(Quoted(when), why);
}

bool IsDigit(char c)
{
    // A plain range test takes ASCII digits only, does not depend on the locale, and accepts
    // negative char values, which the C library's isdigit does not.
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text)
{
    // An empty text does not count as digits, so an empty WHEN falls through to ParseWhen's last
    // message and not to the ten-key form.
    if (text.empty())
        return false;
    for (char c : text)
        if (!IsDigit(c))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// A date and time.

QDateTime UtcAt(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

int OffsetAt(const QTimeZone& zone, qint64 seconds)
{
    return zone.offsetFromUtc(UtcAt(seconds));
}

QString OffsetText(int seconds)
{
    // The sign is taken from the whole offset before dividing, since half an hour west has zero
    // hours and would lose it. For -12600 the minutes are 210, which gives "-03:30".
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(sign)
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// A wall-clock reading (seconds counted as if local time were UTC) as the
// time of day a clock on the wall shows.
QString WallTimeText(qint64 wall)
{
    const QTime time = UtcAt(wall).time();
    return time.toString(time.second() == 0 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
}

// What a zone makes of a wall-clock reading: one instant, or a reading that
// a change of offset skips or repeats.
struct LocalReadingInZone {
    enum class Kind { Once, Skipped, Repeated };
    Kind kind = Kind::Once;
    qint64 instant = 0;  // Once
    qint64 change = 0;  // Skipped, Repeated: the instant the offset changes
    int before = 0;  // the offsets before and after that change
    int after = 0;
};

// Looks at each change of offset within a day of the reading, and reports the reading as skipped
// or repeated if it falls in the stretch that change disturbs. Otherwise it searches for the
// offset that belongs to the reading. The wall value is not an instant until an offset has been
// taken off it.
LocalReadingInZone ReadInZone(const QTimeZone& zone, qint64 wall)
{
    // Every offset a zone has ever had lies within a day of UTC, so the
    // changes that matter to this reading lie within a day of it too.
    const QDateTime from = UtcAt(wall - kSecondsPerDay);
    const QDateTime to = UtcAt(wall + kSecondsPerDay);
    // The list starts with the offset in force a day earlier, so it has a candidate even if the
    // zone has no change in these two days.
    std::vector<int> offsets{OffsetAt(zone, wall - kSecondsPerDay)};
    for (const QTimeZone::OffsetData& change : zone.transitions(from, to)) {
        const qint64 at = change.atUtc.toSecsSinceEpoch();
        // The transition's own offset is the one that holds from the change on, so the earlier one
        // is looked up a second before it.
        const int before = OffsetAt(zone, at - 1);
        const int after = change.offsetFromUtc;
        offsets.push_back(after);
        LocalReadingInZone reading;
        reading.change = at;
        reading.before = before;
        reading.after = after;
        // Going forward, the wall jumps from at + before to at + after. With offsets 3600 and 7200
        // and a change at 01:00 UTC, 02:00 up to but not including 03:00 is skipped: 02:30 is
        // refused, 03:00 is an ordinary reading.
        if (after > before && wall >= at + before && wall < at + after) {
            reading.kind = LocalReadingInZone::Kind::Skipped;
            return reading;
        }
        // Going back, the bounds swap. With offsets 7200 and 3600 and a change at 01:00 UTC,
        // readings from 02:00 up to but not including 03:00 are shown twice.
        if (after < before && wall >= at + after && wall < at + before) {
            reading.kind = LocalReadingInZone::Kind::Repeated;
            return reading;
        }
    }
    LocalReadingInZone reading;
    // A first guess that looks the offset up as if the reading were UTC, kept only if no candidate
    // below fits. Near a change it can be wrong: with 3600 becoming 7200 at 01:00 UTC, a reading
    // of 01:30 would be given 7200.
    reading.instant = wall - OffsetAt(zone, wall);
    for (int offset : offsets) {
        // An offset is right when it is the one in force at the instant it leads to. For that
        // 01:30, taking off 3600 gives 00:30 UTC, where 3600 still holds, so it is accepted.
        if (OffsetAt(zone, wall - offset) == offset) {
            reading.instant = wall - offset;
            break;
        }
    }
    return reading;
}

// The zone a date and time without an offset is read in, or why there is none.
struct ZoneChoice {
    // Usable only while error is empty; the name is filled in either way, for the messages.
    QTimeZone zone;
    QString name;
    QString error;
};

bool LooksLikeZoneName(const QString& name)
{
    // A name starts with a letter and has no dots or empty parts, so a path such as /etc/localtime
    // or ../UTC is refused before QTimeZone is asked.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z][A-Za-z0-9_+-]*(/[A-Za-z0-9_+-]+)*$"));
    // posix/ and right/ are copies of the database beside the names, the
    // latter counting leap seconds, which the clock does not.
    return pattern.match(name).hasMatch() && !name.startsWith(QLatin1String("posix/"))
        && !name.startsWith(QLatin1String("right/"));
}

ZoneChoice ChooseZone(const std::optional<std::string>& zoneName)
{
    ZoneChoice choice;
    if (zoneName) {
        choice.name = QString::fromStdString(*zoneName);
        // A name of the wrong shape leaves the zone default-constructed, which is invalid, so it
        // gets the same error as a well-formed name that is not known.
        if (LooksLikeZoneName(choice.name))
            choice.zone = QTimeZone(choice.name.toUtf8());
        if (!choice.zone.isValid())
            choice.error = QStringLiteral("--zone: unknown time zone '%1'").arg(choice.name);
        return choice;
    }
    choice.zone = QTimeZone::systemTimeZone();
    choice.name = QString::fromUtf8(choice.zone.id());
    if (!choice.zone.isValid()) {
        // If TZ is set it is quoted in the message, since it may be what named the unknown zone.
        const QString tz = qEnvironmentVariable("TZ");
        choice.error = QStringLiteral("the system time zone%1 is unknown: give an offset or --zone")
                           .arg(tz.isEmpty() ? QString() : QStringLiteral(" (TZ=%1)").arg(tz));
    }
    return choice;
}

QString SkippedText(std::string_view when, const QString& zone, const LocalReadingInZone& reading)
{
    // The change plus the old offset is where the gap starts on the wall, and plus the new one
    // where it ends. A change at 01:00 UTC from 3600 to 7200 reads "from 02:00 to 03:00" and
    // offers +01:00 or +02:00.
    return QStringLiteral("WHEN %1 does not exist in %2 (the clocks go forward from %3 to "
                          "%4): add an offset, %5 or %6")
        .arg(Quoted(when), zone, WallTimeText(reading.change + reading.before),
            WallTimeText(reading.change + reading.after), OffsetText(reading.before),
            OffsetText(reading.after));
}

QString RepeatedText(std::string_view when, const QString& zone, const LocalReadingInZone& reading)
{
    // The offset before the change gives the first of the two instants because it is the larger:
    // 02:30 at +02:00 is 00:30 UTC, and at +01:00 it is 01:30 UTC.
    return QStringLiteral("WHEN %1 occurs twice in %2 (the clocks go back from %3 to %4): "
                          "add the offset you mean, %5 (the first) or %6 (the second)")
        .arg(Quoted(when), zone, WallTimeText(reading.change + reading.before),
            WallTimeText(reading.change + reading.after), OffsetText(reading.before),
            OffsetText(reading.after));
}

// "Z", "+02:00", "+0200" or "+02" in seconds east of UTC; empty when out of range.
std::optional<int> OffsetOf(const QString& text)
{
    if (text == QLatin1String("Z"))
        return 0;
    // Dropping the sign and the colon leaves two or four digits, so one reading serves "+02:00",
    // "+0200" and "+02".
    const QString digits = QString(text.mid(1)).remove(QLatin1Char(':'));
    const int hours = digits.left(2).toInt();
    const int minutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
    // For "-03:30" this is (3 * 60 + 30) * 60 = 12600, and the sign is put back on return.
    const int offset = (hours * 60 + minutes) * 60;
    // The limit is tested on the size alone, so it holds both ways: 14:00 is 50400 and passes,
    // 14:01 is 50460 and does not. Minutes need their own test, or 05:75 would pass as 06:15.
    if (minutes > 59 || offset > kLargestOffset)
        return std::nullopt;
    return text.startsWith(QLatin1Char('-')) ? -offset : offset;
}

// Up to six digits after the second's point, in microseconds.
std::optional<std::int64_t> MicrosOf(const QString& fraction)
{
    if (fraction.size() > 6)
        return std::nullopt;
    // The zeros go on the right because the digits are a fraction: "25" becomes 250000, and "07"
    // becomes 070000, which is 70000. No fraction at all becomes 000000, so zero.
    return QString(fraction).leftJustified(6, QLatin1Char('0')).toLongLong();
}

// What a text that is not a date and time of the accepted shape was probably meant as.
Expected<Aim> RefuseMalformed(std::string_view when, const QString& text)
{
    static const QRegularExpression dateOnly(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    // The length is tested first, since at() must not be called past the end. The T is suggested
    // only if the text with it would match the whole pattern, so the advice does not lead to
    // another refusal of the shape.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) {
        const QString withT = QString(text).replace(10, 1, QLatin1Char('T'));
        if (DateTimePattern().match(withT).hasMatch())
            return Refuse(Invalid(
                when, QStringLiteral("write a T between the date and the time (%1)").arg(withT)));
    }
    if (dateOnly.match(text).hasMatch())
        return Refuse(Invalid(when, QStringLiteral("give a time of day too (%1T00:00)").arg(text)));
    return Refuse(Invalid(when,
        QStringLiteral("a date and time is written as 2038-01-19T03:14:07, with Z or an "
                       "offset such as +02:00 if it is not local time")));
}

// The instant of a wall-clock reading: by its own offset, else in the zone
// --zone names, else in the system's.
Expected<qint64> InstantOfWall(std::string_view when, qint64 wall, const QString& offsetText,
    const std::optional<std::string>& zoneName)
{
    // An offset and --zone together are refused even if they agree, so neither has to win
    // silently.
    if (!offsetText.isEmpty()) {
        if (zoneName)
            return Refuse<qint64>(
                QStringLiteral("WHEN %1 has its own offset: leave out --zone or the offset")
                    .arg(Quoted(when)));
        const std::optional<int> offset = OffsetOf(offsetText);
        if (!offset)
            return Refuse<qint64>(Invalid(when,
                QStringLiteral("%1 is no offset from UTC (-14:00 to +14:00)").arg(offsetText)));
        // An offset east of UTC is taken off: 03:14:07+02:00 is 01:14:07 UTC.
        return wall - *offset;
    }
    const ZoneChoice zone = ChooseZone(zoneName);
    if (!zone.error.isEmpty())
        return Refuse<qint64>(zone.error);
    const LocalReadingInZone reading = ReadInZone(zone.zone, wall);
    // Only a reading that stands for one instant goes on. For the other two the choice is left to
    // the user, and the message holds both offsets to choose from.
    switch (reading.kind) {
    case LocalReadingInZone::Kind::Skipped:
        return Refuse<qint64>(SkippedText(when, zone.name, reading));
    case LocalReadingInZone::Kind::Repeated:
        return Refuse<qint64>(RepeatedText(when, zone.name, reading));
    case LocalReadingInZone::Kind::Once:
        break;
    }
    return reading.instant;
}

Expected<Aim> ParseDateTime(std::string_view when, const std::optional<std::string>& zoneName)
{
    const QString text = QString::fromUtf8(when.data(), static_cast<qsizetype>(when.size()));
    const QRegularExpressionMatch match = DateTimePattern().match(text);
    if (!match.hasMatch())
        return RefuseMalformed(when, text);

    // The pattern counts digits only, so a day that is not in the calendar, such as 2038-02-30, is
    // caught here.
    const QDate date = QDate::fromString(match.captured(1), Qt::ISODate);
    if (!date.isValid())
        return Refuse(Invalid(when, QStringLiteral("there is no day %1").arg(match.captured(1))));
    const int hour = match.captured(2).toInt();
    const int minute = match.captured(3).toInt();
    // Seconds left out give an empty capture, which toInt() turns into 0, so 03:14 means 03:14:00.
    const int second = match.captured(4).toInt();
    // The message cuts the time out of the text: it starts at 11, after ten characters of date and
    // the T, and is 8 long with seconds or 5 without.
    if (!QTime::isValid(hour, minute, second))
        return Refuse(Invalid(when,
            QStringLiteral("no time of day is %1 (00:00:00 to 23:59:59)")
                .arg(text.mid(11, match.capturedLength(4) > 0 ? 8 : 5))));
    const std::optional<std::int64_t> micros = MicrosOf(match.captured(5));
    if (!micros)
        return Refuse(Invalid(when,
            QStringLiteral("give at most six digits after the second's point (microseconds)")));

    // UTC is used only to count the seconds of the reading, because it has no changes that could
    // shift it. The real offset comes off in the next step.
    const qint64 wall
        = QDateTime(date, QTime(hour, minute, second), QTimeZone::utc()).toSecsSinceEpoch();
    const Expected<qint64> instant = InstantOfWall(when, wall, match.captured(6), zoneName);
    if (!instant.ok())
        return Expected<Aim>::failure(instant.message());
    // The fraction can be added last because offsets are whole seconds and leave it alone.
    // Four-digit years keep the product well within 64 bits.
    const UtcMicros destination = instant.value() * kMicrosPerSecond + *micros;
    if (!IsSettableUtc(destination))
        return Refuse(QStringLiteral("WHEN %1 is out of the clock's reach: it can be set after "
                                     "1970-01-01T00:00:00Z and before 2200-01-01T00:00:00Z")
                          .arg(Quoted(when)));
    return Aim::ofInstant(destination);
}

// ---------------------------------------------------------------------------
// An amount from the present.

struct AmountUnit {
    std::string_view name;
    std::int64_t micros;
};

// Largest first: the order the units must be given in.
constexpr std::array<AmountUnit, 6> kAmountUnits{{
    {"w", 7 * 86'400 * kMicrosPerSecond},
    {"d", 86'400 * kMicrosPerSecond},
    {"h", 3'600 * kMicrosPerSecond},
    {"m", 60 * kMicrosPerSecond},
    {"s", kMicrosPerSecond},
    {"ms", 1'000},
}};

// Written out by hand for the messages, so it has to follow kAmountUnits in both names and order.
constexpr const char* kUnitList = "w d h m s ms";

bool LooksLikeUnsignedAmount(std::string_view when)
{
    // Digits followed directly by a small letter, as in 90d, look like an amount without its sign.
    // A date has a '-' after its digits and is not caught.
    std::size_t i = 0;
    while (i < when.size() && IsDigit(when[i]))
        ++i;
    return i > 0 && i < when.size() && when[i] >= 'a' && when[i] <= 'z';
}

// Relies on ParseWhen having seen a sign and a digit at the front. Each round reads a number and
// its unit and adds them up: +1h30m is 3,600,000,000 plus 1,800,000,000, so 5,400,000,000
// microseconds.
Expected<Aim> ParseAmount(std::string_view when)
{
    const bool backwards = when.front() == '-';
    std::int64_t total = 0;
    std::size_t nextUnit = 0;  // the largest unit still allowed
    std::size_t i = 1;
    // An overflow is only noted and reading goes on, so a mistake in the units further along is
    // reported before the distance.
    bool tooFar = false;
    while (i < when.size()) {
        std::int64_t count = 0;
        const std::size_t digitsStart = i;
        // Once tooFar is set the sums are skipped, but the loop still steps over the remaining
        // digits so that the unit after them is found.
        for (; i < when.size() && IsDigit(when[i]); ++i)
            tooFar = tooFar || __builtin_mul_overflow(count, 10, &count)
                || __builtin_add_overflow(count, when[i] - '0', &count);
        if (i == digitsStart)
            return Refuse(Invalid(when,
                QStringLiteral("give a number before each unit, such as +1h30m (units: %1)")
                    .arg(QLatin1String(kUnitList))));
        const std::size_t unitStart = i;
        // The unit runs up to the next digit, so "ms" is compared whole and not taken for "m", and
        // +1h-30m is refused for the unit 'h-'.
        while (i < when.size() && !IsDigit(when[i]))
            ++i;
        const std::string_view unitName = when.substr(unitStart, i - unitStart);
        std::size_t unit = 0;
        while (unit < kAmountUnits.size() && kAmountUnits[unit].name != unitName)
            ++unit;
        if (unitName.empty())
            return Refuse(Invalid(when,
                QStringLiteral("give a unit after each number, such as +90d (units: %1)")
                    .arg(QLatin1String(kUnitList))));
        if (unit == kAmountUnits.size())
            return Refuse(Invalid(when,
                QStringLiteral("'%1' is not a unit (%2)")
                    .arg(
                        QString::fromUtf8(unitName.data(), static_cast<qsizetype>(unitName.size())),
                        QLatin1String(kUnitList))));
        if (unit < nextUnit)
            return Refuse(Invalid(when,
                QStringLiteral("give each unit once, largest first (%1)")
                    .arg(QLatin1String(kUnitList))));
        // The next unit must come later in the table. After h, at index 2, this is 3, so another h
        // or a d is refused, while m, s or ms may follow and units in between may be left out.
        nextUnit = unit + 1;
        std::int64_t part = 0;
        tooFar = tooFar || __builtin_mul_overflow(count, kAmountUnits[unit].micros, &part)
            || __builtin_add_overflow(total, part, &total);
    }
    // From anywhere the clock can be, nothing this far away is within its reach.
    if (tooFar || total >= kSettableLimit)
        return Refuse(QStringLiteral("WHEN %1 goes further than the clock reaches (1970 to 2199)")
                          .arg(Quoted(when)));
    // The total is not negative and is below the limit by now, so changing its sign cannot
    // overflow.
    return Aim::ofAmount(backwards ? -total : total);
}

// ---------------------------------------------------------------------------
// The pad's ten-key form.

const char* FieldName(std::int16_t DateFields::*field)
{
    // Pointers to members cannot be the cases of a switch, hence the chain; whatever is not
    // matched is called the second.
    if (field == &DateFields::Month)
        return "month";
    if (field == &DateFields::Day)
        return "day";
    if (field == &DateFields::Year)
        return "year";
    if (field == &DateFields::Hour)
        return "hour";
    if (field == &DateFields::Minute)
        return "minute";
    return "second";
}

QString Padded(int value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
}

// Walks the table of fields and takes as many digits for each as the table says, with ParseWhen
// having made sure there is nothing but digits. Fields not reached keep what NoTime gave them, so
// 0119 sets only the month and the day.
Expected<Aim> ParseTenKey(std::string_view when)
{
    DateFields fields = NoTime;
    std::size_t at = 0;
    for (const KeyedField& keyed : kKeyedFields) {
        if (at == when.size())
            break;
        const auto digits = static_cast<std::size_t>(keyed.digits);
        // Stopping between fields is fine, but not inside one: 011 leaves a single digit for the
        // two-digit day.
        if (when.size() - at < digits)
            return Refuse(Invalid(when,
                QStringLiteral(
                    "the ten-key form MMDDYYYYhhmmss stops after a whole field: 2, 4, 8, "
                    "10, 12 or 14 digits")));
        int value = 0;
        for (std::size_t i = 0; i < digits; ++i)
            value = value * 10 + (when[at + i] - '0');
        // The test comes before the value is stored, and the message pads the value and both
        // bounds to the field's width, so they look the way they are typed.
        if (!keyed.accepts(static_cast<std::int16_t>(value)))
            return Refuse(Invalid(when,
                QStringLiteral("the %1 is %2, not %3-%4")
                    .arg(QLatin1String(FieldName(keyed.field)), Padded(value, keyed.digits),
                        Padded(keyed.low, keyed.digits), Padded(keyed.high, keyed.digits))));
        fields.*keyed.field = static_cast<std::int16_t>(value);
        at += digits;
    }
    // Digits still left after the last field mean the text is too long.
    if (at != when.size())
        return Refuse(Invalid(when, QStringLiteral("the ten-key form has at most 14 digits")));
    return Aim::ofFields(fields, /*strict=*/true);
}

}  // namespace

Expected<Aim> ParseWhen(std::string_view when, const std::optional<std::string>& zone)
{
    // A digit must follow the sign, so a lone "+" or "-d" gets the general message at the end and
    // not one about units.
    const bool signedAmount
        = when.size() >= 2 && (when.front() == '+' || when.front() == '-') && IsDigit(when[1]);
    if (signedAmount || AllDigits(when)) {
        // An amount and the ten-key form make no use of a zone, so --zone is refused here and not
        // dropped without a word.
        if (zone)
            return Refuse(
                QStringLiteral("--zone goes with a date and time only; %1")
                    .arg(signedAmount ? QStringLiteral("an amount counts from the present")
                                      : QStringLiteral("the ten-key form is read in the "
                                                       "system time zone")));
        return signedAmount ? ParseAmount(when) : ParseTenKey(when);
    }
    if (LooksLikeUnsignedAmount(when))
        return Refuse(Invalid(when,
            QStringLiteral("an amount needs a sign: +%1 or -%1")
                .arg(QString::fromUtf8(when.data(), static_cast<qsizetype>(when.size())))));
    // Four digits and a '-' are enough to count as a date, so a misspelled one gets the date
    // parser's closer advice and not the general message below.
    if (when.size() >= 5 && AllDigits(when.substr(0, 4)) && when[4] == '-')
        return ParseDateTime(when, zone);
    return Refuse(Invalid(when,
        QStringLiteral("give a date and time (2038-01-19T03:14:07Z), an amount (+90d) or the "
                       "ten-key form (MMDDYYYYhhmmss)")));
}

}  // namespace velmora
