#pragma once

// A popup menu: one row of items (an image, a title, or both: the image above the title) in a rounded
// panel that points at a target rectangle, shown over everything else in its window. A click on an item
// runs its action and closes the menu; a click anywhere else, the mouse wheel or Escape closes it too.
// While it is up it holds the keys; they go back where they were when it closes.

#include "platform/ui/view.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace views {

class PopupMenu;

// One item: a title, an image (drawn in the menu's text colour, as a template) and the action run when it
// is chosen. Items carry data of their own by deriving from this.
class PopupMenuItem
{
public:
    using Action = std::function<void(PopupMenuItem *)>;

    PopupMenuItem(const QString &title, const QImage &image, Action action);
    virtual ~PopupMenuItem() = default;

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }
    Action action() const { return m_action; }
    void setAction(Action action) { m_action = std::move(action); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

private:
    QString m_title;
    QImage m_image;
    Action m_action;
    bool m_enabled = true;
};

using PopupMenuItemPtr = std::shared_ptr<PopupMenuItem>;

class PopupMenu : public ui::View
{
    Q_OBJECT
public:
    static constexpr qreal kItemHeightWithTitleAndImage = 52;
    static constexpr qreal kItemHeight = 40;
    static constexpr qreal kImageSize = 22;
    static constexpr qreal kItemPadding = 10;
    static constexpr qreal kMinimumItemWidth = 44;

    explicit PopupMenu(std::vector<PopupMenuItemPtr> items, QWidget *parent = nullptr);
    ~PopupMenu() override;

    const std::vector<PopupMenuItemPtr> &items() const { return m_items; }

    qreal arrowSize() const { return m_arrowSize; }
    void setArrowSize(qreal size) { m_arrowSize = size; }
    qreal cornerRadius() const { return m_radius; }
    void setCornerRadius(qreal radius) { m_radius = radius; }
    QColor color() const { return m_color; }
    void setColor(const QColor &c) { m_color = c; update(); }
    QColor highlightedColor() const { return m_highlightedColor; }
    void setHighlightedColor(const QColor &c) { m_highlightedColor = c; update(); }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &c) { m_textColor = c; update(); }
    QColor highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(const QColor &c) { m_highlightedTextColor = c; update(); }

    // Shows the menu in `view`'s window, centred on `targetRect` (in `view`'s coordinates) and above its
    // top edge, or below that edge when there is no room above. Kept inside the window.
    void showInView(QWidget *view, const QRectF &targetRect, bool animated);
    // Closes the menu; `animated` fades it out. The menu deletes itself once closed.
    void dismissAnimated(bool animated);
    // Shown and not closing.
    bool isVisibleMenu() const { return m_visible; }
    // The target's top edge the menu points at, in its window's coordinates, and whether it lies above it.
    QPointF arrowPoint() const { return m_arrowPoint; }
    bool isAbove() const { return m_above; }

    // Each item's rectangle in the menu's coordinates, in item order.
    std::vector<QRectF> itemRects() const;
    // Chooses an item as a click would: closes the menu, then runs the item's action.
    void performItemAtIndex(int index);

    // The item lit under the mouse or chosen by the keys, or -1.
    int highlightedIndex() const { return m_highlighted; }
    // The keys, which the menu holds while it shows: the arrows and Tab (Shift+Tab) light the next
    // (previous) enabled item, round again at the ends; Return, Enter or Space choose the lit one.
    // Answers whether the key was the menu's.
    bool keyPressed(QKeyEvent *event);
    void moveHighlightByKeys(bool forward);

    // Runs when the menu closes, however it closes.
    void setDismissHandler(std::function<void()> handler) { m_onDismiss = std::move(handler); }

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool hasTitles() const;
    bool hasImages() const;
    qreal itemWidth(const PopupMenuItem &item) const;
    int itemAt(QPointF point) const;
    QFont titleFont() const;
    // The keys go back where they were before the menu, or to the screen in front.
    void returnKeys();

    std::vector<PopupMenuItemPtr> m_items;
    qreal m_arrowSize = 8;
    qreal m_radius = 4;
    QColor m_color = QColor(0, 0, 0, 204);
    QColor m_highlightedColor = QColor(64, 64, 64);
    QColor m_textColor = Qt::white;
    QColor m_highlightedTextColor = Qt::white;
    int m_highlighted = -1;
    // The lit item was chosen by the keys: it shows the focus frame too.
    bool m_highlightedByKeys = false;
    bool m_visible = false;
    bool m_above = true;
    QPointF m_arrowPoint;
    QPointer<QWidget> m_overlay;
    // Where the keys were when the menu was shown: they go back there when it closes.
    QPointer<QWidget> m_focusBefore;
    std::function<void()> m_onDismiss;
};

} // namespace views
