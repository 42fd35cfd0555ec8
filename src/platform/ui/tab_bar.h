#pragma once

#include "platform/ui/view.h"

#include <QImage>
#include <functional>

namespace ui {

enum class TabBarSystemItem { More, Favorites, Featured, TopRated, Recents, Contacts, History, Bookmarks, Search, Downloads, MostRecent, MostViewed };

// One tab's title, images and badge.
class TabBarItem : public QObject {
    Q_OBJECT
public:
    TabBarItem(const QString &title, const QImage &image, const QImage &selectedImage, QObject *parent = nullptr);
    TabBarItem(TabBarSystemItem systemItem, int tag, QObject *parent = nullptr);
    explicit TabBarItem(QObject *parent = nullptr) : QObject(parent) {}

    QString title() const { return m_title; }
    void setTitle(const QString &t) { m_title = t; Q_EMIT changed(); }
    QImage image() const { return m_image; }
    void setImage(const QImage &i) { m_image = i; Q_EMIT changed(); }
    QImage selectedImage() const { return m_selectedImage; }
    void setSelectedImage(const QImage &i) { m_selectedImage = i; Q_EMIT changed(); }
    // A null or empty text clears the badge.
    QString badgeValue() const { return m_badge; }
    void setBadgeValue(const QString &badge) { m_badge = badge; Q_EMIT changed(); }
    bool hasBadge() const { return !m_badge.isEmpty(); }
    int tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }
    bool isSystemItem() const { return m_isSystem; }
    TabBarSystemItem systemItem() const { return m_system; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e) { m_enabled = e; Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    QString m_title;
    QImage m_image;
    QImage m_selectedImage;
    QString m_badge;
    int m_tag = 0;
    bool m_isSystem = false;
    TabBarSystemItem m_system = TabBarSystemItem::More;
    bool m_enabled = true;
};

// The row of tabs at the bottom of a tab bar controller.
class TabBar : public View {
    Q_OBJECT
public:
    static constexpr qreal Height = 49;

    explicit TabBar(QWidget *parent = nullptr);

    std::vector<TabBarItem *> items() const;
    void setItems(const std::vector<TabBarItem *> &items);
    TabBarItem *selectedItem() const;
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }

    QColor barTintColor() const;
    void setBarTintColor(const QColor &c) { m_barTint = c; update(); }
    QColor selectedItemTintColor() const;
    void setTranslucent(bool) {}  // bars here are always opaque

    // Where item `index` is drawn (tests click there).
    QRectF rectForItem(int index) const;

    // A click on a tab.
    void setSelectAction(std::function<void(int)> action) { m_selectAction = std::move(action); }

    QSizeF sizeThatFits(const QSizeF &size) const override;

    // The tab that holds the keys (Tab visits each; Left and Right move between them), or -1.
    int focusedIndex() const { return m_focused; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // Space, Return or Enter chooses the tab that holds the keys, as a click on it does.
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::vector<QPointer<TabBarItem>> m_items;
    bool isItemEnabled(int index) const;
    void updateFocusFrame();
    int m_selected = -1;
    int m_focused = -1;
    QColor m_barTint;
    std::function<void(int)> m_selectAction;
};

} // namespace ui
