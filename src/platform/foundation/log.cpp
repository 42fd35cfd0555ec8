/*
 * Sends each line to Qt's info output, without added quotes or escapes.
 */
#include "log.h"

#include <QDebug>

namespace foundation {

void log(const QString &line)
{
    qInfo().noquote() << line;
}

} // namespace foundation
