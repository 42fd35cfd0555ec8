#include "app/KVRApplicationMain.h"

#include "app/KVRAppDelegate.h"
#include "app/KVRAudioSessionOverride.h"
#include "app/KVRInstanceChannel.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/local_time.h"
#include "platform/foundation/log.h"
#include "platform/foundation/startup_probe.h"
#include "platform/text/font_loading.h"
#include "platform/net/http_client.h"
#include "platform/system/crash_reporter.h"
#include "platform/system/session_bus.h"
#include "platform/ui/image.h"
#include "platform/ui/window.h"
#include "platform/ui/window_system_end.h"
#include "platform/web/web_view.h"
#include "reading/KVRPostViewController.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFontDatabase>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <cstdio>
#include <future>
#include <optional>
#include <thread>

namespace {

bool isOurURL(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("lumaret");
}

} // namespace

KVRApplicationLifecycle::KVRApplicationLifecycle(KVRAppDelegate *delegate, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            becomeActive();
        else
            resignActive();
    });
}

void KVRApplicationLifecycle::scheduleLaunchActivation()
{
    QPointer<KVRApplicationLifecycle> self(this);
    foundation::dispatchMainAsync([self] {
        if (self)
            self->becomeActive();
    });
}

void KVRApplicationLifecycle::activateForURL()
{
    if (m_delegate && m_delegate->window()) {
        ui::Window *window = m_delegate->window();
        // Raised as it is: only a minimised window is brought back (to the state it had, maximised or not).
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        if (!window->isVisible())
            window->show();
        window->raise();
        window->activateWindow();
    }
    // The window manager may keep the focus elsewhere; the address is shown all the same.
    m_active = false;
    becomeActive();
}

void KVRApplicationLifecycle::receiveHandOversFrom(KVRInstanceChannel *channel)
{
    connect(channel, &KVRInstanceChannel::messageReceived, this, &KVRApplicationLifecycle::openHandedOver);
}

bool KVRApplicationLifecycle::openAddress(const QString &address, qint64 startedAt)
{
    if (address.isEmpty() || !m_delegate)
        return false;
    // Starts made at once reach this one in any order: the reader asked last for the latest one.
    if (m_openedStart && startedAt < *m_openedStart) {
        foundation::log(QStringLiteral("An address from an earlier start than the one shown, not opened."));
        return false;
    }
    const QUrl url(address);
    if (!isOurURL(url)) {
        foundation::log(QStringLiteral("Not a lumaret: address, ignored."));
        return false;
    }
    if (!m_delegate->applicationOpenURL(url))
        return false;
    m_openedStart = startedAt;
    return true;
}

void KVRApplicationLifecycle::openHandedOver(const QString &message, qint64 startedAt)
{
    openAddress(message, startedAt);
    activateForURL();
}

void KVRApplicationLifecycle::becomeActive()
{
    if (m_active || !m_delegate)
        return;
    m_active = true;
    m_delegate->applicationDidBecomeActive();
}

void KVRApplicationLifecycle::resignActive()
{
    if (!m_active || !m_delegate)
        return;
    m_active = false;
    m_delegate->applicationWillResignActive();
}

namespace {

// The first argument that is not an option: an address to open.
QString urlArgument(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(QLatin1Char('-')))
            return arguments[i];
    }
    return {};
}

// The address of a start given no options: Qt takes its own options (-platform NAME, -style NAME, …)
// out of the arguments only when it makes the application object, so without any the arguments are
// final before that. None when options were given.
std::optional<QString> addressWithoutOptions(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-')
            return std::nullopt;
    return argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
}

// Said when the owner of the home never took the address: the start ends without a window.
int unanswered()
{
    std::fprintf(stderr, "Lumaret already runs for this home folder but did not take the address within %d s.\n",
                 KVRInstanceChannel::kHandOverTimeoutMs / 1000);
    return 1;
}

} // namespace

int KVRApplicationMain(int argc, char **argv)
{
    // When this start began: of starts made at once, the owner shows the address of the latest.
    const qint64 startedAt = KVRInstanceChannel::now();
    // One program per user and home folder, decided before anything else: the owner holds the home's
    // lock for as long as it runs (its system calls take some tens of microseconds; the system lets it
    // go however the process ends). Never deleted: the home stays this process' until the process has
    // ended, its last writes included.
    static KVRInstanceChannel *const channel = new KVRInstanceChannel;
    channel->claimHome();
    // All change the environment: before any other thread runs (one reading it meanwhile could crash).
    sys::disableUnreachableSessionBus();
    foundation::keepLocalTimeZoneLoaded();
    web::WebView::prepareProcessEnvironment();
    // Qt takes the first thread that uses it for the main thread: this one claims it before the workers
    // below touch Qt, or the application object could be taken as made on a worker and never show.
    QThread::currentThread();
    // A start that does not own the home hands its address over and ends; when the owner ends meanwhile,
    // this one owns the home and starts in its place. Given no options it does so at once, before it
    // connects to the display and reads the fonts for an application object it would not use: the
    // owner shows the address that much sooner.
    const auto handOver = [](const QString &address, qint64 startedAt) -> std::optional<int> {
        switch (channel->handOverOrClaim(address, startedAt)) {
        case KVRInstanceChannel::HandOver::Delivered:
            return 0;
        case KVRInstanceChannel::HandOver::Unanswered:
            return unanswered();
        case KVRInstanceChannel::HandOver::Claimed:
            break;
        }
        return std::nullopt;
    };
    const std::optional<QString> early = addressWithoutOptions(argc, argv);
    if (early && !channel->ownsHome()) {
        if (const std::optional<int> ended = handOver(*early, startedAt))
            return *ended;
    }
    // Read while the application object is made: the bundle's file list and strings table, which the
    // sound setter's replacement below needs first, and the system's font configuration.
    const auto bundleRead = std::async(std::launch::async, [] { foundation::Bundle::main(); });
    text::startReadingFontConfiguration();
    KVRInstallAudioSessionCategoryOverride();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumaret"));
    QApplication::setApplicationVersion(QStringLiteral(LUMARET_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("lumaret"));
    // Last before the application object ends, whichever way this function returns, once all below
    // (the window, the delegate, the pools' work) has ended.
    const auto windowSystemDone = qScopeGuard([] { ui::endWindowSystemWork(); });
    foundation::installStartupProbe();
    const QString argument = urlArgument(QApplication::arguments());
    if (!channel->ownsHome()) {
        if (const std::optional<int> ended = handOver(argument, startedAt))
            return *ended;
    }
    foundation::startupStep("instance-check");
    // Other starts find no socket from here on and wait for the home; the lock goes with the process.
    const auto servingDone = qScopeGuard([] { channel->stopServing(); });
    // Work on the pools may use the application (fonts, pictures): it is over before the application object
    // ends, whichever way this function returns. (Its destructor waits for the global pool too late for
    // that: the GUI part of the object is already gone.)
    const auto poolDone = qScopeGuard([] { foundation::waitForApplicationWork(); });
    // Work the first window needs that other threads can do while this one builds it: drawing the tab
    // bar's SVG pictures (first: the tabs' screens ask for them a few milliseconds from now, and draw
    // one themselves when no worker has started on it), reading the system's font list, loading the
    // network library, the TLS library and the proxy settings of the first request (the boards list on a
    // first start), and asking for the session bus, which the accessibility bridge asks for as the first
    // window's controls are made (a few milliseconds; the answer is kept). A thread of its own hands the
    // work out: making the pool's threads (a millisecond or two) is not this thread's to do either.
    // Joined before the application object ends.
    const std::jthread handOut([] {
        ui::prefetchImagesNamed(KVRAppDelegate::tabBarImageNames());
        // Before the network library's loading holds the dynamic loader's lock, which the crash
        // reporter's start would otherwise wait for on this thread.
        sys::CrashReporter::loadUnwinder();
        QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
        net::HttpClient::prepareInBackground();
        QThreadPool::globalInstance()->start([] { QDBusConnection::sessionBus(); });
    });
    // No sound plays before the window exists: the setter is replaced here, once the bundle is read.
    KVRInstallAudioSessionSetterReplacement();

    KVRAppDelegate delegate;
    KVRApplicationLifecycle lifecycle(&delegate);
    QVariantMap options;
    if (!argument.isEmpty())
        options.insert(QStringLiteral("URL"), argument);
    delegate.applicationDidFinishLaunchingWithOptions(options);
    foundation::startupStep("launch-end");

    lifecycle.openAddress(argument, startedAt);

    // Starts made before take their turn once the window shows: they wait in the socket's queue.
    delegate.window()->afterFirstFrame([] { channel->serve(); });
    lifecycle.receiveHandOversFrom(channel);

    lifecycle.scheduleLaunchActivation();
    delegate.window()->afterFirstFrame([] { KVRPostViewController::prepareAhead(); });
    return app.exec();
}
