#pragma once

// A toolbar that drops down from under a navigation bar over a scroll view and slides back up. While it
// is out, the scroll view's content is inset by the drawer's height so no row hides behind it, and it
// stays as wide as the bar, also while another screen lies over it.

#include "platform/ui/navigation_bar.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/toolbar.h"

#include <QPointer>

namespace views {

class ToolbarDrawer : public ui::Toolbar {
    Q_OBJECT
public:
    static constexpr double SlideSeconds = 0.25;

    explicit ToolbarDrawer(ui::ScrollView *scrollView, QWidget *parent = nullptr);

    ui::ScrollView *scrollView() const { return m_scrollView; }

    // Out under the navigation bar (shown), or back up (hidden).
    bool isDrawerVisible() const { return m_out; }
    // Slides out from under `bar`, in the bar's superview, as wide as the bar.
    void showFromNavigationBar(ui::NavigationBar *bar, bool animated);
    void hideDrawer(bool animated);

    void layoutSubviews() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setInset(qreal extra);
    // While out, takes the bar's left edge and width (the slide keeps the vertical place).
    void followBar();

    QPointer<ui::ScrollView> m_scrollView;
    QPointer<ui::NavigationBar> m_bar;
    bool m_out = false;
    qreal m_insetAdded = 0;
    int m_generation = 0;
};

} // namespace views
