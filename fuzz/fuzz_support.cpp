#include "fuzz_support.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace fuzzing {

void setUp(int *argc, char ***argv)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Nothing an input does may reach the user's own settings.
    static QTemporaryDir home;
    qputenv("LUMARET_HOME", home.path().toUtf8());
    static std::unique_ptr<QApplication> app(new QApplication(*argc, *argv));
    // Millions of inputs: the log lines they cause would only slow the run down and bury a finding.
    if (qEnvironmentVariableIsEmpty("LUMARET_FUZZ_VERBOSE"))
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

} // namespace fuzzing
