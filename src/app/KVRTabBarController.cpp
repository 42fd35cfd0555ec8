/*
 * Drives the root tab screen of the app. On load it subscribes to the download, watcher and
 * tutorial notifications, takes the passcode lock's delegate slot, and finds the downloads and
 * watcher tabs so it can badge them. Each appearance calls showModals, which presents at most one
 * first-run step or else marks the sequence finished. The agreement callback, the passcode
 * callback and the tutorial's follow-up alert call showModals again, so the sequence moves on one
 * step per dismissal. Work requested from another thread is re-posted to the main thread through a
 * QPointer, so the call is dropped if the controller has been destroyed.
 */
#include "app/KVRTabBarController.h"

#include "common/KVRNavigationControllers.h"
#include "browsing/KVRBoardsTableViewController.h"
#include "common/KVRSharedMethods.h"
#include "media/DownloadManager.h"
#include "media/KVRDownloaderTableViewController.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/image.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "screens/KVRThreadWatcher.h"
#include "screens/KVRThreadWatcherTableViewController.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QPointer>

namespace {

// The tutorial's screen: its pager takes the keys (the arrow keys, Return and Space page it) whenever
// the screen comes in front.
class TutorialScreen : public ui::ViewController {
public:
    // Guarded pointer: it becomes null if the pager is destroyed, and viewForKeys then falls back
    // to the base class.
    QPointer<views::IntroView> pager;

    QWidget *viewForKeys() override { return pager ? pager.data() : ui::ViewController::viewForKeys(); }
};

// The screen that holds the tutorial pager, in the current scheme's colours.
ui::ViewController *introductionViewWithTutorialPages(const std::vector<KVRTutorialPage> &pages,
                                                      views::IntroViewDelegate *delegate)
{
    // Returned unowned; showTutorial wraps it in a navigation controller that presents it.
    auto *screen = new TutorialScreen;
    ui::View *root = screen->view();
    // The pager starts at the root's size, and its autoresizing mask keeps it matched when the
    // root is resized.
    const QRectF frame(QPointF(0, 0), root->bounds().size());
    const QColor label = KVRColours::labelTextColor();
    const QColor background = KVRColours::backgroundColour();
    QColor separator = label;
    // The separators use the label colour at 20% opacity.
    separator.setAlphaF(0.2f);

    std::vector<views::IntroPage> panels;
    panels.reserve(pages.size());
    for (const KVRTutorialPage &page : pages) {
        views::IntroPage panel;
        panel.title = page.title();
        panel.description = page.detailText();
        panel.image = page.image();
        panel.titleColor = label;
        panel.descriptionColor = label;
        panel.separatorColor = separator;
        panels.push_back(panel);
    }
    auto *intro = new views::IntroView(frame);
    intro->setBackgroundColor(background);
    intro->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    intro->setDelegate(delegate);
    intro->buildWithPages(panels);
    intro->setSkipButtonTitleColor(label);
    intro->setButtonTitles(foundation::tr(QStringLiteral("SKIP")), foundation::tr(QStringLiteral("NEXT")),
                           foundation::tr(QStringLiteral("DONE")));
    intro->setPageIndicatorTintColor(background);
    intro->setCurrentPageIndicatorTintColor(label);

    root->setBackgroundColor(background);
    root->addSubview(intro);
    // Kept so that viewForKeys hands the keys to the pager.
    screen->pager = intro;
    return screen;
}

} // namespace

KVRTabBarController::KVRTabBarController(QObject *parent)
    : ui::TabBarController(parent)
{
}

KVRTabBarController::~KVRTabBarController()
{
    // The delegate is cleared only if it is still this controller, so a delegate installed
    // elsewhere stays in place. Without this step the shared lock would keep a pointer to a
    // destroyed object.
    sys::PasscodeLock &lock = sys::PasscodeLock::sharedUser();
    if (lock.delegate() == this)
        lock.setDelegate(nullptr, nullptr);
}

void KVRTabBarController::viewDidLoad()
{
    ui::TabBarController::viewDidLoad();
    auto &center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(this, KVRNotification::DownloadsUpdated,
                       [this](const foundation::Notification &) { updateDownloadsBadge(); });
    center.addObserver(this, KVRNotification::UpdatedWatcher,
                       [this](const foundation::Notification &n) { updateWatcherBadge(n); });
    center.addObserver(this, KVRNotification::ShowTutorial, [this](const foundation::Notification &) {
        // The tutorial is a screen: it is shown from the main thread whoever asked for it.
        if (foundation::isMainThread()) {
            showTutorial();
        } else {
            // If the controller is destroyed before the queued call runs, the guarded pointer is
            // null and nothing happens.
            QPointer<KVRTabBarController> self(this);
            foundation::dispatchMainAsync([self] {
                if (self)
                    self->showTutorial();
            });
        }
    });
    sys::PasscodeLock::sharedUser().setDelegate(this, this);
    // These lookups run after the base viewDidLoad, because findTab returns null until the view is
    // loaded.
    getDownloadsTab();
    getWatcherTab();
    // Counts that changed before this screen existed would otherwise show only at the next change.
    updateDownloadsBadge();
    // The notification's content is never read, so an empty one is enough.
    updateWatcherBadge({});
}

void KVRTabBarController::viewDidAppear(bool animated)
{
    ui::TabBarController::viewDidAppear(animated);
    // At launch the window's first frame shows the tabs: what the sequence presents fades in from
    // nothing anyway, so it is made after that frame rather than holding it up.
    ui::Window *window = ui::Window::windowOf(view());
    // When there is no window, or the first frame has already been shown, the sequence step runs
    // at once.
    if (window && !window->hasShownFirstFrame()) {
        QPointer<KVRTabBarController> self(this);
        window->afterFirstFrame([self] {
            // The tabs may be hidden or gone once the frame has passed. In that case nothing is
            // presented, and the next appearance tries again.
            if (self && self->isViewVisible())
                self->showModals();
        });
        return;
    }
    showModals();
}

// ---- Badges ------------------------------------------------------------------------------------------

ui::TabBarItem *KVRTabBarController::findTab(int defaultIndex, const QMetaObject &rootClass) const
{
    if (!isViewLoaded())
        return nullptr;
    const std::vector<ui::TabBarItem *> items = const_cast<KVRTabBarController *>(this)->tabBar()->items();
    // The default applies when no stack's root is of the class. For example, downloads falls back
    // to item 2, the third tab.
    ui::TabBarItem *found = defaultIndex < int(items.size()) ? items[size_t(defaultIndex)] : nullptr;
    const std::vector<ui::ViewController *> controllers = viewControllers();
    for (size_t i = 0; i < controllers.size(); ++i) {
        auto *stack = qobject_cast<ui::NavigationController *>(controllers[i]);
        // Tabs that are not navigation stacks, and empty stacks, cannot hold the wanted root, so
        // they are skipped.
        if (!stack || stack->viewControllers().empty())
            continue;
        // Exactly this class, not a subclass of it.
        if (stack->viewControllers().front()->metaObject() == &rootClass) {
            // Controller i is paired with bar item i. A match replaces the default, and gives null
            // if the bar has fewer items than there are controllers.
            found = i < items.size() ? items[i] : nullptr;
            break;
        }
    }
    return found;
}

void KVRTabBarController::getDownloadsTab()
{
    m_downloadTab = findTab(2, KVRDownloaderTableViewController::staticMetaObject);
}

void KVRTabBarController::getWatcherTab()
{
    m_watcherTab = findTab(3, KVRThreadWatcherTableViewController::staticMetaObject);
}

void KVRTabBarController::setBadge(ui::TabBarItem *item, qint64 count)
{
    if (!item)
        return;
    // A count of zero clears the badge. Any other count is shown as its number, so 3 shows "3".
    item->setBadgeValue(count == 0 ? QString() : QString::number(count));
}

void KVRTabBarController::updateDownloadsBadge()
{
    if (!foundation::isMainThread()) {
        QPointer<KVRTabBarController> self(this);
        foundation::dispatchMainAsync([self] {
            if (self)
                self->updateDownloadsBadge();
        });
        return;
    }
    // The lookup is retried if it failed earlier (for example before the view loaded) or if the
    // guarded item has since been destroyed.
    if (!m_downloadTab)
        getDownloadsTab();
    // The badge shows the size of the manager's whole downloads list.
    setBadge(m_downloadTab, DownloadManager::sharedManager()->downloads().size());
}

void KVRTabBarController::updateWatcherBadge(const foundation::Notification &)
{
    if (!foundation::isMainThread()) {
        // The notification's object is not used: the count is read from the watcher on the main thread.
        QPointer<KVRTabBarController> self(this);
        foundation::dispatchMainAsync([self] {
            if (self)
                self->updateWatcherBadge({});
        });
        return;
    }
    if (!m_watcherTab)
        getWatcherTab();
    setBadge(m_watcherTab, KVRThreadWatcher::sharedWatcher()->unviewedThreads());
}

// ---- First-run sequence --------------------------------------------------------------------------------

int KVRTabBarController::compareVersions(const QString &a, const QString &b)
{
    // Two cursors walk the strings side by side. Digit runs compare as whole numbers, and every
    // other character compares by its code unit. For "1.9" against "1.10": the runs "1" and "1"
    // match, "." matches ".", then the run "9" (one digit) is shorter than "10" (two digits), so
    // the result is -1.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Compare the runs as numbers of any length: without leading zeros, longer is larger.
            QStringView ra = QStringView(a).mid(i, ei - i);
            QStringView rb = QStringView(b).mid(j, ej - j);
            // Leading zeros are dropped but at least one digit is kept, so "007" and "7" are equal
            // and "000" becomes "0".
            while (ra.size() > 1 && ra.front() == u'0')
                ra = ra.mid(1);
            while (rb.size() > 1 && rb.front() == u'0')
                rb = rb.mid(1);
            if (ra.size() != rb.size())
                return ra.size() < rb.size() ? -1 : 1;
            // With the zeros gone and the lengths equal, comparing the digits as characters gives
            // numeric order.
            if (const int c = ra.compare(rb); c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // A digit facing a non-digit, or two non-digits, compares as single characters. For
        // example, "1a" is less than "1b".
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is a prefix of the other, so the longer one is larger. For "1.0" against "1.0.1", b
    // has text left over, which gives -1.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

void KVRTabBarController::showModals()
{
    KVRSettingsManager *settings = KVRSettingsManager::sharedManager();
    // Once hasViewedModals is set, no step is ever shown again. While any screen is presented,
    // this call does nothing and a later call resumes the sequence.
    if (presentedViewController() || settings->hasViewedModals()) {
        foundation::log(QStringLiteral("Already one controller presented."));
        return;
    }
    if (!settings->agreedToEULA()) {
        showEULA();
    } else if (!settings->shownTutorial()) {
        showTutorial();
    } else if (compareVersions(settings->latestWhatsNewShown(), KVRSharedMethods::appVersion()) < 0) {
        showWhatsNew();
    } else {
        // No step is left. The stored flag ends the sequence for this call and every later one.
        settings->setObjectForSettingKeyReload(true, KVRSettingKey::HasViewedModalsV1, true);
    }
}

void KVRTabBarController::showEULA()
{
    auto *eula = new KVREULAViewController;
    eula->setDelegate(this);
    auto *nav = new ui::NavigationController(eula);
    nav->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
    presentViewController(nav, true);
}

void KVRTabBarController::EULAControllerDidSelectOptionAgreed(KVREULAViewController *controller, bool agreed)
{
    // The answer is stored as given. When it is false, the next showModals finds the agreement
    // missing and presents it again.
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(agreed, KVRSettingKey::AgreedToEULAv1, true);
    QPointer<KVRTabBarController> self(this);
    // showModals runs only after the dismissal completes; before that, presentedViewController is
    // still set and would stop it.
    controller->dismissViewController(true, [self] {
        if (self)
            self->showModals();
    });
}

void KVRTabBarController::showWhatsNew()
{
    // The flag allows one attempt per controller. The stored version stops repeats across loads.
    if (m_shownWhatsNew)
        return;
    m_shownWhatsNew = true;
    const QString version = KVRSharedMethods::appVersion();
    // Stored without a reload: the sequence finishes at the first step after the next load.
    KVRSettingsManager::sharedManager()->setObjectForSettingKey(version, KVRSettingKey::LatestWhatsNewVersionShown);
    const std::optional<QString> text = KVRSharedMethods::whatsNewForVersion(version);
    // The version is already stored, so a version with no text still counts as shown.
    if (!text) {
        foundation::log(QStringLiteral("Nothing new for this version :("));
        return;
    }
    auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("WHAT'S_NEW")), *text,
                                                                ui::AlertControllerStyle::Alert);
    alert->addAction(foundation::tr(QStringLiteral("OK")), ui::AlertActionStyle::Default);
    presentViewController(alert, true);
}

// ---- Tutorial ----------------------------------------------------------------------------------------

std::vector<KVRTutorialPage> KVRTabBarController::tutorialPages()
{
    static const char *const keys[][2] = {
        {"MANAGE_BOARDS", "MANAGE_BOARDS_NOTE"},
        {"DELETE_BOARDS", "DELETE_BOARDS_NOTE"},
        {"ADD_BOARDS", "ADD_BOARDS_NOTE"},
        {"HIDE_THREAD", "HIDE_THREAD_NOTE"},
        {"THREAD_INFORMATION", "THREAD_INFORMATION_NOTE"},
        {"DOWNLOAD_MEDIA", "DOWNLOAD_MEDIA_NOTE"},
        {"ADD_TO_WATCHER", "ADD_TO_WATCHER_NOTE"},
        {"SCROLL_TO_BOTTOM", "SCROLL_TO_BOTTOM_NOTE"},
        {"LINK_THREAD", "LINK_THREAD_NOTE"},
        {"ADD_REPLIES", "ADD_REPLY_NOTE"},
        {"ADD_MEDIA", "ADD_MEDIA_NOTE"},
        {"ADD_COMMENTS", "ADD_COMMENT_NOTE"},
        // Its own detail text: the title alone repeated as the body says nothing.
        {"COMMENT_ACTIONS", "COMMENT_ACTIONS_NOTE"},
        {"HIDE_COMMENTS", "HIDE_COMMENTS_NOTE"},
        {"SEARCH_IMAGE", "SEARCH_IMAGE_NOTE"},
    };
    // A key missing from the string table reads as empty text, not as the key.
    const auto text = [](const char *key) {
        const QString k = QString::fromLatin1(key);
        const QString t = foundation::tr(k);
        return t == k ? QString() : t;
    };
    std::vector<KVRTutorialPage> pages;
    int index = 0;
    for (const auto &pair : keys) {
        // Picture names follow the order of the array: the first pair gets "0.png" and the
        // fifteenth gets "14.png". Reordering the array means renaming the images.
        pages.emplace_back(text(pair[0]), text(pair[1]), ui::imageNamed(QStringLiteral("%1.png").arg(index++)));
    }
    return pages;
}

void KVRTabBarController::showTutorial()
{
    foundation::log(QStringLiteral("Show tutorial."));
    // Passing this as the delegate routes the pager's end to introDidFinish.
    ui::ViewController *screen = introductionViewWithTutorialPages(tutorialPages(), this);
    // Held through a guarded pointer, so it reads null once the tutorial screen has been freed.
    m_tutorialView = screen;
    auto *nav = new KVRPortraitNavigationController(screen);
    nav->setNavigationBarHidden(true);
    nav->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
    // The tutorial is presented from the selected tab's screen when there is one, otherwise from
    // the tab controller itself.
    ui::ViewController *presenter = selectedViewController() ? selectedViewController() : this;
    presenter->presentViewController(nav, true);
    // Another screen is up (the kit refuses a second presentation): this tutorial is not shown.
    if (nav->presentingViewController() == nullptr)
        delete nav;
}

void KVRTabBarController::introDidFinish(views::IntroView *, views::IntroFinishType type)
{
    // The setting is saved however the pager ended, so the sequence never offers the tutorial
    // again.
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(true, KVRSettingKey::ShownTutorial, true);
    // Null when the tutorial screen has already been freed; there is then nothing to dismiss.
    if (!m_tutorialView)
        return;
    // Swiping past the last page only dismisses. Nothing calls showModals here, so the sequence
    // waits for its next call.
    if (type == views::IntroFinishType::SwipedPastLastPage) {
        m_tutorialView->dismissViewController(true);
        return;
    }
    auto *stack = qobject_cast<ui::NavigationController *>(selectedViewController());
    // Worked out from the tab selected when the pager finished: the hint alert is shown only when
    // that tab's root is the boards list.
    const bool onBoards = stack && !stack->viewControllers().empty()
        && qobject_cast<KVRBoardsTableViewController *>(stack->viewControllers().front());
    QPointer<KVRTabBarController> self(this);
    m_tutorialView->dismissViewController(true, [self, onBoards] {
        if (!self || !onBoards)
            return;
        auto *alert = ui::AlertController::alertControllerWithTitle(
            foundation::tr(QStringLiteral("INFORMATION")),
            foundation::tr(QStringLiteral("TUTORIAL_CAN_BE_ACCESSED_IN_THE_SETTINGS_PANEL")),
            ui::AlertControllerStyle::Alert);
        // The action posts showModals to the main queue, so it runs after the action handler has
        // returned.
        alert->addAction(QStringLiteral("OK"), ui::AlertActionStyle::Default, [self](ui::AlertAction *) {
            foundation::dispatchMainAsync([self] {
                if (self)
                    self->showModals();
            });
        });
        // Presented only when the boards tab was selected. Otherwise no alert appears and
        // showModals is not called from here.
        self->presentViewController(alert, true);
    });
}

// ---- Passcode lock -------------------------------------------------------------------------------------

void KVRTabBarController::passcodeWasEnteredSuccessfully()
{
    foundation::log(QStringLiteral("CORRECT"));
    // A successful unlock runs one step of the first-run sequence.
    showModals();
}

void KVRTabBarController::passcodeViewControllerWillClose()
{
    // Closing the lock screen is announced to other objects through the default notification
    // center.
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::PasscodeHidden);
}
