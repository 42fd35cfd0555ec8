#pragma once

#include "platform/ui/appearance.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/view.h"

#include <functional>

namespace ui {

class BarButtonItem;
class NavigationItem;
class Button;
class Label;

// The bar at the top of a navigation stack: the top item's title (or title view) in the middle, its
// left items or a back button on the left, its right items on the right.
class NavigationBar : public View {
    Q_OBJECT
public:
    static constexpr qreal Height = 44;

    explicit NavigationBar(QWidget *parent = nullptr);

    // The item shown and the item below it (whose title the back button shows); either may be null.
    void setItems(NavigationItem *top, NavigationItem *back);
    NavigationItem *topItem() const { return m_top; }
    NavigationItem *backItem() const { return m_back; }

    // Invalid colours follow the appearance.
    QColor barTintColor() const;
    void setBarTintColor(const QColor &c) { m_barTint = c; update(); }
    QColor itemTintColor() const;
    QColor titleColor() const;
    void setTitleColor(const QColor &c);
    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle s) { m_barStyle = s; update(); }
    // A translucent bar lets what lies under it show through; a navigation controller then lays its
    // screens out under the bar too (full-screen media do this).
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool t);

    // The back button's press; the navigation controller pops.
    void setBackAction(std::function<void()> action) { m_backAction = std::move(action); }

    // The buttons shown now.
    Button *backButton() const { return m_backButton; }
    Label *titleLabel() const { return m_titleLabel; }
    Button *buttonForItem(const BarButtonItem *item) const;

    void layoutSubviews() override;
    QSizeF sizeThatFits(const QSizeF &size) const override;
    void appearanceDidChange() override;

    // Changes made between these two (a screen pushed or popped changes items, colours and buttons in
    // several steps) rebuild the bar once, at the end.
    void beginUpdates() { ++m_updateDepth; }
    void endUpdates()
    {
        if (--m_updateDepth == 0 && std::exchange(m_refreshPending, false))
            refresh();
    }

Q_SIGNALS:
    void translucencyChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<NavigationItem> m_top;
    QPointer<NavigationItem> m_back;
    QColor m_barTint;
    QColor m_titleColor;
    BarStyle m_barStyle = BarStyle::Default;
    bool m_translucent = false;
    Label *m_titleLabel = nullptr;
    Button *m_backButton = nullptr;
    std::vector<QWidget *> m_left;
    std::vector<QWidget *> m_right;
    QPointer<QWidget> m_titleView;
    std::function<void()> m_backAction;
    int m_updateDepth = 0;
    bool m_refreshPending = false;
    QMetaObject::Connection m_topConnection;
    QMetaObject::Connection m_backConnection;
};

// Makes the widget a bar shows for an item: its custom view, or a button with its title or image.
// Spaces give nullptr.
QWidget *makeBarItemWidget(BarButtonItem *item, const QColor &tint, QWidget *parent);

} // namespace ui
