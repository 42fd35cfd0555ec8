#pragma once

#include "platform/ui/tab_bar.h"
#include "platform/ui/view_controller.h"

namespace ui {

class TabBarController;

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool tabBarControllerShouldSelectViewController(TabBarController *, ViewController *) { return true; }
    virtual void tabBarControllerDidSelectViewController(TabBarController *, ViewController *) {}
};

// Tabs of controllers: the selected one's view fills the area above the tab bar. Each tab's item is
// its controller's tabBarItem. A click on the selected tab of a navigation stack pops it to its root.
class TabBarController : public ViewController {
    Q_OBJECT
public:
    explicit TabBarController(QObject *parent = nullptr);

    std::vector<ViewController *> viewControllers() const { return m_controllers; }
    void setViewControllers(const std::vector<ViewController *> &controllers, bool animated = false);

    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    ViewController *selectedViewController() const;
    void setSelectedViewController(ViewController *vc);

    TabBar *tabBar();

    TabBarControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(TabBarControllerDelegate *d) { m_delegate = d; }

    // What a user's click on tab `index` does: asks the delegate, selects, tells the delegate.
    void userSelectedTab(int index);
    // Ctrl+Tab (1) and Ctrl+Shift+Tab (-1): the next or previous enabled tab, round again at the ends,
    // as a click on it; false when the tabs are not in front.
    bool userSelectedTabBy(int step);

    std::vector<ViewController *> visibleChildViewControllers() const override;

protected:
    void loadView() override;

private:
    void showSelected();
    void layoutContent();

    std::vector<ViewController *> m_controllers;
    int m_selected = -1;
    TabBar *m_tabBar = nullptr;
    View *m_content = nullptr;
    TabBarControllerDelegate *m_delegate = nullptr;
};

} // namespace ui
