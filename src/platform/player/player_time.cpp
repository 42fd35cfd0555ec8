/*
 * Formats a player time as clock text, switching from minutes and seconds to hours, minutes and
 * seconds at one hour.
 */
#include "platform/player/player_time.h"

#include <cstdio>
#include <cstdlib>

namespace player {

QString Time::stringValue() const
{
    if (!m_ms)
        return QStringLiteral("--:--");
    const qint64 ms = *m_ms;
    const long long seconds = std::llabs(ms) / 1000;
    const char *sign = ms < 0 ? "-" : "";
    char text[48];
    // Example: -3725000 ms gives 3725 seconds, which is at least 3600, so the text is "-1:02:05".
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%s%02lld:%02lld", sign, seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%s%01lld:%02lld:%02lld", sign, seconds / 3600, (seconds / 60) % 60,
                      seconds % 60);
    return QString::fromLatin1(text);
}

} // namespace player
