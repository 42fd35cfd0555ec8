// Entry point of every test program: an offscreen QApplication over a fresh, throw-away LUMARET_HOME,
// so no test touches the user's real folders.
#include "app/KVRLayerHooks.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/local_time.h"
#include "platform/system/session_bus.h"
#include "platform/ui/animation.h"
#include "platform/ui/window_system_end.h"
#include "platform/web/web_view.h"
#include "support/built_libraries.h"
#include "support/environment.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    lumaret::test::useBuiltLibraries();
    foundation::keepLocalTimeZoneLoaded();
    // As the app does: with no session bus to reach, the bus library would fork this process to start one
    // when a real window system's platform first asks for it, and a fork taken while another thread holds
    // the allocator's lock (as under the address sanitizer) leaves the child, and this test, hung.
    sys::disableUnreachableSessionBus();
    // Offscreen, unless a test runs itself again on a real window system.
    const QByteArray platform = qgetenv("LUMARET_TEST_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/lumaret-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    qputenv("LUMARET_HOME", home.path().toUtf8());
    // Tests must never reach the real service.
    qputenv("http_proxy", "");
    qputenv("https_proxy", "");
    // Nor the machine's sound: the players find no sound server, and a sound card that takes every
    // sample and plays nothing (the sound library's null device), wherever the tests run.
    qputenv("PULSE_SERVER", "unix:/nonexistent/lumaret-test-no-sound-server");
    QTemporaryDir sound(QDir::tempPath() + QStringLiteral("/lumaret-test-sound-XXXXXX"));
    if (!sound.isValid())
        return 2;
    const QString soundConfig = sound.filePath(QStringLiteral("silent-sound-card.conf"));
    QFile silent(soundConfig);
    if (!silent.open(QIODevice::WriteOnly) || silent.write("pcm.!default {\n    type null\n}\n") < 0)
        return 2;
    silent.close();
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(soundConfig));
    // The rest of the environment's changes, the app's and the tests', are made in place from here on.
    web::WebView::prepareProcessEnvironment();
    lumaret::test::reserveEnvironment();

    QApplication app(argc, argv);
    // Transitions and animations complete at once, so tests see their end states synchronously.
    ui::setAnimationsEnabled(false);
    // The lower folders reach the upper ones as in the app: settings loads set the watcher's timer,
    // the thread view watches threads and opens board links.
    KVRInstallLayerHooks();
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The program ends as the application does: its event loop quits, which lets the web engine's pages
    // go while the engine is whole (a page left for the application object's end outlives its profile, and
    // the engine may crash on the way out), then work on the pools (the engine's loading among it) ends
    // before the application object does.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    app.exec();
    foundation::waitForApplicationWork();
    // As in the app: the window system's work ends before the application object does.
    ui::endWindowSystemWork();
    return result;
}
