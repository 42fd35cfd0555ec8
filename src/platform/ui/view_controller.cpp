/*
 * Implements the controller side of the kit: a controller creates its root View on first use,
 * keeps a parent/child tree of controllers, passes appearance callbacks (will/did appear and
 * disappear) down that tree, and presents or dismisses another controller in a PresentationLayer
 * laid over the host window. Presentation links live on the root of each controller tree
 * (presentationRoot): m_presented and m_presenting join roots into a chain, and each presented
 * controller holds its own layer. Presenting and dismissing each build a finish closure that ends
 * appearance transitions and tidies up; it runs at once, after a built-in slide or fade, or when a
 * transitioning delegate's animator completes. Keyboard focus is handed to the screen in front on
 * a later event loop pass, at the widget viewForKeys picks.
 */
#include "platform/ui/view_controller.h"

#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/appearance.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/tab_order.h"
#include "platform/ui/transitioning.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace ui {

namespace {

void takeKeysIfInFront(const QPointer<ViewController> &self);

// Seconds taken by the built-in slide and fade of both presentation and dismissal.
constexpr double TransitionDuration = 0.3;

// The layer a presented controller's view sits in: it covers the host window, follows its size and,
// for sheets and alerts, dims what is beneath and swallows clicks on it.
class PresentationLayer : public View {
public:
    // The layer filters the host's events so it can keep the host's size; it dims only for form
    // sheet, page sheet and custom styles, and a dimming layer never counts as covering its
    // presenter (see coversPresenter).
    PresentationLayer(QWidget *host, ViewController *presented)
        : View(host)
        , m_presented(presented)
    {
        host->installEventFilter(this);
        setFrame(QRectF(host->rect()));
        const auto style = presented->modalPresentationStyle();
        m_dims = style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::Custom
                 || style == ModalPresentationStyle::PageSheet;
        if (m_dims)
            setBackgroundColor(QColor(0, 0, 0, 100));
        // In front of the screens beneath: Tab walks this layer only.
        setFrontLayer(this, true);
        raise();
    }

    // Example: a form sheet with no preferred size in a 1000x800 window gets 540x620, within the
    // 960x760 bound, centred at (230, 90). In a 600x500 window the bound 560x460 gives 540x460 at
    // (30, 20). In a 350x300 window the height bound is 260, under 320, so the full bounds are
    // used. A page sheet defaults to 768 wide and full height, which the bound then shortens by
    // 40. A custom style uses the view's sizeThatFits, clipped to the layer, centred with no
    // margin.
    QRectF contentFrame() const
    {
        const QRectF b = bounds();
        if (!m_presented)
            return b;
        switch (m_presented->modalPresentationStyle()) {
        case ModalPresentationStyle::FormSheet:
        case ModalPresentationStyle::PageSheet: {
            QSizeF s = m_presented->preferredContentSize();
            if (s.isEmpty())
                s = m_presented->modalPresentationStyle() == ModalPresentationStyle::FormSheet ? QSizeF(540, 620)
                                                                                               : QSizeF(768, b.height());
            s = s.boundedTo(QSizeF(b.width() - 40, b.height() - 40));
            if (s.width() < 320 || s.height() < 320)
                return b;  // a small window shows the sheet full size
            return QRectF(b.center().x() - s.width() / 2, b.center().y() - s.height() / 2, s.width(), s.height());
        }
        case ModalPresentationStyle::Custom: {
            const QSizeF s = m_presented->view()->sizeThatFits(b.size()).boundedTo(b.size());
            return QRectF(b.center().x() - s.width() / 2, b.center().y() - s.height() / 2, s.width(), s.height());
        }
        default:
            return b;
        }
    }

    // Skipped while m_animating so layout does not overwrite the frames a running transition is
    // changing; the finish and undo closures clear the flag, and undo lays out again.
    void layoutSubviews() override
    {
        if (m_presented && m_presented->isViewLoaded() && !m_animating)
            m_presented->view()->setFrame(contentFrame());
    }

    // When true the presenter is hidden behind the layer and gets disappear and appear callbacks,
    // and the built-in transition slides; sheets, alerts in custom style and over-full-screen
    // leave the presenter counted as on screen, and they fade.
    bool coversPresenter() const { return !m_dims && m_presented && m_presented->modalPresentationStyle() != ModalPresentationStyle::OverFullScreen; }

    bool m_animating = false;

protected:
    // Returns false so the host still handles its own resize after the layer has followed it.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == parentWidget() && e->type() == QEvent::Resize)
            setFrame(QRectF(parentWidget()->rect()));
        return false;
    }
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }  // modal: nothing beneath gets the click

private:
    QPointer<ViewController> m_presented;
    bool m_dims = false;
};

} // namespace

ViewController::ViewController(QObject *parent)
    : QObject(parent)
{
}

// Unlinks from the parent's child list and clears each child's back pointer so neither side keeps
// a dangling link; the layer and view are reached through QPointers, so one already deleted is
// skipped as null.
ViewController::~ViewController()
{
    if (m_parent)
        std::erase(m_parent->m_children, this);
    for (ViewController *c : m_children)
        c->m_parent = nullptr;
    delete m_presentationLayer.data();
    delete m_view.data();
}

// m_loadingView makes a call to view() from inside loadView return null instead of recursing. If
// loadView set no view, a plain View is used. viewDidLoad runs after the flag is cleared, so it
// may call view() freely.
View *ViewController::view()
{
    if (!m_view && !m_loadingView) {
        m_loadingView = true;
        loadView();
        if (!m_view)
            setView(new View);
        m_loadingView = false;
        viewDidLoad();
    }
    return m_view;
}

// The back link lets the view find its controller (View::viewController).
void ViewController::setView(View *view)
{
    m_view = view;
    if (view)
        view->m_controller = this;
}

// The default root view is a plain View filled with the appearance's background colour.
void ViewController::loadView()
{
    auto *v = new View;
    v->setBackgroundColor(Appearance::shared().color(appearance::BackgroundColor));
    setView(v);
}

// Turns one layout notification into the matching will or did callback; before is true ahead of
// the pass.
void ViewController::rootViewLaidOut(bool before)
{
    if (before)
        viewWillLayoutSubviews();
    else
        viewDidLayoutSubviews();
}

// The title goes to the navigation item and, unless the tab item is a system item with its own
// fixed title, to the tab item; the window recomputes its title only while the view is in one.
void ViewController::setTitle(const QString &title)
{
    m_title = title;
    navigationItem()->setTitle(title);
    if (m_tabBarItem && !m_tabBarItem->isSystemItem())
        m_tabBarItem->setTitle(title);
    Q_EMIT titleChanged(title);
    if (m_view)
        if (Window *w = Window::windowOf(m_view))
            w->setNeedsTitleUpdate();
}

// The navigation item's title wins when it is not empty, since it can be set apart from setTitle.
QString ViewController::titleForWindow()
{
    const QString shown = navigationItem()->title();
    return shown.isEmpty() ? m_title : shown;
}

// The first visible, enabled search bar in findChildren order is used; the result is whether it
// became first responder, and false when the view is not loaded or no bar qualifies.
bool ViewController::focusSearchField()
{
    if (!isViewLoaded())
        return false;
    for (SearchBar *bar : m_view->findChildren<SearchBar *>()) {
        if (!bar->isVisibleTo(m_view->window()) || !bar->isEnabled())
            continue;
        // A search bar above a list's rows may be scrolled away: it comes into view first.
        if (ScrollView *scroll = ScrollView::enclosingScrollView(bar); scroll && scroll->documentView()
            && scroll->documentView()->isAncestorOf(bar)) {
            scroll->scrollRectToVisible(QRectF(bar->mapTo(scroll->documentView(), QPoint(0, 0)), bar->size()), false);
        }
        return bar->becomeFirstResponder();
    }
    return false;
}

// The controller's own view, when it is a scroll view, is tried before nested ones; only the first
// visible scroll view with an enabled refresh control is triggered, and true reports that one was.
bool ViewController::refreshByKey()
{
    if (!isViewLoaded())
        return false;
    QList<ScrollView *> scrolls = m_view->findChildren<ScrollView *>();
    if (auto *own = qobject_cast<ScrollView *>(m_view))
        scrolls.prepend(own);
    for (ScrollView *scroll : scrolls) {
        RefreshControl *control = scroll->refreshControl();
        if (control && scroll->isVisibleTo(m_view->window()) && control->isEnabled()) {
            control->userTriggeredAnew();
            return true;
        }
    }
    return false;
}

// Made on first use and seeded with the current title, so a title set earlier shows at once.
NavigationItem *ViewController::navigationItem()
{
    if (!m_navigationItem) {
        m_navigationItem = new NavigationItem(this);
        m_navigationItem->setTitle(m_title);
    }
    return m_navigationItem;
}

TabBarItem *ViewController::tabBarItem()
{
    // Made on first use with the current title and no images, owned by this controller.
    if (!m_tabBarItem)
        m_tabBarItem = new TabBarItem(m_title, {}, {}, this);
    return m_tabBarItem;
}

// An item with no QObject parent is adopted. Handing the tab controller its own list again makes
// it rebuild its bar from the current items.
void ViewController::setTabBarItem(TabBarItem *item)
{
    if (item && !item->parent())
        item->setParent(this);
    m_tabBarItem = item;
    m_explicitTabBarItem = item != nullptr;
    if (auto *tab = tabBarController())
        tab->setViewControllers(tab->viewControllers());
}

// The animated flag is not used; items without a QObject parent are adopted so they live as long
// as this controller.
void ViewController::setToolbarItems(const std::vector<BarButtonItem *> &items, bool)
{
    m_toolbarItems = items;
    for (BarButtonItem *i : items)
        if (i && !i->parent())
            i->setParent(this);
    Q_EMIT toolbarItemsChanged();
}

// Moving to a new parent also makes it the QObject parent, so this controller is deleted with it;
// setting the same parent again does nothing, so a child is never listed twice.
void ViewController::setParentViewControllerInternal(ViewController *parent)
{
    if (m_parent == parent)
        return;
    if (m_parent)
        std::erase(m_parent->m_children, this);
    m_parent = parent;
    if (parent) {
        parent->m_children.push_back(this);
        setParent(parent);
    }
}

// Null and re-adding are ignored; willMoveToParentViewController runs before the link is made, and
// didMoveToParentViewController is not called here.
void ViewController::addChildViewController(ViewController *child)
{
    if (!child || child->m_parent == this)
        return;
    child->willMoveToParentViewController(this);
    child->setParentViewControllerInternal(this);
}

// didMoveToParentViewController(nullptr) runs after the link is gone; a controller without a
// parent is left alone.
void ViewController::removeFromParentViewController()
{
    if (!m_parent)
        return;
    std::erase(m_parent->m_children, this);
    m_parent = nullptr;
    didMoveToParentViewController(nullptr);
}

NavigationController *ViewController::navigationController() const
{
    // Walks up the parents, so the nearest enclosing navigation controller is returned.
    for (ViewController *p = m_parent; p; p = p->m_parent)
        if (auto *nav = qobject_cast<NavigationController *>(p))
            return nav;
    return nullptr;
}

TabBarController *ViewController::tabBarController() const
{
    // Same walk as navigationController: the nearest enclosing tab bar controller wins.
    for (ViewController *p = m_parent; p; p = p->m_parent)
        if (auto *tab = qobject_cast<TabBarController *>(p))
            return tab;
    return nullptr;
}

// The animated flag is not used; the edit button, if made, shows Done in Done style while editing
// and Edit in plain style otherwise.
void ViewController::setEditing(bool editing, bool)
{
    m_editing = editing;
    if (m_editItem) {
        m_editItem->setTitle(editing ? BarButtonItem::systemTitle(BarButtonSystemItem::Done)
                                     : BarButtonItem::systemTitle(BarButtonSystemItem::Edit));
        m_editItem->setStyle(editing ? BarButtonItemStyle::Done : BarButtonItemStyle::Plain);
    }
}

BarButtonItem *ViewController::editButtonItem()
{
    // Each tap toggles editing with animation. Calling setEditing with the current state brings a
    // new item in line, so it reads Done if editing was already on.
    if (!m_editItem) {
        m_editItem = new BarButtonItem(BarButtonItem::systemTitle(BarButtonSystemItem::Edit), BarButtonItemStyle::Plain,
                                       [this](BarButtonItem *) { setEditing(!m_editing, true); }, this);
        setEditing(m_editing, false);
    }
    return m_editItem;
}

// ---- appearance callbacks ----

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    // A second call in the same direction is ignored, so viewWillAppear never runs twice for one
    // appearance; appearing loads the view first.
    if (appearing) {
        if (m_state == Appearing || m_state == Appeared)
            return;
        view();
        m_state = Appearing;
        m_transitionAnimated = animated;
        viewWillAppear(animated);
        // Deferred: the keys are taken on a later event loop pass, once this screen is really in
        // front.
        takeKeysWhenInFront();
    } else {
        if (m_state == Disappearing || m_state == Disappeared)
            return;
        m_state = Disappearing;
        m_transitionAnimated = animated;
        viewWillDisappear(animated);
    }
    // Children shown inside this controller follow it, after it ("will" goes outside in).
    for (ViewController *child : visibleChildViewControllers())
        if (child)
            child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    // Only a pending transition is ended. The child list is copied because callbacks may add or
    // remove children; all children are asked, and one with nothing pending returns at once.
    if (m_state != Appearing && m_state != Disappearing)
        return;
    // "Did" goes inside out, so a container's viewDidAppear sees its children already on screen.
    const auto children = m_children;
    for (ViewController *child : children)
        if (child)
            child->endAppearanceTransition();
    if (m_state == Appearing) {
        m_state = Appeared;
        // The window title is refreshed once the screen has fully appeared, since only then is it
        // the one in front.
        if (m_view)
            if (Window *w = Window::windowOf(m_view))
                w->setNeedsTitleUpdate();
        viewDidAppear(m_transitionAnimated);
        // A presented screen (an alert, a sheet, a picker) has the keys as soon as it shows: a key pressed
        // right after it came is its own.
        if (m_presenting)
            takeKeysIfInFront(this);
        takeKeysWhenInFront();
    } else if (m_state == Disappearing) {
        m_state = Disappeared;
        viewDidDisappear(m_transitionAnimated);
    }
}

void ViewController::releaseLater(ViewController *vc)
{
    // Deleted on the next event loop pass only if by then no QObject parent, controller parent or
    // presenter has claimed it; the QPointer skips a controller already deleted.
    if (!vc)
        return;
    QPointer<ViewController> p(vc);
    QTimer::singleShot(0, [p] {
        if (p && !p->parent() && !p->m_parent && !p->m_presenting)
            delete p.data();
    });
}

// ---- modal presentation ----

bool ViewController::focusIsInside(QWidget *focus, const std::vector<QPointer<ViewController>> &controllers)
{
    // No focus at all counts as inside, so the caller treats lost focus like focus lost with the
    // departing screens.
    if (!focus)
        return true;
    for (const QPointer<ViewController> &p : controllers) {
        if (!p)
            continue;
        for (QWidget *w : {static_cast<QWidget *>(p->m_view.data()), static_cast<QWidget *>(p->m_presentationLayer.data())})
            if (w && (w == focus || w->isAncestorOf(focus)))
                return true;
    }
    return false;
}

void ViewController::returnFocusToFront(QWidget *host, QWidget *remembered)
{
    // Works only for a Window host with a root controller. The walk climbs presented controllers,
    // stopping before one on its way out.
    auto *window = qobject_cast<Window *>(host);
    if (!window || !window->rootViewController())
        return;
    // An alert still up keeps the keys; otherwise the screen in front of the window takes them.
    ViewController *top = window->rootViewController();
    while (top->presentedViewController() && !top->presentedViewController()->isBeingDismissed())
        top = top->presentedViewController();
    ViewController *front = qobject_cast<AlertController *>(top) ? top : window->frontmostViewController();
    if (!front || !front->isViewLoaded() || !front->view()->isVisible())
        return;
    // Where the keys were before the presentation, when that is still on the screen in front (a page in a
    // web view, a list); else the screen's own view, whose keys reach its parents.
    QWidget *area = front->presentationRoot()->isViewLoaded() ? front->presentationRoot()->view() : front->view();
    QWidget *target = front->viewForKeys();
    // The remembered widget is used only if still visible, enabled and within the front screen's
    // area; else the widget viewForKeys picks.
    if (remembered && remembered->isVisible() && remembered->isEnabled() && area->isAncestorOf(remembered))
        target = remembered;
    target->setFocus(Qt::OtherFocusReason);
}

namespace {

// Only editable text widgets count; read-only ones do not hold typing.
bool isFieldBeingTypedIn(const QWidget *w)
{
    if (auto *line = qobject_cast<const QLineEdit *>(w))
        return !line->isReadOnly();
    if (auto *edit = qobject_cast<const QTextEdit *>(w))
        return !edit->isReadOnly();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return !plain->isReadOnly();
    return false;
}

// A widget takes keys when enabled, reachable by Tab and not transparent to mouse events.
bool takesKeys(const QWidget *w)
{
    return w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->testAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

QWidget *ViewController::viewForKeys()
{
    // A root that takes keys itself is chosen at once, with no search.
    View *root = view();
    if (takesKeys(root))
        return root;
    // Breadth first, so a list is met before the fields in its rows; what lies inside a widget that takes
    // keys is its own.
    QWidget *best = nullptr;
    qint64 bestArea = -1;
    std::vector<QWidget *> level{root};
    for (size_t i = 0; i < level.size(); ++i) {
        for (QObject *child : level[i]->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (!w || w->isWindow() || w->isHidden())
                continue;
            if (!takesKeys(w)) {
                level.push_back(w);
                continue;
            }
            // A button, switch or tab is reached by Tab only: a screen coming in front never hands its
            // keys to one, where Return would press it.
            if (w->focusPolicy() == Qt::TabFocus)
                continue;
            // The largest widget by area wins, e.g. a 320x400 list (128000) over a 300x30 field
            // (9000); with a strict comparison the first found keeps a tie. Hidden widgets and
            // separate windows are skipped with all they contain.
            const qint64 area = qint64(w->width()) * w->height();
            if (area > bestArea) {
                best = w;
                bestArea = area;
            }
        }
    }
    // When nothing below qualifies, the root gets the keys even if it does not take them itself.
    return best ? best : root;
}

namespace {

// The screen (or the topmost alert) in front takes the keys, at its viewForKeys, unless they are in it.
void takeKeysIfInFront(const QPointer<ViewController> &self)
{
    // Nothing happens unless the view is loaded and in a window and this is the topmost alert, or
    // with no alert up, the window's frontmost controller.
    QWidget *view = self && self->isViewLoaded() ? self->view() : nullptr;
    Window *window = view ? Window::windowOf(view) : nullptr;
    // An alert up takes the keys itself, the topmost one; under it, no screen does.
    AlertController *alert = AlertController::topmost();
    if (!window || (alert ? alert != self.data() : window->frontmostViewController() != self))
        return;
    // A hidden view or one being dismissed never takes the keys.
    if (!view->isVisible() || self->isBeingDismissed())
        return;
    QWidget *focus = window->focusWidget();
    if (focus && focus->isVisible()) {
        if (focus == view || view->isAncestorOf(focus))
            return;
        // A field being typed in on the screen's own bars (a search field in its title) keeps them too.
        if (NavigationController *stack = self->navigationController())
            if (isFieldBeingTypedIn(focus) && stack->isViewLoaded() && stack->view()->isAncestorOf(focus))
                return;
    }
    // Reached only when focus is elsewhere, hidden or absent.
    self->viewForKeys()->setFocus(Qt::OtherFocusReason);
}

} // namespace

void ViewController::takeKeysWhenInFront()
{
    // With no view yet there is nothing to focus, so no later pass is scheduled.
    if (!m_view)
        return;
    QPointer<ViewController> self(this);
    // The timer is tied to this controller, so it does not fire after deletion; the QPointer is
    // checked again inside.
    QTimer::singleShot(0, this, [self] { takeKeysIfInFront(self); });
}

ViewControllerTransitioningDelegate *ViewController::transitioningDelegate() const
{
    // Stored as a QObject pointer; the setter is its only writer, so the cast back holds.
    return static_cast<ViewControllerTransitioningDelegate *>(m_transitioningDelegate.data());
}

void ViewController::setTransitioningDelegate(ViewControllerTransitioningDelegate *delegate)
{
    m_transitioningDelegate = delegate;
}

ViewController *ViewController::presentationRoot() const
{
    // The topmost ancestor; presentation links are kept only there, so every child reports its
    // root's.
    const ViewController *vc = this;
    while (vc->m_parent)
        vc = vc->m_parent;
    return const_cast<ViewController *>(vc);
}

ViewController *ViewController::presentedViewController() const
{
    return presentationRoot()->m_presented;
}

ViewController *ViewController::presentingViewController() const
{
    return presentationRoot()->m_presenting;
}

void ViewController::presentViewController(ViewController *vc, bool animated, Completion completion)
{
    if (!vc)
        return;
    // Presentation is made by the root, and a root presents at most one controller at a time.
    ViewController *owner = presentationRoot();
    if (owner->m_presented) {
        qWarning("ui: %s is already presenting %s; not presenting %s", owner->metaObject()->className(),
                 owner->m_presented->metaObject()->className(), vc->metaObject()->className());
        // A refused controller that nothing owns would live, unseen, until the application ends.
        if (!vc->parent() && !vc->m_parent && !vc->m_presenting)
            releaseLater(vc);
        return;
    }
    // A controller already presented or a child elsewhere is refused and not released, since
    // something owns it.
    if (vc->m_presenting || vc->m_parent) {
        qWarning("ui: %s is already shown elsewhere", vc->metaObject()->className());
        return;
    }
    // When takeOpening refuses, the controller is released unless a QObject parent holds it.
    if (!takeOpening(vc, this)) {
        if (!vc->parent())
            releaseLater(vc);
        return;
    }
    // The host is the top-level window of the presenter's view, which is loaded here if not yet.
    QWidget *host = owner->view()->window();
    // Where the keys went before: they go back there when this presentation goes.
    vc->m_focusBeforePresentation = host->focusWidget();
    owner->m_presented = vc;
    vc->m_presenting = owner;
    // The presented controller becomes the presenter's QObject child, so it lives as long as the
    // presenter.
    vc->setParent(owner);
    // Stays true until finish runs.
    vc->m_beingPresented = true;

    // The view is added and placed before the layer shows, so the first paint already has its
    // frame.
    auto *layer = new PresentationLayer(host, vc);
    vc->m_presentationLayer = layer;
    View *v = vc->view();
    layer->addSubview(v);
    const QRectF target = layer->contentFrame();
    v->setFrame(target);
    layer->show();
    layer->raise();

    // Appearance callbacks run only when the presenter is on screen, and the presenter disappears
    // only when the layer covers it; callbacks get the requested flag, while animate also needs
    // animations enabled.
    const bool visible = owner->isViewVisible();
    const bool covers = layer->coversPresenter();
    const bool animate = animated && areAnimationsEnabled();
    if (visible) {
        if (covers)
            owner->beginAppearanceTransition(false, animated);
        vc->beginAppearanceTransition(true, animated);
    }
    QPointer<ViewController> guard(vc), ownerGuard(owner);
    // Guards are checked because either controller may be deleted during an animation. The
    // presenter's disappearance ends before the new screen's appearance, and the completion always
    // runs, even if the controller is gone.
    auto finish = [guard, ownerGuard, visible, covers, completion]() {
        if (guard) {
            if (auto *l = static_cast<PresentationLayer *>(guard->m_presentationLayer.data()))
                l->m_animating = false;
            if (ownerGuard && visible && covers)
                ownerGuard->endAppearanceTransition();
            if (visible)
                guard->endAppearanceTransition();
            guard->m_beingPresented = false;
            if (guard->isViewLoaded())
                Window::transitionEnded(guard->view());
        }
        if (completion)
            completion();
    };
    ViewControllerAnimatedTransitioning *animator = nullptr;
    // A delegate's animator is asked for only when animation was requested; its context carries
    // the target frame and the effective animate flag.
    if (animated && vc->transitioningDelegate())
        animator = vc->transitioningDelegate()->animationControllerForPresentedControllerPresentingControllerSourceController(
            vc, owner, this);
    if (animator) {
        auto context = std::make_shared<TransitionContext>();
        context->m_container = layer;
        context->m_from = owner;
        context->m_to = vc;
        context->m_presenting = true;
        context->m_animated = animate;
        context->m_presentedFrame = target;
        layer->m_animating = true;
        // A presentation cannot be cancelled: however the animation ended, the screen is shown.
        context->m_onComplete = [finish](bool) { finish(); };
        animator->animateTransition(context);
        return;
    }
    // Without animation, finish runs now, so the completion has run before presentViewController
    // returns.
    if (!animate) {
        finish();
        return;
    }
    layer->m_animating = true;
    // Cross dissolve and non-covering styles fade the whole layer in; otherwise the view starts
    // one layer height below its place and slides up.
    if (vc->modalTransitionStyle() == ModalTransitionStyle::CrossDissolve || !covers) {
        layer->setAlpha(0);
        ui::animate(TransitionDuration, [layer] { layer->setAlpha(1); }, [finish](bool) { finish(); });
    } else {
        v->setFrame(target.translated(0, layer->height()));
        ui::animate(TransitionDuration, [v, target] { v->setFrame(target); }, [finish](bool) { finish(); });
    }
}

void ViewController::dismissViewController(bool animated, Completion completion)
{
    ViewController *root = presentationRoot();
    // Dismissal is made by the presenter: a root that presents dismisses its own presented chain,
    // and a presented root dismisses itself. With nothing to dismiss the completion runs at once.
    ViewController *owner = root->m_presented ? root : root->m_presenting.data();
    if (!owner || !owner->m_presented) {
        if (completion)
            completion();
        return;
    }
    // The presented controller and everything presented above it go.
    std::vector<ViewController *> chain;
    for (ViewController *p = owner->m_presented; p; p = p->m_presented)
        chain.push_back(p);
    // A second dismissal while one is under way returns at once, and its completion is not called.
    if (chain.front()->m_beingDismissed)
        return;
    for (ViewController *p : chain) {
        p->m_beingDismissed = true;
        // On its way out: Tab walks the screen it goes back to.
        setFrontLayer(p->m_presentationLayer, false);
    }

    auto *firstLayer = static_cast<PresentationLayer *>(chain.front()->m_presentationLayer.data());
    // Only the first presented controller's layer decides covering and the transition used.
    const bool covers = firstLayer && firstLayer->coversPresenter();
    // Each presented controller that is on screen disappears; one covered by a later one already has.
    std::vector<char> shown;
    // Taken before any callback runs, so the list reflects who was on screen at the start.
    for (ViewController *p : chain)
        shown.push_back(p->isViewVisible());
    // Example: under a full-screen cover the presenter is not visible while its window is, so it
    // appears again; under a form sheet covers is false and it gets no callbacks.
    const bool ownerReturns = covers && !owner->isViewVisible() && owner->isViewLoaded() && owner->view()->window()->isVisible();
    // In reverse, so the topmost screen starts disappearing first.
    for (size_t i = chain.size(); i-- > 0;)
        if (shown[i])
            chain[i]->beginAppearanceTransition(false, animated);
    if (ownerReturns)
        owner->beginAppearanceTransition(true, animated);

    std::vector<QPointer<ViewController>> guards(chain.begin(), chain.end());
    QPointer<ViewController> ownerGuard(owner);
    QPointer<QWidget> host = owner->isViewLoaded() ? owner->view()->window() : nullptr;
    QPointer<QWidget> focusBefore = chain.front()->m_focusBeforePresentation;
    auto finish = [guards, shown, ownerGuard, ownerReturns, completion, host, focusBefore]() {
        // Keys typed into a screen that goes (or into nothing) would be lost: see where they go now.
        const bool focusWasInside = host && focusIsInside(host->focusWidget(), guards);
        // Torn down top first, in the same order the disappearance began.
        for (size_t i = guards.size(); i-- > 0;) {
            ViewController *p = guards[i];
            if (!p)
                continue;
            if (shown[i])
                p->endAppearanceTransition();
            if (p->m_view) {
                // The view must not go with its layer: the controller may be shown again.
                p->m_view->hide();
                p->m_view->setParent(nullptr);
            }
            if (p->m_presentationLayer) {
                p->m_presentationLayer->hide();
                p->m_presentationLayer->deleteLater();
            }
            p->m_beingDismissed = false;
        }
        // Hiding a focused view hands the focus to whatever comes next in the window, or to nothing.
        QPointer<QWidget> focusAfterHiding = host ? host->focusWidget() : nullptr;
        if (ownerGuard) {
            // Cleared before callbacks below, so a new presentation can start from them.
            ownerGuard->m_presented = nullptr;
            if (ownerReturns)
                ownerGuard->endAppearanceTransition();
            // The screen in front is the presenter's again, also when it stayed on screen under a sheet
            // (and so did not appear again): the window's title follows it.
            if (ownerGuard->m_view)
                if (Window *w = Window::windowOf(ownerGuard->m_view))
                    w->setNeedsTitleUpdate();
        }
        if (ViewController *first = guards.front()) {
            // Unlinked and released unless claimed meanwhile; later screens in the chain have it
            // as QObject parent from their own presentation, so they go with it.
            first->m_presenting = nullptr;
            first->setParent(nullptr);
            releaseLater(first);
        }
        // The keys return to the screen in front, unless the screen that appeared again took them itself.
        if (host) {
            QWidget *now = host->focusWidget();
            // When focus was in the departing screens or nowhere, the keys are returned only if
            // nothing moved them after the hiding; otherwise only if focus is now missing or
            // hidden.
            if (focusWasInside ? now == focusAfterHiding : (!now || !now->isVisible()))
                returnFocusToFront(host, focusBefore);
        }
        if (host)
            Window::transitionEnded(host);
        if (completion)
            completion();
    };
    ViewControllerAnimatedTransitioning *animator = nullptr;
    PercentDrivenInteractiveTransition *interaction = nullptr;
    if (animated && firstLayer)
        if (auto *delegate = chain.front()->transitioningDelegate()) {
            animator = delegate->animationControllerForDismissedController(chain.front());
            if (animator)
                interaction = delegate->interactionControllerForDismissal(animator);
        }
    if (animator) {
        // A cancelled (interactive) dismissal leaves everything presented as it was.
        QPointer<PresentationLayer> layerGuard(firstLayer);
        // Balances the callbacks begun above: each departing screen that was shown appears again,
        // a returning presenter disappears again, the layers are put in front again and the view
        // is laid back at its content frame.
        auto undo = [guards, shown, ownerGuard, ownerReturns, layerGuard, animated]() {
            for (size_t i = 0; i < guards.size(); ++i) {
                ViewController *p = guards[i];
                if (!p)
                    continue;
                p->m_beingDismissed = false;
                setFrontLayer(p->m_presentationLayer, true);
                if (shown[i]) {
                    p->beginAppearanceTransition(true, animated);
                    p->endAppearanceTransition();
                }
            }
            if (ownerGuard && ownerReturns) {
                ownerGuard->beginAppearanceTransition(false, animated);
                ownerGuard->endAppearanceTransition();
            }
            if (layerGuard) {
                layerGuard->m_animating = false;
                layerGuard->layoutSubviews();
                Window::transitionEnded(layerGuard);
            }
        };
        auto context = std::make_shared<TransitionContext>();
        context->m_container = firstLayer;
        context->m_from = chain.front();
        context->m_to = owner;
        context->m_presenting = false;
        // The requested flag is known true here, so only whether animations are enabled decides.
        context->m_animated = areAnimationsEnabled();
        context->m_presentedFrame = firstLayer->contentFrame();
        firstLayer->m_animating = true;
        context->m_onComplete = [finish, undo](bool didComplete) {
            if (didComplete)
                finish();
            else
                undo();
        };
        if (interaction)
            interaction->startInteractiveTransition(context, animator);
        else
            animator->animateTransition(context);
        return;
    }
    // Without animation, or without a layer to animate, teardown runs at once.
    if (!(animated && areAnimationsEnabled()) || !firstLayer) {
        finish();
        return;
    }
    firstLayer->m_animating = true;
    View *v = chain.front()->view();
    // Cross dissolve and non-covering styles fade the layer out; otherwise the view slides down by
    // one layer height.
    if (chain.front()->modalTransitionStyle() == ModalTransitionStyle::CrossDissolve || !covers)
        ui::animate(TransitionDuration, [firstLayer] { firstLayer->setAlpha(0); }, [finish](bool) { finish(); });
    else
        ui::animate(TransitionDuration, [v, firstLayer] { v->setFrame(v->frame().translated(0, firstLayer->height())); },
                    [finish](bool) { finish(); });
}

bool ViewController::holdsUnsentWritingAnywhere() const
{
    // Checks this controller, then every child, then the presented chain, counted once from the
    // root.
    if (holdsUnsentWriting())
        return true;
    for (const ViewController *child : m_children)
        if (child && child->holdsUnsentWritingAnywhere())
            return true;
    // Only the presentation this controller makes (its root's is shared by every child).
    return !m_parent && m_presented && m_presented->holdsUnsentWritingAnywhere();
}

} // namespace ui
