#pragma once

#include <QCalendar>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// What the model objects are made with: capcodes, relative times, titles, sizes and the service's media
// and flag addresses. The shared helpers of the screens answer with these too. All of them are safe to
// call from the thread data pipeline's background thread.
namespace kvrmodel {

// "mod" 1, "admin" 2, "developer" 3, "admin_highlight" 4; anything else 0.
int capcodeValue(const QString &capCode);

// The one Gregorian calendar of the process.
const QCalendar &gregorianCalendar();
// "<value> <suffix>".
QString countText(qint64 value, const QString &suffix);
// The age of `date` as seen at `reference`: the largest non-zero of years, days, hours, minutes and
// seconds ("1 y", "23 h"), "?" under one second or for an invalid date, negative when `date` is later.
QString relativeTime(const QDateTime &date, const QDateTime &reference);
// The same by calendar steps in local time, for every pair of dates.
QString relativeTimeStepByStep(const QDateTime &date, const QDateTime &reference);
// "<count> <unit>" of the largest non-zero part of an age, "?" for none.
QString ageText(bool negative, qint64 years, qint64 days, qint64 seconds);

// The title markup of a thread: "" when either value is JSON null, else the subject when present and not
// empty, else the comment, else "". An invalid QVariant (or a null text) is absent.
QString titleHTML(const QVariant &subject, const QVariant &comment);
QString titleHTML(const QString &subject, const QString &comment);
// "%4.2f <unit>" over bytes, KB, MB, GB and TB, stepping by 1024 while above 1024.
QString fileSizeText(double bytes);
// Media address of a posted file or its thumbnail; empty without identifier or extension.
QUrl mediaURL(const QString &tim, const QString &ext, const QString &board, bool thumbnail);
// Flag address of a country code, or with `boardOwn` of a board's own flag; empty for none and for "XX".
QUrl flagURL(const QString &countryCode, bool boardOwn);
// A thread's reply and image counts, as its opening post (the first of `posts`) gives them in "replies" and
// "images". Threads in the older form give neither: each count that is missing (or no number) is counted
// in the posts instead, every post after the opening one, and those of them with a file.
struct ThreadCounts {
    qint64 replies = 0;
    qint64 images = 0;
};
ThreadCounts threadCounts(const QVariantList &posts);
// Creation date ("time") and last-post date (the last of "last_replies", else the creation date).
void creationAndLastPostDates(const QVariantMap &thread, QDateTime &creation, QDateTime &lastPost);

} // namespace kvrmodel
