/*
 * Reads loosely typed JSON values out of a QVariantMap. Each reader looks up its key and treats a
 * missing value, an invalid one or JSON null as absent, returning its fallback. Otherwise it
 * converts by the value's real type. truth builds on real, secondsSince1970 on integer and
 * flagCode on text.
 */
#include "model/KVRJSONReading.h"

#include "model/Safety.h"

#include <cmath>
#include <limits>

namespace kvrjson {

namespace {

bool isNull(const QVariant &value)
{
    // Covers an invalid QVariant, a null one and JSON null, which arrives as the Nullptr type.
    return !value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr;
}

// Whole numbers from doubles, clamped so that a huge or odd value cannot overflow.
qint64 truncated(double d, qint64 fallback)
{
    if (!std::isfinite(d))
        return fallback;
    // 9.2e18 is just below the qint64 maximum (about 9.22e18), so the conversion below cannot
    // overflow.
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

} // namespace

bool has(const QVariantMap &dictionary, const QString &key)
{
    const auto it = dictionary.constFind(key);
    return it != dictionary.constEnd() && !isNull(*it);
}

QString text(const QVariantMap &dictionary, const QString &key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd() || isNull(*it))
        return QString();
    // Booleans give no text, rather than "true" or "false".
    if (it->typeId() == QMetaType::Bool)
        return QString();
    return stringValue(*it);
}

qint64 integer(const QVariantMap &dictionary, const QString &key, qint64 fallback)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd() || isNull(*it))
        return fallback;
    switch (it->typeId()) {
    case QMetaType::Bool:
        return it->toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return truncated(it->toDouble(), fallback);
    case QMetaType::QString: {
        const QString s = it->toString().trimmed();
        bool ok = false;
        // Whole texts are parsed exactly first, which keeps 16-digit values that a double would
        // round. For example, " 12.7 " fails here and becomes 12 through the double path, while
        // "abc" yields the fallback.
        const qint64 n = s.toLongLong(&ok);
        if (ok)
            return n;
        const double d = s.toDouble(&ok);
        return ok ? truncated(d, fallback) : fallback;
    }
    default: {
        bool ok = false;
        const qint64 n = it->toLongLong(&ok);
        return ok ? n : fallback;
    }
    }
}

double real(const QVariantMap &dictionary, const QString &key, double fallback)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd() || isNull(*it))
        return fallback;
    bool ok = false;
    const double d = it->typeId() == QMetaType::QString ? it->toString().trimmed().toDouble(&ok)
                                                        : it->toDouble(&ok);
    return ok && std::isfinite(d) ? d : fallback;
}

bool truth(const QVariantMap &dictionary, const QString &key)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.constEnd() || isNull(*it))
        return false;
    if (it->typeId() == QMetaType::Bool)
        return it->toBool();
    // Texts are read by their number. "0" is false, "2" is true, and "x" falls back to 0, which is
    // false.
    return real(dictionary, key, 0.0) != 0.0;
}

QString flagCode(const QVariantMap &post, bool *boardOwn)
{
    // The order sets priority: a country code wins over a board flag.
    for (const char *key : {"country", "board_flag", "troll_country"}) {
        const QString code = text(post, QString::fromLatin1(key));
        // An empty text counts as present, so an empty code is returned rather than skipped.
        if (!code.isNull()) {
            if (boardOwn)
                *boardOwn = qstrcmp(key, "country") != 0;
            return code;
        }
    }
    if (boardOwn)
        *boardOwn = false;
    return QString();
}

QDateTime secondsSince1970(const QVariantMap &dictionary, const QString &key)
{
    // A missing key reads as 0, which is the start of 1970 UTC.
    return QDateTime::fromSecsSinceEpoch(integer(dictionary, key, 0), Qt::UTC);
}

} // namespace kvrjson
