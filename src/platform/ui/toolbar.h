#pragma once

#include "platform/ui/appearance.h"
#include "platform/ui/view.h"

#include <QHash>

namespace ui {

class BarButtonItem;

// A bar of items laid out left to right; flexible spaces share the room left over equally.
class Toolbar : public View {
    Q_OBJECT
public:
    static constexpr qreal Height = 44;

    explicit Toolbar(QWidget *parent = nullptr);
    ~Toolbar() override;

    std::vector<BarButtonItem *> items() const { return m_items; }
    void setItems(const std::vector<BarButtonItem *> &items, bool animated = false);

    QColor barTintColor() const;
    void setBarTintColor(const QColor &c) { m_barTint = c; update(); }
    QColor itemTintColor() const;
    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle s) { m_barStyle = s; update(); }
    // A translucent bar lets what lies under it show through.
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool t) { m_translucent = t; update(); }

    // The widget showing an item (tests, anchors), or null.
    QWidget *widgetForItem(const BarButtonItem *item) const;

    void layoutSubviews() override;
    QSizeF sizeThatFits(const QSizeF &size) const override;
    void appearanceDidChange() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    std::vector<BarButtonItem *> m_items;
    std::vector<QWidget *> m_widgets;  // parallel to m_items; null for spaces
    // A custom view's own width and the width the bar last gave it: a narrow bar shrinks the view, and the
    // width it then reads back is the bar's, not the one its owner chose.
    struct CustomWidth { qreal own = 0; qreal given = -1; };
    QHash<const QWidget *, CustomWidth> m_customWidths;
    QColor m_barTint;
    BarStyle m_barStyle = BarStyle::Default;
    bool m_translucent = false;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace ui
