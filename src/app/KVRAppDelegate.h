#pragma once

#include "app/KVRBlurredWindow.h"
#include "platform/ui/navigation_controller.h"

#include <QFuture>
#include <QPromise>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <memory>

class KVRTabBarController;

// The application delegate: the launch steps that build the five-tab shell, the cover shown while the
// application is not active, and the screens opened by "lumaret:" addresses. Main thread only.
class KVRAppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit KVRAppDelegate(QObject *parent = nullptr);
    ~KVRAppDelegate() override;

    // The launch, step by step; always answers true.
    bool applicationDidFinishLaunchingWithOptions(const QVariantMap &launchOptions = {});
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    // Takes a "lumaret:" address (query keys "board", "type", "threadid"). Answers false when it has no
    // "type" or names a board or thread that is not well formed; the screen made is shown by the next
    // applicationDidBecomeActive, for every address of the process (the one given at start and each one
    // handed over later).
    bool applicationOpenURL(const QUrl &url);

    void loadSettings();
    void updateLaunchCount();
    // The Documents folder; empty when there is none.
    static QString applicationDocumentsDirectory();
    KVRTabBarController *applicationTabBarController();
    // The pictures of the tab bar's items, which its first frame shows.
    static QStringList tabBarImageNames();
    static ui::NavigationController *navigationControllerWithRootController(ui::ViewController *root);
    void hideApp();
    void showApp();
    // "home" 0, "board" 1, "catalogue" 2, "thread" 3, anything else -1 (case matters).
    static int urlTypeFromString(const QString &type);
    // Board codes are lower-case letters and digits; thread numbers are digits.
    static bool isValidBoardCode(const QString &board);
    static bool isValidThreadNumber(const QString &number);

    ui::Window *window() const { return m_window.get(); }
    KVRBlurredWindow *overlayWindow() const { return m_overlayWindow; }
    ui::NavigationController *boardsController() const { return m_boardsController; }
    ui::ViewController *urlHandlerController() const { return m_urlHandlerController; }
    // A screen made from an address waits for the next activation to be shown.
    bool shouldShowViewController() const { return m_shouldShowViewController; }
    // The launch's cache cleaning, which runs off the main thread.
    QFuture<void> cacheCleaning() const { return m_cacheCleaning; }

private:
    // Pushes the screen made from the latest address onto the boards stack, when one waits.
    void showURLHandlerController();
    void setURLHandlerController(ui::ViewController *controller);

    std::unique_ptr<ui::Window> m_window;
    QPointer<KVRBlurredWindow> m_overlayWindow;
    QPointer<ui::NavigationController> m_boardsController;
    QPointer<ui::ViewController> m_urlHandlerController;
    bool m_shouldShowViewController = false;
    // Set while a push waits for the passcode lock to close.
    bool m_urlPushWaitsForUnlock = false;
    QFuture<void> m_cacheCleaning;   // finishes once the launch's cleaning is over
    std::shared_ptr<QPromise<void>> m_cacheCleaningDone;
    bool m_cacheCleaningStarted = false;
};
