#pragma once

#include "platform/ui/view_controller.h"

namespace ui {

class NavigationBar;
class Toolbar;
class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewControllerAnimated(NavigationController *, ViewController *, bool) {}
    virtual void navigationControllerDidShowViewControllerAnimated(NavigationController *, ViewController *, bool) {}
};

// A stack of controllers: the top one's view fills the area between the navigation bar and the
// toolbar (hidden by default). The back button pops.
class NavigationController : public ViewController {
    Q_OBJECT
public:
    explicit NavigationController(ViewController *root = nullptr, QObject *parent = nullptr);

    std::vector<ViewController *> viewControllers() const { return m_stack; }
    void setViewControllers(const std::vector<ViewController *> &controllers, bool animated = false);
    ViewController *topViewController() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    // The controller presented over the stack, else the top one.
    ViewController *visibleViewController() const;

    void pushViewController(ViewController *vc, bool animated);
    // Answers the controller popped (freed after the pop unless re-parented), or null at the root.
    ViewController *popViewController(bool animated);
    std::vector<ViewController *> popToRootViewController(bool animated);
    std::vector<ViewController *> popToViewController(ViewController *vc, bool animated);

    NavigationBar *navigationBar();
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    Toolbar *toolbar();
    bool isToolbarHidden() const { return m_toolbarHidden; }
    void setToolbarHidden(bool hidden, bool animated = false);

    NavigationControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(NavigationControllerDelegate *d) { m_delegate = d; }

    // True while a push or pop is animating; further pushes and pops wait for it.
    bool isTransitioning() const { return m_transitioning; }

    std::vector<ViewController *> visibleChildViewControllers() const override;
    TabBarItem *tabBarItem() override;

protected:
    void loadView() override;

private:
    // Replaces the stack and runs the appearance callbacks from the old top to the new one.
    void transition(std::vector<ViewController *> newStack, bool animated, bool forward);
    void layoutContent();
    void updateBars();

    std::vector<ViewController *> m_stack;
    NavigationBar *m_bar = nullptr;
    Toolbar *m_toolbar = nullptr;
    View *m_content = nullptr;
    bool m_barHidden = false;
    bool m_toolbarHidden = true;
    bool m_transitioning = false;
    std::function<void()> m_finishTransition;
    int m_transitionId = 0;  // completes the running transition
    NavigationControllerDelegate *m_delegate = nullptr;
    QMetaObject::Connection m_toolbarConnection;
};

} // namespace ui
