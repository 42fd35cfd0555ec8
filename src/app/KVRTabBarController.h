#pragma once

#include "app/KVRTutorialPage.h"
#include "platform/system/passcode_lock.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/views/intro_view.h"
#include "common/KVREULAViewController.h"

#include <QPointer>
#include <vector>

namespace foundation {
struct Notification;
}

// The root of the main window: five navigation stacks (boards, gallery, downloads, watcher, settings).
// It keeps the downloads and watcher badges current, runs the first-run sequence one step each time it
// appears (agreement, tutorial, what's new, then done for good), shows the tutorial on request, and is
// the passcode lock's delegate.
class KVRTabBarController : public ui::TabBarController,
                            public KVREULAViewControllerDelegate,
                            public sys::PasscodeLockDelegate,
                            public views::IntroViewDelegate
{
    Q_OBJECT

public:
    explicit KVRTabBarController(QObject *parent = nullptr);
    ~KVRTabBarController() override;

    ui::TabBarItem *downloadTab() const { return m_downloadTab; }
    ui::TabBarItem *watcherTab() const { return m_watcherTab; }
    // The screen holding the last tutorial's pager.
    ui::ViewController *tutorialView() const { return m_tutorialView; }
    bool shownWhatsNew() const { return m_shownWhatsNew; }

    // One step of the first-run sequence.
    void showModals();
    void showEULA();
    void showWhatsNew();
    void showTutorial();

    void getDownloadsTab();
    void getWatcherTab();
    // Badges from the current counts; safe to call from any thread (the change is made on the main one).
    void updateDownloadsBadge();
    void updateWatcherBadge(const foundation::Notification &notification);

    // The fifteen pages of the tutorial, in order.
    static std::vector<KVRTutorialPage> tutorialPages();
    // Numeric comparison of version texts: runs of digits compare as numbers ("1.9" < "1.10",
    // "1.0" < "1.0.1"). Negative, 0 or positive.
    static int compareVersions(const QString &a, const QString &b);

    // Agreement screen.
    void EULAControllerDidSelectOptionAgreed(KVREULAViewController *controller, bool agreed) override;
    // Introduction pager.
    void introDidFinish(views::IntroView *intro, views::IntroFinishType type) override;
    // Passcode lock.
    void passcodeWasEnteredSuccessfully() override;
    void passcodeViewControllerWillClose() override;

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    ui::TabBarItem *findTab(int defaultIndex, const QMetaObject &rootClass) const;
    void setBadge(ui::TabBarItem *item, qint64 count);

    QPointer<ui::TabBarItem> m_downloadTab;
    QPointer<ui::TabBarItem> m_watcherTab;
    QPointer<ui::ViewController> m_tutorialView;
    bool m_shownWhatsNew = false;
};
