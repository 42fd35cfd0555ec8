// Relative times of posts and threads ("5 m", "2 d"), worked out on instants where that is sure and by
// calendar steps in local time elsewhere.
#include "model/KVRModelServices.h"

#include <QCalendar>
#include <QHash>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace kvrmodel {

const QCalendar &gregorianCalendar()
{
    static const QCalendar calendar(QCalendar::System::Gregorian);
    return calendar;
}

QString countText(qint64 value, const QString &suffix)
{
    return QString::number(value) + QLatin1Char(' ') + suffix;
}

namespace {

struct AgeParts {
    qint64 years = 0;
    qint64 days = 0;
    qint64 seconds = 0;
};

constexpr qint64 kDayMs = 86'400'000;
constexpr qint64 kJulianDayOf1970 = 2'440'588;

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The local zone's offset from UTC at the start of a UTC day, remembered per thread (a thread's posts span
// a few days, so a few look-ups serve thousands of posts; each look-up asks the C library, which answers
// one thread at a time). Forgotten when TZ changes.
int localOffsetAtStartOfDay(qint64 day)
{
    struct Cache {
        std::string zone;
        QHash<qint64, int> offsets;
    };
    thread_local Cache cache;
    const char *tz = std::getenv("TZ");
    const std::string_view zone = tz ? std::string_view(tz) : std::string_view();
    if (cache.zone != zone) {
        cache.zone = std::string(zone);
        cache.offsets.clear();
    }
    if (const auto it = cache.offsets.constFind(day); it != cache.offsets.constEnd())
        return *it;
    if (cache.offsets.size() > 4096)
        cache.offsets.clear();
    const int offset = QDateTime::fromMSecsSinceEpoch(day * kDayMs, Qt::LocalTime).offsetFromUtc();
    cache.offsets.insert(day, offset);
    return offset;
}

// The offset from UTC at `ms` when its whole UTC day and the next have one offset; nothing otherwise.
std::optional<int> steadyOffsetAt(qint64 ms)
{
    const qint64 day = floorDiv(ms, kDayMs);
    const int offset = localOffsetAtStartOfDay(day);
    if (localOffsetAtStartOfDay(day + 1) != offset)
        return std::nullopt;
    return offset;
}

// The age from `fromMs` to `toMs` (fromMs <= toMs) worked out on instants and cached offsets, with the
// same results as the calendar steps in local time below, where that is sure:
// - whole years when the anniversary in the last year lies more than two days from `to` (offsets differ
//   by less than that, so its place before or after `to` does not depend on them); the text shows only
//   the years then;
// - under a year, when the span and the day after it lie in one offset from UTC (no daylight-saving
//   change between): local calendar days are then whole days of instants.
// Otherwise nothing: the calendar steps handle changes of offset, 29 February and far-out dates.
std::optional<AgeParts> agePartsQuickly(qint64 fromMs, qint64 toMs)
{
    constexpr qint64 kLongestSpanDays = 62;
    constexpr qint64 kEarliest = -2'208'988'800'000; // 1900-01-01
    constexpr qint64 kLatest = 7'258'118'400'000;    // 2200-01-01
    if (fromMs < kEarliest || toMs > kLatest)
        return std::nullopt;
    const std::optional<int> fromOffset = steadyOffsetAt(fromMs);
    const std::optional<int> toOffset = steadyOffsetAt(toMs);
    if (!fromOffset || !toOffset)
        return std::nullopt;
    const qint64 fromWall = fromMs + qint64(*fromOffset) * 1000;
    const qint64 toWall = toMs + qint64(*toOffset) * 1000;
    const QDate fromDate = QDate::fromJulianDay(kJulianDayOf1970 + floorDiv(fromWall, kDayMs));
    const QDate toDate = QDate::fromJulianDay(kJulianDayOf1970 + floorDiv(toWall, kDayMs));
    const QCalendar &calendar = gregorianCalendar();

    AgeParts parts;
    parts.years = toDate.year(calendar) - fromDate.year(calendar);
    if (parts.years > 0) {
        if (fromDate.month(calendar) == 2 && fromDate.day(calendar) == 29)
            return std::nullopt;
        const QDate anniversary(int(fromDate.year(calendar) + parts.years), fromDate.month(calendar),
                                fromDate.day(calendar), calendar);
        const qint64 anniversaryWall = (anniversary.toJulianDay() - kJulianDayOf1970) * kDayMs
            + (fromWall - floorDiv(fromWall, kDayMs) * kDayMs);
        if (std::abs(anniversaryWall - toWall) <= 2 * kDayMs)
            return std::nullopt;
        if (anniversaryWall > toWall)
            --parts.years;
        if (parts.years > 0)
            return parts;
    }

    if (toMs - fromMs > kLongestSpanDays * kDayMs)
        return std::nullopt;
    // Offsets change at most a few times a year, never twice within a day: one per day tells whether
    // the span holds a change.
    const qint64 firstDay = floorDiv(fromMs, kDayMs);
    const qint64 lastDay = floorDiv(toMs, kDayMs) + 3;
    for (qint64 day = firstDay + 1; day <= lastDay; ++day)
        if (localOffsetAtStartOfDay(day) != *fromOffset)
            return std::nullopt;
    parts.days = fromDate.daysTo(toDate);
    if (parts.days > 0 && fromMs + parts.days * kDayMs > toMs)
        --parts.days;
    if (fromMs + (parts.days + 1) * kDayMs <= toMs)
        ++parts.days;
    if (parts.days < 0)
        return std::nullopt;
    parts.seconds = (toMs - (fromMs + parts.days * kDayMs)) / 1000;
    return parts;
}

} // namespace

QString relativeTime(const QDateTime &date, const QDateTime &now)
{
    if (!date.isValid() || !now.isValid())
        return QStringLiteral("?");
    const qint64 dateMs = date.toMSecsSinceEpoch();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const bool negative = dateMs > nowMs;
    const std::optional<AgeParts> parts = negative ? agePartsQuickly(nowMs, dateMs) : agePartsQuickly(dateMs, nowMs);
    if (!parts)
        return relativeTimeStepByStep(date, now);
    return ageText(negative, parts->years, parts->days, parts->seconds);
}

QString ageText(bool negative, qint64 years, qint64 days, qint64 seconds)
{
    const qint64 sign = negative ? -1 : 1;
    const struct {
        qint64 count;
        const char *unit;
    } parts[] = {
        {years, "y"}, {days, "d"}, {seconds / 3600, "h"}, {seconds / 60 % 60, "m"}, {seconds % 60, "s"},
    };
    for (const auto &part : parts) {
        if (part.count != 0)
            return countText(sign * part.count, QString::fromLatin1(part.unit));
    }
    return QStringLiteral("?");
}

QString relativeTimeStepByStep(const QDateTime &date, const QDateTime &now)
{
    // Calendar arithmetic in local time, as the reader's clock shows it: a year is a calendar year and a
    // day a calendar day, so daylight-saving changes do not shift the counts.
    //
    // A date out of range (the service's "time" can be any number) is invalid and has no age; each step
    // below stops at the first invalid date, since an invalid date compares below every valid one.
    if (!date.isValid() || !now.isValid())
        return QStringLiteral("?");
    QDateTime from = date.toLocalTime();
    QDateTime to = now.toLocalTime();
    if (!from.isValid() || !to.isValid())
        return QStringLiteral("?");
    const bool negative = from > to;
    if (negative)
        std::swap(from, to);

    const auto fits = [&to](const QDateTime &candidate) { return candidate.isValid() && candidate <= to; };
    const QCalendar &calendar = gregorianCalendar();
    int years = to.date().year(calendar) - from.date().year(calendar);
    // At most one step back: adding the difference in calendar years overshoots by less than a year.
    if (years > 0 && !fits(from.addYears(years)))
        --years;
    const QDateTime afterYears = from.addYears(years);
    if (!fits(afterYears))
        return QStringLiteral("?");

    qint64 days = afterYears.daysTo(to);
    // daysTo counts calendar days; a daylight-saving change can put the last one a few hours out.
    if (days > 0 && !fits(afterYears.addDays(days)))
        --days;
    if (fits(afterYears.addDays(days + 1)))
        ++days;
    const QDateTime afterDays = afterYears.addDays(days);
    if (days < 0 || !fits(afterDays))
        return QStringLiteral("?");
    return ageText(negative, years, days, afterDays.msecsTo(to) / 1000);
}

} // namespace kvrmodel
