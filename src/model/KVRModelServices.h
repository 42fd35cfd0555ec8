#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// The few services of other parts of the program that the model objects are made with, gathered in one
// place: capcodes, relative times, titles, sizes and the service's media and flag addresses. All of them
// are safe to call from the thread data pipeline's background thread.
namespace kvrmodel {

int capcodeValue(const QString &capCode);
QString relativeTime(const QDateTime &date, const QDateTime &reference);
QString titleHTML(const QString &subject, const QString &comment);
QString fileSizeText(double bytes);
// Media address of a posted file or its thumbnail; empty without identifier or extension.
QUrl mediaURL(const QString &tim, const QString &ext, const QString &board, bool thumbnail);
// Flag address of a country code, or with `boardOwn` of a board's own flag; empty for none and for "XX".
QUrl flagURL(const QString &countryCode, bool boardOwn);
// Creation date ("time") and last-post date (the last of "last_replies", else the creation date).
void creationAndLastPostDates(const QVariantMap &thread, QDateTime &creation, QDateTime &lastPost);

} // namespace kvrmodel
