#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace foundation {

// Writes one plain diagnostic line to the system log (stderr), as information of Qt's default logging
// category. Safe from any thread. Never pass secrets: every line may end up in a bug report.
void log(const QString &line);

} // namespace foundation
