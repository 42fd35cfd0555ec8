#include "app/KVRAppDelegate.h"
#include "service/KVRIdentifiers.h"

#include "platform/foundation/startup_probe.h"

#include "app/KVRBlurredWindow.h"
#include "app/KVRLayerHooks.h"
#include "app/KVRTabBarController.h"
#include "browsing/KVRBoardsTableViewController.h"
#include "browsing/KVRCatalogueCollectionViewController.h"
#include "browsing/KVRThreadViewController.h"
#include "common/KVRSharedMethods.h"
#include "common/QueryComponents.h"
#include "media/Download.h"
#include "media/DownloadManager.h"
#include "media/KVRDownloaderTableViewController.h"
#include "media/KVRGalleryTableViewController.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/startup_probe.h"
#include "platform/foundation/user_defaults.h"
#include "platform/image/image_loader.h"
#include "platform/net/network_activity.h"
#include "platform/system/crash_reporter.h"
#include "platform/system/passcode_lock.h"
#include "platform/ui/animation.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "reading/KVRPostViewController.h"
#include "screens/KVRSettingsViewController.h"
#include "screens/KVRThreadWatcher.h"
#include "screens/KVRThreadWatcherTableViewController.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>

namespace {

constexpr double kCoverFadeSeconds = 0.25;

// Where the main window's size, position and maximised state are kept between runs.
const QString kMainWindowFrameKey = QStringLiteral("MainWindowFrame");
// The least the window may be: as wide as the phone's screen the screens were laid out for (320 points),
// tall enough for the tallest sheet and for the screens laid out at a fixed height.
constexpr QSize kMinimumWindowSize(320, 480);

QString firstValue(const QueryDictionary &query, const QString &key)
{
    const auto it = query.constFind(key);
    return it == query.constEnd() || it->isEmpty() ? QString() : it->first();
}

} // namespace

KVRAppDelegate::KVRAppDelegate(QObject *parent)
    : QObject(parent)
{
}

KVRAppDelegate::~KVRAppDelegate()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // Ended before its first frame: the cleaning never began, and does not now.
    if (m_cacheCleaningDone && !std::exchange(m_cacheCleaningStarted, true))
        m_cacheCleaningDone->finish();
    m_cacheCleaning.waitForFinished();
    net::NetworkActivityIndicator::setSink(nullptr);
    // The window owns the overlay and the shell; a URL-made screen never pushed is ours.
    m_window.reset();
}

QString KVRAppDelegate::applicationDocumentsDirectory()
{
    const QString path = foundation::Paths::documentsDirectory();
    return path.isEmpty() ? QString() : QDir::cleanPath(QDir(path).absolutePath());
}

void KVRAppDelegate::updateLaunchCount()
{
    KVRSettingsManager *settings = KVRSettingsManager::sharedManager();
    const qint64 count = settings->launchCount() + 1;
    settings->setObjectForSettingKeyReload(count, KVRSettingKey::LaunchCount, true);
    foundation::log(QStringLiteral("The launch count is: %1").arg(count));
}

void KVRAppDelegate::loadSettings()
{
    KVRSettingsManager::sharedManager()->loadSettings();
    foundation::log(QStringLiteral("Settings loaded."));
    KVRThreadWatcher::sharedWatcher();
}

ui::NavigationController *KVRAppDelegate::navigationControllerWithRootController(ui::ViewController *root)
{
    return new ui::NavigationController(root);
}

KVRTabBarController *KVRAppDelegate::applicationTabBarController()
{
    auto *tabs = new KVRTabBarController;
    m_boardsController = navigationControllerWithRootController(new KVRBoardsTableViewController);
    tabs->setViewControllers({
        m_boardsController.data(),
        navigationControllerWithRootController(new KVRGalleryTableViewController),
        navigationControllerWithRootController(new KVRDownloaderTableViewController),
        navigationControllerWithRootController(new KVRThreadWatcherTableViewController),
        navigationControllerWithRootController(new KVRSettingsViewController(ui::TableViewStyle::Grouped)),
    });
    return tabs;
}

QStringList KVRAppDelegate::tabBarImageNames()
{
    return {QStringLiteral("Clover"),        QStringLiteral("Clover-Selected"),        QStringLiteral("Gallery"),
            QStringLiteral("Gallery-Selected"), QStringLiteral("ThreadWatcher"),   QStringLiteral("ThreadWatcher-Selected"),
            QStringLiteral("Settings"),      QStringLiteral("Settings-Selected")};
}

bool KVRAppDelegate::applicationDidFinishLaunchingWithOptions(const QVariantMap &)
{
    // What is cached from here on is this launch's own: its cache cleaning (step 8) leaves it alone.
    const qint64 launch = image::ImageLoader::fileClockNow();
    KVRInstallLayerHooks();
    // Resetting every setting also removes the passcode; the lock exists from here on.
    KVRSettingsManager::setPasscodeDeletionHandler([] { sys::PasscodeLock::sharedUser().deletePasscode(); });

    // 1. A "RemovePasscode" file in Documents removes the stored passcode (and is removed itself).
    const QString documents = applicationDocumentsDirectory();
    if (!documents.isEmpty()) {
        const QString marker = QDir(documents).filePath(QStringLiteral("RemovePasscode"));
        if (QFileInfo::exists(marker)) {
            sys::PasscodeLock::sharedUser().deletePasscode();
            QFile::remove(marker); // a failure is looked at again at the next launch
        }
    }

    foundation::startupStep("passcode-marker");
    // 2.
    updateLaunchCount();
    foundation::startupStep("settings-load");

    // 3. The status bar does not exist on the desktop.

    // 4. The main window with the five-tab shell.
    m_window = std::make_unique<ui::Window>();
    // Placed before it is shown, so the window manager maps it once, where it belongs.
    m_window->setMinimumSize(kMinimumWindowSize);
    m_window->setFrameAutosaveName(kMainWindowFrameKey);
    m_window->setRootViewController(applicationTabBarController());
    // Requests in progress show in the window, as the status bar's network light does on the phone.
    QPointer<ui::Window> window = m_window.get();
    const auto showActivity = [window](bool visible) {
        if (window)
            window->setNetworkActivityIndicatorVisible(visible);
    };
    net::NetworkActivityIndicator::setSink([showActivity](bool visible) {
        if (foundation::isMainThread())
            showActivity(visible);
        else
            foundation::dispatchMainAsync([showActivity, visible] { showActivity(visible); });
    });
    showActivity(net::NetworkActivityIndicator::isVisible());
    foundation::startupStep("window-and-tabs");

    // 5. and 6.
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, KVRNotification::UpdateSettings, [this](const foundation::Notification &) {
            if (foundation::isMainThread()) {
                loadSettings();
                return;
            }
            QPointer<KVRAppDelegate> self(this);
            foundation::dispatchMainAsync([self] {
                if (self)
                    self->loadSettings();
            });
        });
    loadSettings();
    foundation::startupStep("settings-reload-and-watcher");

    // 7. The cover for the app switcher: over the main window's contents, hidden, never taking input.
    m_overlayWindow = new KVRBlurredWindow(m_window->bounds(), m_window.get());
    m_overlayWindow->setBackgroundColor(Qt::transparent);
    m_overlayWindow->setWindowLevel(0);
    m_overlayWindow->setUserInteractionEnabled(false);
    m_overlayWindow->hide();
    foundation::startupStep("switcher-cover");

    // 8. Cache cleaning by the user's "CacheLife" (0 when absent).
    const qint64 cacheLife = foundation::UserDefaults::standard().integerForKey(KVRSettingKey::CacheLife);
    // Deleting a full cache is disk work (thousands of files) that competes with the first frame for the
    // disk and the processor: it begins in the background once the first frame is on screen, and then
    // deletes only files from before the launch (the first screen may have cached pictures by then).
    // Partial files of downloads cut off by a kill or a crash go whatever the cache life: they are of no use.
    m_cacheCleaningDone = std::make_shared<QPromise<void>>();
    m_cacheCleaningDone->start();
    m_cacheCleaning = m_cacheCleaningDone->future();
    const qint32 age = qint32(std::clamp<qint64>(cacheLife, -1, 10));
    KVRSettingsManager::emptyMemoryCacheForCleaning(age);
    m_window->afterFirstFrame([this, age, launch] {
        if (m_cacheCleaningStarted)
            return;
        m_cacheCleaningStarted = true;
        KVRSettingsManager::deleteFilesCachedBeforeLaunchInBackground(age, launch)
            .then(QtFuture::Launch::Async, [] { Download::removeLeftoverPartialFiles(); })
            .then([done = m_cacheCleaningDone] { done->finish(); });
    });
    foundation::startupStep("cache-cleaning");

    // 9.
    m_window->makeKeyAndVisible();
    foundation::startupStep("show-window");

    // 10.
    DownloadManager::sharedManager()->setMaxConcurrentDownloads(5);

    // 11.
    KVRColours::setAppearanceSettingsWithScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
    foundation::startupStep("downloads-and-scheme");

    // 12.
    sys::PasscodeLock &lock = sys::PasscodeLock::sharedUser();
    if (lock.doesPasscodeExist())
        lock.showLockScreenWithAnimation(false, false, QString());
    foundation::startupStep("passcode-lock");

    // 13.
    m_shouldShowViewController = true;

    // 14. The reporter's key is configuration; without a valid one the reporter says so and stays off.
    sys::CrashReporter::sharedReporter().startWithAPIKey(sys::CrashReporter::configuredAPIKey());
    foundation::startupStep("crash-reporter");
    return true;
}

// ---- Active and inactive -------------------------------------------------------------------------------

void KVRAppDelegate::applicationWillResignActive()
{
    if (KVRSettingsManager::sharedManager()->blurAppSwitcher())
        hideApp();
}

void KVRAppDelegate::hideApp()
{
    if (!m_overlayWindow || !m_window)
        return;
    // The picture is taken before the cover shows, so it never shows an older cover.
    const QImage blurred = KVRSharedMethods::layerImageInterations(
        KVRSharedMethods::blurredScreenshotOfWindowStrength(m_window.get(), 20.0), 2);
    m_overlayWindow->blurredImageView()->setImage(blurred);
    m_overlayWindow->setFrame(m_window->bounds());
    m_overlayWindow->show();
    m_overlayWindow->raise();
    QPointer<KVRBlurredWindow> overlay = m_overlayWindow;
    ui::animate(kCoverFadeSeconds, [overlay] {
        if (overlay)
            overlay->setAlpha(1.0);
    }, [overlay](bool) {
        if (overlay)
            overlay->setAlpha(1.0);
    });
}

void KVRAppDelegate::showApp()
{
    if (!m_window)
        return;
    if (!m_window->isVisible())
        m_window->makeKeyAndVisible();
    foundation::startupStep("show-window");
    QPointer<KVRBlurredWindow> overlay = m_overlayWindow;
    if (!overlay)
        return;
    ui::animate(kCoverFadeSeconds, [overlay] {
        if (overlay)
            overlay->setAlpha(0.0);
    }, [overlay](bool) {
        if (!overlay)
            return;
        overlay->setAlpha(0.0);
        overlay->hide();
    });
}

void KVRAppDelegate::applicationDidBecomeActive()
{
    if (KVRSettingsManager::sharedManager()->blurAppSwitcher())
        showApp();
    showURLHandlerController();
}

void KVRAppDelegate::showURLHandlerController()
{
    if (!m_shouldShowViewController || !m_urlHandlerController || !m_boardsController)
        return;
    // Dismissing what is presented must never take the lock screen away: the push waits for the unlock.
    sys::PasscodeLock &lock = sys::PasscodeLock::sharedUser();
    if (lock.isLockScreenShown()) {
        if (!m_urlPushWaitsForUnlock) {
            m_urlPushWaitsForUnlock = true;
            QPointer<KVRAppDelegate> self(this);
            foundation::NotificationCenter::defaultCenter().addObserver(
                this, KVRNotification::PasscodeHidden, [self](const foundation::Notification &) {
                    // The lock screen is still leaving when this arrives.
                    foundation::dispatchMainAsync([self] {
                        if (!self || sys::PasscodeLock::sharedUser().isLockScreenShown())
                            return;
                        foundation::NotificationCenter::defaultCenter().removeObserver(self,
                                                                                    KVRNotification::PasscodeHidden);
                        self->m_urlPushWaitsForUnlock = false;
                        self->showURLHandlerController();
                    });
                });
        }
        return;
    }
    m_shouldShowViewController = false;
    ui::NavigationController *boards = m_boardsController;
    boards->popToRootViewController(false);
    // Writing shown over the boards (a post being written) stays in front with everything in it: the
    // screen opened goes beneath it, where closing the form shows it.
    ui::ViewController *presented = boards->presentedViewController();
    if (!presented || !presented->holdsUnsentWritingAnywhere())
        boards->dismissViewController(false);
    boards->pushViewController(m_urlHandlerController, false);
}

// ---- Opening addresses ---------------------------------------------------------------------------------

int KVRAppDelegate::urlTypeFromString(const QString &type)
{
    if (type == QLatin1String("home"))
        return 0;
    if (type == QLatin1String("board"))
        return 1;
    if (type == QLatin1String("catalogue"))
        return 2;
    if (type == QLatin1String("thread"))
        return 3;
    return -1;
}

bool KVRAppDelegate::isValidBoardCode(const QString &board)
{
    return kvrid::isBoardCode(board);
}

bool KVRAppDelegate::isValidThreadNumber(const QString &number)
{
    return kvrid::isPostNumber(number);
}

void KVRAppDelegate::setURLHandlerController(ui::ViewController *controller)
{
    // A screen made earlier that was never pushed is still ours to free.
    if (m_urlHandlerController && m_urlHandlerController->parent() == this)
        m_urlHandlerController->deleteLater();
    controller->setParent(this);
    m_urlHandlerController = controller;
    // Every address a reader opens is shown, not only the first of a run: one handed to the running
    // application is pushed at the activation that follows, as the one given at start is.
    m_shouldShowViewController = true;
}

bool KVRAppDelegate::applicationOpenURL(const QUrl &url)
{
    const std::optional<QueryDictionary> query = queryComponents(url);
    QStringList parts;
    if (query) {
        for (auto it = query->constBegin(); it != query->constEnd(); ++it)
            parts << QStringLiteral("%1 = (%2)").arg(it.key(), it.value().join(QStringLiteral(", ")));
    }
    foundation::log(QStringLiteral("URL query: %1\n{%2}").arg(url.query(QUrl::FullyEncoded), parts.join(QStringLiteral("; "))));

    const QueryDictionary values = query.value_or(QueryDictionary());
    const bool hasBoard = values.contains(QStringLiteral("board")) && !values.value(QStringLiteral("board")).isEmpty();
    const bool hasThread =
        values.contains(QStringLiteral("threadid")) && !values.value(QStringLiteral("threadid")).isEmpty();
    const QString board = firstValue(values, QStringLiteral("board"));
    const QString type = firstValue(values, QStringLiteral("type"));
    const QString threadID = firstValue(values, QStringLiteral("threadid"));
    if (!values.contains(QStringLiteral("type")) || values.value(QStringLiteral("type")).isEmpty()) {
        foundation::log(QStringLiteral("Board or type was not valid or didn't exist."));
        return false;
    }
    // Whoever opens the application writes these: they must be well formed before anything is made of them.
    if ((hasBoard && !isValidBoardCode(board)) || (hasThread && !isValidThreadNumber(threadID))) {
        foundation::log(QStringLiteral("Board or thread number was not valid."));
        return false;
    }

    const int kind = urlTypeFromString(type);
    qint64 maxCommentChars = 0;
    qint64 maxFileSize = 0;
    qint64 maxWebMSize = 0;
    if (hasBoard) {
        KVRSharedMethods::setMaxValuesInBoardMaxCommentCharactersMaxFileSizeMaxWebMSize(board, &maxCommentChars,
                                                                                      &maxFileSize, &maxWebMSize);
    }
    // Every screen below needs a board; a thread view also its number. Without them nothing is made.
    const bool complete = hasBoard && (kind != 3 || hasThread);
    if ((kind == 1 || kind == 2 || kind == 3) && !complete) {
        foundation::log(QStringLiteral("The address names no board or thread to open."));
        return true;
    }
    switch (kind) {
    case 3: {
        auto *thread = new KVRPostViewController;
        const QString loading = foundation::tr(QStringLiteral("LOADING"));
        thread->setMaxCommentChars(maxCommentChars);
        thread->setMaxFileSize(maxFileSize);
        thread->setMaxWebMSize(maxWebMSize);
        thread->setSubject(loading);
        thread->setHasSetTitle(false);
        thread->setDetailItem({{QStringLiteral("board"), board},
                               {QStringLiteral("number"), threadID},
                               {QStringLiteral("subtitle"), loading},
                               {QStringLiteral("htmlTitle"), loading}});
        setURLHandlerController(thread);
        break;
    }
    case 2: {
        auto *catalogue = new KVRCatalogueCollectionViewController;
        catalogue->setBoard(board);
        catalogue->setMaxPages(KVRSharedMethods::pagesInBoard(board));
        catalogue->setMaxFileSize(maxFileSize);
        catalogue->setMaxWebMSize(maxWebMSize);
        catalogue->setMaxCommentChars(maxCommentChars);
        setURLHandlerController(catalogue);
        break;
    }
    case 1: {
        auto *index = new KVRThreadViewController(board, KVRSharedMethods::pagesInBoard(board));
        index->setMaxFileSize(maxFileSize);
        index->setMaxWebMSize(maxWebMSize);
        index->setMaxCommentChars(maxCommentChars);
        setURLHandlerController(index);
        break;
    }
    default:
        break; // "home" and unknown types make nothing
    }
    return true;
}
