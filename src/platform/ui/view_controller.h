#pragma once

// A view controller: owns a root view made on first access and receives the appearance callbacks in
// the toolkit's order from the container that shows it (navigation controller, tab bar controller,
// modal presentation, window).
//
// Ownership: a controller in a container or presented by another is owned by it (QObject parent).
// A controller popped or dismissed is freed once the transition is over unless it was given another
// QObject parent by then.

#include "platform/ui/view.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace ui {

class NavigationItem;
class BarButtonItem;
class TabBarItem;
class NavigationController;
class TabBarController;
class ViewControllerTransitioningDelegate;

enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext, OverFullScreen, Custom };
enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };
// Status-bar styles exist so screens can state them; the desktop has no status bar to colour.
enum class StatusBarStyle { Default, LightContent };

class ViewController : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void()>;

    explicit ViewController(QObject *parent = nullptr);
    ~ViewController() override;

    // The root view, loaded on first access: loadView, then viewDidLoad.
    View *view();
    bool isViewLoaded() const { return m_view != nullptr; }
    // Replaces the root view (normally from loadView).
    void setView(View *view);

    QString title() const { return m_title; }
    virtual void setTitle(const QString &title);

    NavigationItem *navigationItem();
    // What the desktop window's title says while this screen is in front: its navigation title.
    virtual QString titleForWindow();
    // Ctrl+F: puts the cursor in the screen's search field, showing it first when it is scrolled
    // away; false when the screen has none. By default the first search bar shown in the view.
    virtual bool focusSearchField();
    // F5 or Ctrl+R: the screen asks again for what it shows, as its pull-down does; a load under way
    // starts anew. By default the first refresh control shown in the view; false when there is none.
    virtual bool refreshByKey();
    // The widget that takes the keys when this screen comes in front (shown, presented, pushed, its tab
    // chosen) and holds none yet: by default the largest of its view's widgets that take keys (a page, a
    // list, a field), else the view itself, whose keys reach its parents.
    virtual QWidget *viewForKeys();
    // Gives the keys to the screen in front of `host`'s window, at `remembered` when that still shows on it,
    // else at the screen's viewForKeys. An alert up keeps them.
    static void returnFocusToFront(QWidget *host, QWidget *remembered);
    // A navigation stack shows its root's item unless it was given one of its own.
    virtual TabBarItem *tabBarItem();
    void setTabBarItem(TabBarItem *item);

    std::vector<BarButtonItem *> toolbarItems() const { return m_toolbarItems; }
    void setToolbarItems(const std::vector<BarButtonItem *> &items, bool animated = false);

    bool hidesBottomBarWhenPushed() const { return m_hidesBottomBar; }
    void setHidesBottomBarWhenPushed(bool h) { m_hidesBottomBar = h; }

    // Containment.
    ViewController *parentViewController() const { return m_parent; }
    std::vector<ViewController *> childViewControllers() const { return m_children; }
    void addChildViewController(ViewController *child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController *) {}
    virtual void didMoveToParentViewController(ViewController *) {}
    NavigationController *navigationController() const;
    TabBarController *tabBarController() const;

    // Modal presentation. The presentation is made by the outermost container of this controller,
    // which covers its window with the presented controller's view (a form sheet is a centred panel
    // over a dimmed window). A container that already presents something refuses with a warning, and
    // frees the refused controller when nothing owns it. The presented screen takes the keys; they go back
    // where they were when it is dismissed.
    void presentViewController(ViewController *vc, bool animated, Completion completion = {});
    // Dismisses what this controller presents, or, when it presents nothing, the presentation that
    // shows this controller. Controllers presented above it go too.
    void dismissViewController(bool animated, Completion completion = {});
    ViewController *presentedViewController() const;
    ViewController *presentingViewController() const;
    bool isBeingPresented() const { return m_beingPresented; }
    bool isBeingDismissed() const { return m_beingDismissed; }
    bool isMovingToParentViewController() const { return m_movingTo; }
    bool isMovingFromParentViewController() const { return m_movingFrom; }

    ModalPresentationStyle modalPresentationStyle() const { return m_presentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle s) { m_presentationStyle = s; }
    ModalTransitionStyle modalTransitionStyle() const { return m_transitionStyle; }
    void setModalTransitionStyle(ModalTransitionStyle s) { m_transitionStyle = s; }
    // Not owned. When it answers an animator for this controller, presenting and dismissing it
    // animated run that animator instead of the kit's own slide.
    ViewControllerTransitioningDelegate *transitioningDelegate() const;
    void setTransitioningDelegate(ViewControllerTransitioningDelegate *delegate);
    // Size of a form sheet on a large window (it shrinks to fit small ones).
    QSizeF preferredContentSize() const { return m_preferredSize; }
    void setPreferredContentSize(const QSizeF &s) { m_preferredSize = s; }

    // True between viewWillAppear and viewWillDisappear: the view is in a window and shown.
    bool isViewVisible() const { return m_state == Appearing || m_state == Appeared; }

    // Rotation and the status bar do not exist on the desktop; these keep the screens' statements.
    virtual bool shouldAutorotate() const { return true; }
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    void setNeedsStatusBarAppearanceUpdate() {}

    // The editing state a screen's Edit button toggles (table view controllers pass it on).
    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated);
    // A bar button item that toggles editing, titled Edit/Done.
    BarButtonItem *editButtonItem();

    // Drives the appearance callbacks of this controller and of the children it shows. Containers
    // call these; a screen that embeds a child controller by hand may too.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // The children whose views are shown while this controller is: all children by default; the
    // navigation controller answers its top controller, the tab bar controller the selected one.
    virtual std::vector<ViewController *> visibleChildViewControllers() const { return m_children; }

    // Writing on this screen that the user has not seen accepted (a post being written or on its way).
    // No key and no hand-over throws it away: Escape in a one-line field of a screen holding it only
    // leaves the field, cancelling such a screen by Escape asks first, and a screen opened from outside
    // leaves it open. None by default.
    virtual bool holdsUnsentWriting() const { return false; }
    // Whether the screen's Cancel keeps its writing just now (a form whose Close only stops waiting for a
    // post on its way), so that Escape need not ask before pressing it.
    virtual bool cancelKeepsWriting() const { return false; }
    // This controller, the children it contains or a screen presented over it holds unsent writing.
    bool holdsUnsentWritingAnywhere() const;

Q_SIGNALS:
    void titleChanged(const QString &title);
    void toolbarItemsChanged();

protected:
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewWillDisappear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidDisappear(bool animated) { Q_UNUSED(animated); }
    // Around the root view's layout pass.
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    // Frees a controller that left its container once nothing took it (see the class comment).
    static void releaseLater(ViewController *vc);
    // Whether `screen` may be opened (pushed or presented) from `from`: false when a press asks for a screen
    // of the kind of the one it would open from while that one still comes in (a second click the window
    // system did not take for a double click), which the caller then drops. Otherwise `screen` is the
    // opening under way.
    static bool takeOpening(ViewController *screen, ViewController *from);
    void setParentViewControllerInternal(ViewController *parent);

private:
    friend class View;
    friend class NavigationController;
    friend class TabBarController;
    friend class Presentation;

    enum AppearanceState { Disappeared, Appearing, Appeared, Disappearing };
    ViewController *presentationRoot() const;
    // Whether `focus` (none counts as inside) lies in the views of `controllers` or their layers.
    static bool focusIsInside(QWidget *focus, const std::vector<QPointer<ViewController>> &controllers);
    // A screen that came in front takes the keys at the next turn unless they are in it already.
    void takeKeysWhenInFront();
    void rootViewLaidOut(bool before);

    QPointer<View> m_view;
    bool m_loadingView = false;
    QString m_title;
    NavigationItem *m_navigationItem = nullptr;
    QPointer<TabBarItem> m_tabBarItem;
    bool m_explicitTabBarItem = false;
    std::vector<BarButtonItem *> m_toolbarItems;
    bool m_hidesBottomBar = false;
    QPointer<ViewController> m_parent;
    std::vector<ViewController *> m_children;
    QPointer<ViewController> m_presented;
    QPointer<ViewController> m_presenting;
    QPointer<View> m_presentationLayer;  // the layer over the window that shows this presented controller
    QPointer<QWidget> m_focusBeforePresentation;
    bool m_beingPresented = false;
    bool m_beingDismissed = false;
    bool m_movingTo = false;
    bool m_movingFrom = false;
    ModalPresentationStyle m_presentationStyle = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle m_transitionStyle = ModalTransitionStyle::CoverVertical;
    QPointer<QObject> m_transitioningDelegate;
    QSizeF m_preferredSize;
    AppearanceState m_state = Disappeared;
    bool m_transitionAnimated = false;
    bool m_editing = false;
    BarButtonItem *m_editItem = nullptr;
};

} // namespace ui
