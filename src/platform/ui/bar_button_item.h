#pragma once

// Items shown by navigation bars and toolbars, and the navigation item a controller shows in its
// navigation bar. Items are models: the bars that show them rebuild when they emit `changed`.

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <vector>

namespace ui {

class Button;

enum class BarButtonItemStyle { Plain, Bordered, Done };

// What an item does for the screen that shows it, as the keys see it: Escape on a presented screen is its
// cancel item, else its done item.
enum class BarButtonItemRole { None, Cancel, Done };

enum class BarButtonSystemItem {
    Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize,
    Bookmarks, Search, Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward, Undo, Redo,
};

class BarButtonItem : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void(BarButtonItem *sender)>;

    BarButtonItem(const QString &title, BarButtonItemStyle style, Action action = {}, QObject *parent = nullptr);
    BarButtonItem(const QImage &image, BarButtonItemStyle style, Action action = {}, QObject *parent = nullptr);
    BarButtonItem(BarButtonSystemItem systemItem, Action action = {}, QObject *parent = nullptr);
    // An item that shows a view of its own (the bar takes the view while it shows the item).
    explicit BarButtonItem(QWidget *customView, QObject *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &t);
    QImage image() const { return m_image; }
    void setImage(const QImage &i);
    BarButtonItemStyle style() const { return m_style; }
    void setStyle(BarButtonItemStyle s);
    bool isSystemItem() const { return m_isSystem; }
    BarButtonSystemItem systemItem() const { return m_system; }
    bool isSpace() const;
    // The role given, else the system items Cancel and Done have theirs.
    BarButtonItemRole role() const;
    void setRole(BarButtonItemRole role) { m_role = role; }
    QWidget *customView() const { return m_customView; }
    void setCustomView(QWidget *v);
    // Width of a fixed space, or of the item's button when not 0.
    qreal width() const { return m_width; }
    void setWidth(qreal w);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e);
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor &c);
    int tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }
    // The item's name where it shows a picture only: the tooltip and the name read out for its button.
    QString accessibilityLabel() const { return m_accessibilityLabel; }
    void setAccessibilityLabel(const QString &label);
    // What the button's tooltip says: the label given, else a system item's name, else the title.
    QString toolTip() const;

    void setAction(Action action) { m_action = std::move(action); }
    // Runs the action as a click on the item would (nothing when disabled or without action).
    void trigger();

    // The title the system items show (and their image name, when they draw one).
    static QString systemTitle(BarButtonSystemItem item);
    // A system item's name in words (its title may be a symbol).
    static QString systemName(BarButtonSystemItem item);
    // The picture a system item shows (null for those shown as a title); drawn once, on any thread.
    static QImage systemImage(BarButtonSystemItem item);

    // The button a bar made to show this item, while it is shown (for anchoring popovers and tests).
    Button *button() const;
    void setButton(Button *b);

Q_SIGNALS:
    void changed();

private:
    QString m_title;
    QImage m_image;
    BarButtonItemStyle m_style = BarButtonItemStyle::Plain;
    bool m_isSystem = false;
    BarButtonSystemItem m_system = BarButtonSystemItem::Done;
    BarButtonItemRole m_role = BarButtonItemRole::None;
    QPointer<QWidget> m_customView;
    qreal m_width = 0;
    bool m_enabled = true;
    QColor m_tint;
    int m_tag = 0;
    QString m_accessibilityLabel;
    Action m_action;
    QPointer<QObject> m_button;
};

// What a controller shows in the navigation bar while it is on top of a navigation stack.
class NavigationItem : public QObject {
    Q_OBJECT
public:
    explicit NavigationItem(QObject *parent = nullptr) : QObject(parent) {}

    QString title() const { return m_title; }
    void setTitle(const QString &t);
    QWidget *titleView() const { return m_titleView; }
    void setTitleView(QWidget *v);
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString &p) { m_prompt = p; Q_EMIT changed(); }

    BarButtonItem *leftBarButtonItem() const { return m_left.empty() ? nullptr : m_left.front(); }
    void setLeftBarButtonItem(BarButtonItem *item, bool animated = false);
    std::vector<BarButtonItem *> leftBarButtonItems() const { return m_left; }
    void setLeftBarButtonItems(const std::vector<BarButtonItem *> &items, bool animated = false);

    BarButtonItem *rightBarButtonItem() const { return m_right.empty() ? nullptr : m_right.front(); }
    void setRightBarButtonItem(BarButtonItem *item, bool animated = false);
    // The first item is the rightmost, as in the toolkit.
    std::vector<BarButtonItem *> rightBarButtonItems() const { return m_right; }
    void setRightBarButtonItems(const std::vector<BarButtonItem *> &items, bool animated = false);

    // The item the next controller's back button shows (its title); none: this item's title.
    BarButtonItem *backBarButtonItem() const { return m_back; }
    void setBackBarButtonItem(BarButtonItem *item);
    bool hidesBackButton() const { return m_hidesBack; }
    void setHidesBackButton(bool h, bool animated = false);
    // Whether a left item is shown beside the back button rather than instead of it.
    bool leftItemsSupplementBackButton() const { return m_supplement; }
    void setLeftItemsSupplementBackButton(bool s) { m_supplement = s; Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    void watch(BarButtonItem *item);

    QString m_title;
    QPointer<QWidget> m_titleView;
    QString m_prompt;
    std::vector<BarButtonItem *> m_left;
    std::vector<BarButtonItem *> m_right;
    QPointer<BarButtonItem> m_back;
    bool m_hidesBack = false;
    bool m_supplement = false;
};

} // namespace ui
