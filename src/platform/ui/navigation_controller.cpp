/*
 * Shows a stack of view controllers one at a time, between a NavigationBar and a Toolbar. Every
 * stack change (set, push, pop, pop-to) goes through transition. transition compares the old and
 * new stacks, adopts new children and swaps the top view. It also updates the bars and opens the
 * appearance callbacks. Their closing work is kept in m_finishTransition, run once either at once,
 * by the next change, or when the slide animation ends. Views are built lazily in loadView; before
 * that, changes only record the stack.
 */
#include "platform/ui/navigation_controller.h"

#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/container_view_p.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/press_gate.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/window.h"

#include <algorithm>

namespace ui {

namespace {
constexpr double PushDuration = 0.3;
}

NavigationController::NavigationController(ViewController *root, QObject *parent)
    : ViewController(parent)
{
    // A null root leaves the stack empty.
    if (root)
        setViewControllers({root}, false);
}

void NavigationController::loadView()
{
    auto *root = new ContainerView;
    root->setBackgroundColor(Appearance::shared().color(appearance::BackgroundColor));
    m_content = new View(root);
    m_bar = new NavigationBar(root);
    m_bar->setBackAction([this] { popViewController(true); });
    connect(m_bar, &NavigationBar::translucencyChanged, this, [this] { layoutContent(); });
    m_toolbar = new Toolbar(root);
    m_toolbar->setHidden(m_toolbarHidden);
    m_bar->setHidden(m_barHidden);
    // onLayout runs layoutContent on each layout of the root, so the bar, toolbar and content
    // follow its size.
    root->onLayout = [this] { layoutContent(); };
    setView(root);
    // A stack set before the view loaded gets its top shown here, since transition skipped the
    // view work then.
    if (ViewController *top = topViewController()) {
        m_content->addSubview(top->view());
        top->view()->show();
    }
    updateBars();
}

NavigationBar *NavigationController::navigationBar()
{
    // Reading view() forces loadView, so m_bar exists before it is returned.
    view();
    return m_bar;
}

Toolbar *NavigationController::toolbar()
{
    view();
    return m_toolbar;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    // The animated flag is unused; before loading, only the flag is kept, and loadView applies it.
    m_barHidden = hidden;
    if (m_bar) {
        m_bar->setHidden(hidden);
        layoutContent();
    }
}

void NavigationController::setToolbarHidden(bool hidden, bool)
{
    m_toolbarHidden = hidden;
    if (m_toolbar) {
        m_toolbar->setHidden(hidden);
        layoutContent();
    }
}

ViewController *NavigationController::visibleViewController() const
{
    ViewController *top = topViewController();
    if (!top)
        return nullptr;
    // A presented controller counts as visible only while the stack is non-empty.
    if (ViewController *p = presentedViewController())
        return p;
    return top;
}

TabBarItem *NavigationController::tabBarItem()
{
    // Without an explicit item of its own, the root controller's tab bar item stands for the
    // stack.
    if (m_explicitTabBarItem || m_stack.empty())
        return ViewController::tabBarItem();
    return m_stack.front()->tabBarItem();
}

std::vector<ViewController *> NavigationController::visibleChildViewControllers() const
{
    if (ViewController *top = topViewController())
        return {top};
    return {};
}

void NavigationController::layoutContent()
{
    if (!isViewLoaded())
        return;
    const QRectF b = view()->bounds();
    qreal top = 0, bottom = b.height();
    // Example: bounds 320×480, opaque bar, toolbar hidden: content frame (0, 44, 320, 436). With a
    // translucent bar it is (0, 0, 320, 480).
    if (!m_barHidden) {
        m_bar->setFrame(QRectF(0, 0, b.width(), NavigationBar::Height));
        // Under a translucent bar the screen reaches the top edge.
        if (!m_bar->isTranslucent())
            top = NavigationBar::Height;
        // Raised so a screen laid out under a translucent bar does not cover it.
        m_bar->raise();
    }
    if (!m_toolbarHidden) {
        bottom -= Toolbar::Height;
        m_toolbar->setFrame(QRectF(0, bottom, b.width(), Toolbar::Height));
    }
    m_content->setFrame(QRectF(0, top, b.width(), qMax<qreal>(0, bottom - top)));
    // During a slide the animation owns the child frames, so they are not reset here.
    if (!m_transitioning)
        for (ViewController *vc : m_stack)
            if (vc->isViewLoaded() && vc->view()->parentWidget() == m_content)
                vc->view()->setFrame(m_content->bounds());
}

void NavigationController::updateBars()
{
    if (!m_bar)
        return;
    ViewController *top = topViewController();
    ViewController *below = m_stack.size() >= 2 ? m_stack[m_stack.size() - 2] : nullptr;
    m_bar->setItems(top ? top->navigationItem() : nullptr, below ? below->navigationItem() : nullptr);
    // The toolbar follows only the current top; the lambda also checks that top is still the top
    // when it fires.
    disconnect(m_toolbarConnection);
    if (top) {
        m_toolbar->setItems(top->toolbarItems());
        m_toolbarConnection = connect(top, &ViewController::toolbarItemsChanged, this, [this, top] {
            if (top == topViewController())
                m_toolbar->setItems(top->toolbarItems());
        });
    } else {
        m_toolbar->setItems({});
    }
}

void NavigationController::setViewControllers(const std::vector<ViewController *> &controllers, bool animated)
{
    // Forward when the new top is not already on the stack: [A,B] to [A,B,C] is forward, [A,B] to
    // [A] is backward.
    const bool forward = !controllers.empty()
                         && std::find(m_stack.begin(), m_stack.end(), controllers.back()) == m_stack.end();
    transition(controllers, animated, forward);
}

void NavigationController::pushViewController(ViewController *vc, bool animated)
{
    if (!vc)
        return;
    if (std::find(m_stack.begin(), m_stack.end(), vc) != m_stack.end()) {
        qWarning("ui: pushing a controller that is already on the stack");
        return;
    }
    if (vc->parentViewController() && vc->parentViewController() != this) {
        qWarning("ui: pushing a controller that is shown elsewhere");
        return;
    }
    // If takeOpening refuses, a controller with no QObject parent and no parent controller is
    // passed to releaseLater.
    if (!takeOpening(vc, m_stack.empty() ? this : m_stack.back())) {
        if (!vc->parent() && !vc->parentViewController())
            releaseLater(vc);
        return;
    }
    auto stack = m_stack;
    stack.push_back(vc);
    transition(stack, animated, true);
}

ViewController *NavigationController::popViewController(bool animated)
{
    // The root is never popped.
    if (m_stack.size() <= 1)
        return nullptr;
    ViewController *popped = m_stack.back();
    auto stack = m_stack;
    stack.pop_back();
    transition(stack, animated, false);
    return popped;
}

std::vector<ViewController *> NavigationController::popToRootViewController(bool animated)
{
    if (m_stack.size() <= 1)
        return {};
    return popToViewController(m_stack.front(), animated);
}

std::vector<ViewController *> NavigationController::popToViewController(ViewController *vc, bool animated)
{
    auto it = std::find(m_stack.begin(), m_stack.end(), vc);
    if (it == m_stack.end())
        return {};
    // Returns the controllers above vc in stack order; if vc is already the top, nothing changes.
    std::vector<ViewController *> popped(it + 1, m_stack.end());
    if (popped.empty())
        return {};
    transition(std::vector<ViewController *>(m_stack.begin(), it + 1), animated, false);
    return popped;
}

void NavigationController::transition(std::vector<ViewController *> newStack, bool animated, bool forward)
{
    // A new change completes the running one first, so callbacks always pair up.
    if (m_finishTransition) {
        auto f = std::move(m_finishTransition);
        m_finishTransition = nullptr;
        f();
    }
    // Null entries are dropped before anything is compared.
    std::erase(newStack, nullptr);
    ViewController *oldTop = topViewController();
    std::vector<ViewController *> removed;
    for (ViewController *vc : m_stack)
        if (std::find(newStack.begin(), newStack.end(), vc) == newStack.end())
            removed.push_back(vc);
    // New children get willMoveToParentViewController now; only the new top gets
    // didMoveToParentViewController, in the finishing step.
    for (ViewController *vc : newStack)
        if (vc->parentViewController() != this) {
            vc->willMoveToParentViewController(this);
            vc->setParentViewControllerInternal(this);
        }
    m_stack = newStack;
    ViewController *newTop = topViewController();

    // A controller put back on the stack by a later change is skipped. The others are told,
    // hidden, detached and handed to releaseLater, in that order.
    auto release = [this](const std::vector<ViewController *> &gone) {
        for (ViewController *vc : gone) {
            if (std::find(m_stack.begin(), m_stack.end(), vc) != m_stack.end())
                continue;
            vc->willMoveToParentViewController(nullptr);
            if (vc->isViewLoaded())
                vc->view()->hide();
            vc->removeFromParentViewController();
            vc->setParent(nullptr);
            releaseLater(vc);
        }
    };

    if (oldTop != newTop && isViewLoaded())
        frontChanged();
    // With the same top, or no view yet, there is nothing to animate and no appearance callbacks
    // are sent.
    if (oldTop == newTop || !isViewLoaded()) {
        // Not on screen yet: the stack is all there is; loadView shows the top.
        if (isViewLoaded())
            updateBars();
        release(removed);
        return;
    }
    // The screens coming and going set titles, items and colours on the bar in many steps: it is rebuilt
    // once, when the change is made.
    struct BarUpdates {
        QPointer<NavigationBar> bar;
        explicit BarUpdates(NavigationBar *b) : bar(b) { if (bar) bar->beginUpdates(); }
        ~BarUpdates() { if (bar) bar->endUpdates(); }
    } barUpdates(m_bar);
    const bool visible = isViewVisible();
    if (m_delegate && newTop)
        m_delegate->navigationControllerWillShowViewControllerAnimated(this, newTop, animated);
    if (newTop) {
        View *nv = newTop->view();
        if (nv->parentWidget() != m_content)
            m_content->addSubview(nv);
        nv->setFrame(m_content->bounds());
        nv->show();
        nv->raise();
    }
    updateBars();
    if (oldTop) {
        // The old top is moving from its parent when going back, or when it was removed from the
        // stack.
        oldTop->m_movingFrom = !forward || std::find(removed.begin(), removed.end(), oldTop) != removed.end();
    }
    if (newTop)
        newTop->m_movingTo = forward;
    // Appearance callbacks open only while the view is visible; the finishing step closes the same
    // pairs.
    if (visible) {
        if (oldTop)
            oldTop->beginAppearanceTransition(false, animated);
        if (newTop)
            newTop->beginAppearanceTransition(true, animated);
    }

    QPointer<ViewController> oldGuard(oldTop), newGuard(newTop);
    // Controllers may be destroyed before this runs, so it holds QPointers. The old view is hidden
    // only if it is no longer the top.
    m_finishTransition = [this, oldGuard, newGuard, visible, removed, release, animated]() {
        m_transitioning = false;
        if (oldGuard && oldGuard != topViewController() && oldGuard->isViewLoaded())
            oldGuard->view()->hide();
        if (visible) {
            if (oldGuard)
                oldGuard->endAppearanceTransition();
            if (newGuard)
                newGuard->endAppearanceTransition();
        }
        if (oldGuard)
            oldGuard->m_movingFrom = false;
        if (newGuard) {
            newGuard->m_movingTo = false;
            newGuard->didMoveToParentViewController(this);
        }
        layoutContent();
        if (TabBarController *tab = tabBarController(); tab && tab->isViewLoaded()) {
            tab->view()->setNeedsLayout();
            tab->view()->layoutIfNeeded();
        }
        release(removed);
        if (m_delegate && newGuard)
            m_delegate->navigationControllerDidShowViewControllerAnimated(this, newGuard, animated);
        if (isViewLoaded())
            Window::transitionEnded(view());
    };

    // The finishing step runs at once without animation: when not animated, not visible,
    // animations are off, or either top is missing.
    if (!(animated && visible && areAnimationsEnabled()) || !oldTop || !newTop) {
        auto f = std::move(m_finishTransition);
        m_finishTransition = nullptr;
        f();
        return;
    }
    // Stops layoutContent from resetting the child frames mid-slide.
    m_transitioning = true;
    const QRectF b = m_content->bounds();
    View *nv = newTop->view();
    View *ov = oldTop->view();
    // Forward, the new view starts one width to the right and covers the old one, which drifts a
    // third left: on a 320 width, 320→0 and 0→about −106.7. Backward, the old view is raised and
    // slides off to the right.
    if (forward) {
        nv->setFrame(b.translated(b.width(), 0));
        nv->raise();
    } else {
        ov->raise();
    }
    // A completion whose id is stale belongs to a transition that a newer change already finished,
    // so it returns.
    const int id = ++m_transitionId;
    ui::animate(PushDuration, [=] {
        if (forward) {
            nv->setFrame(b);
            ov->setFrame(b.translated(-b.width() / 3, 0));
        } else {
            ov->setFrame(b.translated(b.width(), 0));
            nv->setFrame(b);
        }
    }, [self = QPointer<NavigationController>(this), id](bool) {
        // A controller closed while it slid (a sheet dismissed mid-push) has nothing left to finish.
        if (!self || id != self->m_transitionId || !self->m_finishTransition)
            return;
        auto f = std::move(self->m_finishTransition);
        self->m_finishTransition = nullptr;
        f();
    });
}

} // namespace ui
