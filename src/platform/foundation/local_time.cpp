/*
 * Points TZ at the system zone file once, unless TZ is already set or there is no such file.
 */
#include "local_time.h"

#include <QFileInfo>
#include <QtGlobal>
#include <ctime>

namespace foundation {

void keepLocalTimeZoneLoaded()
{
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return;
    qputenv("TZ", ":/etc/localtime");
    tzset();
}

} // namespace foundation
