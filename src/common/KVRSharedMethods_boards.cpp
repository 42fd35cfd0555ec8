// Board limits, capcodes, flags and filter matching of KVRSharedMethods.
#include "common/KVRSharedMethods.h"

int KVRSharedMethods::capCodeValueFromString(const QString &capcode)
{
    if (capcode == QLatin1String("mod"))
        return 1;
    if (capcode == QLatin1String("admin"))
        return 2;
    if (capcode == QLatin1String("admin_highlight"))
        return 4;
    if (capcode == QLatin1String("developer"))
        return 3;
    return 0;
}

bool KVRSharedMethods::commentMatchesFiltersAttempt(const QString &text, const QStringList &filters, bool attempt)
{
    if (!attempt || filters.isEmpty())
        return false;
    const QString haystack = text.toLower();
    for (const QString &filter : filters) {
        // A blank term would be "found" in every text and hide the whole board.
        if (filter.trimmed().isEmpty())
            continue;
        if (haystack.contains(filter.toLower()))
            return true;
    }
    return false;
}
