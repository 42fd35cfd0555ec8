#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Readers for values of the service's JSON dictionaries, taking each value with the type it really has:
// numbers may come as texts and texts as numbers, 13- and 16-digit "tim" values do not fit 32 bits,
// flags are 1, 0 or absent, and any key may be missing or null. An absent or null value is "nothing".
namespace kvrjson {

// True when the key is present with a non-null value.
bool has(const QVariantMap &dictionary, const QString &key);

// The value as text: a text as it is, a number in decimal (whole numbers without a fraction); nothing
// (a null QString) when absent, null or of another type.
QString text(const QVariantMap &dictionary, const QString &key);

// The value as a whole number: numbers truncated, texts parsed as decimal; `fallback` when absent, null or
// not a number.
qint64 integer(const QVariantMap &dictionary, const QString &key, qint64 fallback = 0);

// The value as a real number; `fallback` when absent, null or not a number.
double real(const QVariantMap &dictionary, const QString &key, double fallback = 0.0);

// The value as a truth value: a non-zero number, true, or a text that reads as a non-zero number.
// Absent, null, 0 and "0" are false.
bool truth(const QVariantMap &dictionary, const QString &key);

// The poster's flag code: "country", or on boards with their own flags "board_flag" (older data
// "troll_country"); nothing when the post shows none of them. `boardOwn` tells whether the code is one of
// the board's own flags rather than a country.
QString flagCode(const QVariantMap &post, bool *boardOwn = nullptr);

// The value as whole seconds since 1970 (UTC); 1970 itself when absent.
QDateTime secondsSince1970(const QVariantMap &dictionary, const QString &key);

} // namespace kvrjson
