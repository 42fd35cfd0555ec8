/*
 * Helpers for loosely typed JSON values: storing a value only when it is present, and turning a
 * number or a text into its text.
 */
#include "model/Safety.h"

#include <QLocale>
#include <cmath>

void setObjectSafely(QVariantMap &map, const QVariant &value, const QString &key)
{
    if (!value.isValid())
        return;
    // A valid value replaces whatever the key held before.
    map.insert(key, value);
}

QString stringValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    case QMetaType::Bool:
        // Booleans read "1" or "0".
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // JSON numbers arrive as doubles; post numbers must read "123", not "123.0" or "1.23e+02".
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    default:
        // Any other type, such as a map or a list, gives a null QString.
        return QString();
    }
}
