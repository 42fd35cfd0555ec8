#include "common/KVRUitilities.h"

#include <iterator>

QString KVRUitilities::transformedValue(double bytes)
{
    static const char *const units[] = {"bytes", "KB", "MB", "GB", "TB"};
    constexpr size_t lastUnit = std::size(units) - 1;
    size_t unit = 0;
    double value = bytes;
    while (value > 1024 && unit < lastUnit) {
        value *= 1.0 / 1024;
        ++unit;
    }
    return QString::asprintf("%4.2f %s", value, units[unit]);
}

QString KVRUitilities::repliesStringWithCount(qint64 count)
{
    return count == 1 ? QStringLiteral("reply") : QStringLiteral("replies");
}

QString KVRUitilities::imagesStringWithCount(qint64 count)
{
    return count == 1 ? QStringLiteral("image") : QStringLiteral("images");
}
