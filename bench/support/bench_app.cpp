#include "bench_app.h"
#include "network_guard.h"

#include "support/built_libraries.h"

#include "app/KVRLayerHooks.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/local_time.h"
#include "platform/web/web_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <vector>

namespace lumaret::bench {

namespace {
std::vector<std::function<void()>> &cleanups()
{
    static std::vector<std::function<void()>> list;
    return list;
}
} // namespace

void onShutdown(std::function<void()> cleanup)
{
    cleanups().push_back(std::move(cleanup));
}

int runBenchmarks(int argc, char **argv)
{
    lumaret::test::useBuiltLibraries();
    foundation::keepLocalTimeZoneLoaded();
    web::WebView::prepareProcessEnvironment();
    // The window system there is (X or Wayland), as a reader has; offscreen only where there is none.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("LUMARET_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    KVRInstallLayerHooks();
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    while (!cleanups().empty()) {
        const std::function<void()> cleanup = std::move(cleanups().back());
        cleanups().pop_back();
        cleanup();
    }
    // As the app does: work on the pools may use the application object.
    foundation::waitForApplicationWork();
    return runWasClean(argc > 0 ? argv[0] : "benchmark") ? 0 : 1;
}

} // namespace lumaret::bench
