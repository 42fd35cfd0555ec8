/*
 * Shows one child controller at a time above a tab bar and switches between them. The shared state
 * is the controller list and m_selected. setViewControllers and setSelectedIndex change it and
 * send appearance calls to the children leaving and arriving. showSelected then puts the selected
 * child's view into the content area and hides the other views there. Clicks on the bar and the
 * window's Ctrl+Tab shortcuts both end in userSelectedTab, which asks the delegate before
 * selecting and tells it afterwards. The root view's layout hook runs layoutContent, which gives
 * the content area the whole height when the selected navigation stack asks for the bar to be
 * hidden.
 */
#include "platform/ui/tab_bar_controller.h"

#include "platform/ui/alert_controller.h"
#include "platform/ui/appearance.h"
#include "platform/ui/container_view_p.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_order.h"

#include <QShortcut>
#include <algorithm>

namespace ui {

TabBarController::TabBarController(QObject *parent)
    : ViewController(parent)
{
}

void TabBarController::loadView()
{
    // The root holds two children, the content area and the bar; its onLayout hook, set below,
    // sizes both on each layout.
    auto *root = new ContainerView;
    root->setBackgroundColor(Appearance::shared().color(appearance::BackgroundColor));
    m_content = new View(root);
    m_tabBar = new TabBar(root);
    // Bar clicks go through userSelectedTab, so the delegate can veto them, the same as keyboard
    // switching.
    m_tabBar->setSelectAction([this](int i) { userSelectedTab(i); });
    // Ctrl+Tab and Ctrl+Page Down choose the next tab, Ctrl+Shift+Tab and Ctrl+Page Up the one before,
    // round again at the ends, as the desktop's tabbed windows do.
    const std::pair<QKeySequence, int> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        // One sequence for Ctrl+Shift+Tab: Qt also tries Backtab for it, and two shortcuts that both
        // match are ambiguous and neither fires.
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
    };
    // Each shortcut copies its step into the closure.
    for (const auto &[sequence, step] : keys) {
        auto *shortcut = new QShortcut(sequence, root);
        // A window-wide shortcut can fire while something covers the tabs, so userSelectedTabBy
        // checks itself that the tabs are in front.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step = step] { userSelectedTabBy(step); });
    }
    root->onLayout = [this] { layoutContent(); };
    setView(root);
    // Controllers set before the view existed got no items on the bar (setViewControllers only
    // does that once loaded), so loadView hands them over here.
    std::vector<TabBarItem *> items;
    for (ViewController *vc : m_controllers)
        items.push_back(vc->tabBarItem());
    m_tabBar->setItems(items);
    showSelected();
}

TabBar *TabBarController::tabBar()
{
    // m_tabBar is made only in loadView; view() is called first so the pointer is read after the
    // view has been loaded.
    view();
    return m_tabBar;
}

void TabBarController::layoutContent()
{
    if (!isViewLoaded())
        return;
    const QRectF b = view()->bounds();
    // A controller pushed with hidesBottomBarWhenPushed (or one above it) takes the whole height.
    bool hideBar = false;
    // The stack's root (index 0) is skipped: only a controller pushed above it hides the bar.
    // Example: a stack of root, A (hides) and B gives true, because one pushed controller asking
    // is enough.
    if (auto *nav = qobject_cast<NavigationController *>(selectedViewController())) {
        const auto stack = nav->viewControllers();
        for (size_t i = 1; i < stack.size(); ++i)
            hideBar = hideBar || stack[i]->hidesBottomBarWhenPushed();
    }
    m_tabBar->setHidden(hideBar);
    const qreal barHeight = hideBar ? 0 : TabBar::Height;
    // The bar keeps its frame at the bottom even when hidden; only the content area grows over it.
    m_tabBar->setFrame(QRectF(0, b.height() - TabBar::Height, b.width(), TabBar::Height));
    // Clamped at 0 for a root shorter than the bar. Example: a height of 30 with the bar shown
    // gives 0, not -19.
    m_content->setFrame(QRectF(0, 0, b.width(), qMax<qreal>(0, b.height() - barHeight)));
    if (ViewController *vc = selectedViewController(); vc && vc->isViewLoaded())
        vc->view()->setFrame(m_content->bounds());
}

std::vector<ViewController *> TabBarController::visibleChildViewControllers() const
{
    if (ViewController *vc = selectedViewController())
        return {vc};
    return {};
}

ViewController *TabBarController::selectedViewController() const
{
    // Yields null for -1 (no tabs) or an index the list no longer has.
    return m_selected >= 0 && m_selected < int(m_controllers.size()) ? m_controllers[size_t(m_selected)] : nullptr;
}

void TabBarController::setSelectedViewController(ViewController *vc)
{
    auto it = std::find(m_controllers.begin(), m_controllers.end(), vc);
    // A controller that is not one of the tabs changes nothing.
    if (it != m_controllers.end())
        setSelectedIndex(int(it - m_controllers.begin()));
}

void TabBarController::setViewControllers(const std::vector<ViewController *> &controllers, bool)
{
    ViewController *oldSelected = selectedViewController();
    const bool visible = isViewVisible();
    // Controllers dropped from the list are let go: if the selected one was on screen it is told
    // it disappears, its view is hidden and detached, and its deletion is deferred.
    for (ViewController *vc : m_controllers) {
        if (std::find(controllers.begin(), controllers.end(), vc) != controllers.end())
            continue;
        if (vc == oldSelected && visible) {
            vc->beginAppearanceTransition(false, false);
            vc->endAppearanceTransition();
        }
        if (vc->isViewLoaded())
            vc->view()->hide();
        vc->removeFromParentViewController();
        vc->setParent(nullptr);
        releaseLater(vc);
    }
    m_controllers = controllers;
    // Null entries are removed, so every later loop may dereference the list's members.
    std::erase(m_controllers, nullptr);
    for (ViewController *vc : m_controllers)
        if (vc->parentViewController() != this) {
            vc->willMoveToParentViewController(this);
            vc->setParentViewControllerInternal(this);
            vc->didMoveToParentViewController(this);
        }
    // Keep the selected controller when it stayed, else the first tab.
    auto it = std::find(m_controllers.begin(), m_controllers.end(), oldSelected);
    // Example: [A, B, C] with B selected, then [C, B]: index 1; then [C]: index 0; then []: -1.
    m_selected = it != m_controllers.end() ? int(it - m_controllers.begin()) : (m_controllers.empty() ? -1 : 0);
    // Before loading there is no bar; loadView reads the items then.
    if (isViewLoaded()) {
        std::vector<TabBarItem *> items;
        for (ViewController *vc : m_controllers)
            items.push_back(vc->tabBarItem());
        m_tabBar->setItems(items);
        showSelected();
    }
    ViewController *newSelected = selectedViewController();
    // The newly selected controller is told it appears only when it differs from the one before,
    // such as when the old selection was removed.
    if (visible && newSelected && newSelected != oldSelected) {
        newSelected->beginAppearanceTransition(true, false);
        newSelected->endAppearanceTransition();
    }
}

void TabBarController::showSelected()
{
    if (!isViewLoaded())
        return;
    m_tabBar->setSelectedIndex(m_selected);
    // Only views still inside the content area are hidden; a child view moved elsewhere is left
    // alone.
    for (ViewController *vc : m_controllers)
        if (vc != selectedViewController() && vc->isViewLoaded() && vc->view()->parentWidget() == m_content)
            vc->view()->hide();
    if (ViewController *vc = selectedViewController()) {
        View *v = vc->view();
        // A child's view joins the content area the first time it is selected.
        if (v->parentWidget() != m_content)
            m_content->addSubview(v);
        v->setFrame(m_content->bounds());
        v->show();
        v->raise();
    }
}

void TabBarController::setSelectedIndex(int index)
{
    // Reselecting the current tab does nothing here; userSelectedTab handles a click on it
    // separately.
    if (index < 0 || index >= int(m_controllers.size()) || index == m_selected)
        return;
    ViewController *oldVc = selectedViewController();
    ViewController *newVc = m_controllers[size_t(index)];
    const bool visible = isViewVisible();
    // The old child begins disappearing and the new one begins appearing before the views are
    // swapped, and both transitions end after it.
    if (visible && oldVc)
        oldVc->beginAppearanceTransition(false, false);
    m_selected = index;
    if (visible)
        newVc->beginAppearanceTransition(true, false);
    showSelected();
    if (visible) {
        if (oldVc)
            oldVc->endAppearanceTransition();
        newVc->endAppearanceTransition();
    }
}

bool TabBarController::userSelectedTabBy(int step)
{
    // With fewer than two tabs there is nothing to move to.
    if (!isViewLoaded() || !view()->isVisible() || m_controllers.size() < 2)
        return false;
    // Only while the tabs are in front: not under a presented screen, an alert or a menu.
    QWidget *window = view()->window();
    QWidget *scope = tabScope(window);
    // tabScope gives the frontmost layer over the window; when that is not the window and does not
    // hold this view, the tabs are covered and the keys do nothing.
    if (AlertController::topmost() || !(scope == window || scope->isAncestorOf(view())))
        return false;
    const int count = int(m_controllers.size());
    const std::vector<TabBarItem *> items = m_tabBar->items();
    for (int i = 1; i < count; ++i) {
        // The double modulo keeps the index in range for negative steps. Example: 3 tabs, tab 0
        // selected, step -1, i = 1: (0 - 1) % 3 = -1, +3 = 2, % 3 = 2.
        const int index = (((m_selected + step * i) % count) + count) % count;
        // Disabled tabs are passed over; i stops at count - 1, so the selected tab is never chosen
        // again and false comes back when every other tab is disabled.
        if (size_t(index) < items.size() && items[size_t(index)] && !items[size_t(index)]->isEnabled())
            continue;
        userSelectedTab(index);
        return true;
    }
    return false;
}

void TabBarController::userSelectedTab(int index)
{
    if (index < 0 || index >= int(m_controllers.size()))
        return;
    ViewController *vc = m_controllers[size_t(index)];
    // A veto from the delegate stops both the selection and the did-select call.
    if (m_delegate && !m_delegate->tabBarControllerShouldSelectViewController(this, vc))
        return;
    if (index == m_selected) {
        // The toolkit's habit: the selected tab's stack goes back to its root.
        if (auto *nav = qobject_cast<NavigationController *>(vc))
            nav->popToRootViewController(true);
    } else {
        setSelectedIndex(index);
    }
    // The delegate hears of the click after a reselect too.
    if (m_delegate)
        m_delegate->tabBarControllerDidSelectViewController(this, vc);
}

} // namespace ui
