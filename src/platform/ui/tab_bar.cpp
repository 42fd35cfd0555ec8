/*
 * A bottom bar of tabs, each a TabBarItem carrying a title, normal and selected images, a badge
 * and an optional system kind whose title and glyph come from fixed tables. Items sit centred with
 * a width capped at 120, are repainted when they signal changed, and are drawn with the selected
 * one in the tint colour. The bar never changes the selection itself: clicks and Space or Enter
 * pass the item's index to m_selectAction, and only setSelectedIndex moves m_selected. Keyboard
 * focus moves separately through m_focused over enabled items, with the frame placed by
 * updateFocusFrame.
 */
#include "platform/ui/tab_bar.h"

#include "platform/ui/bar_fonts.h"
#include "platform/ui/appearance.h"
#include "platform/ui/focus_frame.h"
#include "platform/ui/focus_parts_p.h"
#include "platform/ui/image.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ui {

namespace {

QString systemTabTitle(TabBarSystemItem item)
{
    switch (item) {
    case TabBarSystemItem::More: return QObject::tr("More");
    case TabBarSystemItem::Favorites: return QObject::tr("Favorites");
    case TabBarSystemItem::Featured: return QObject::tr("Featured");
    case TabBarSystemItem::TopRated: return QObject::tr("Top Rated");
    case TabBarSystemItem::Recents: return QObject::tr("Recents");
    case TabBarSystemItem::Contacts: return QObject::tr("Contacts");
    case TabBarSystemItem::History: return QObject::tr("History");
    case TabBarSystemItem::Bookmarks: return QObject::tr("Bookmarks");
    case TabBarSystemItem::Search: return QObject::tr("Search");
    case TabBarSystemItem::Downloads: return QObject::tr("Downloads");
    case TabBarSystemItem::MostRecent: return QObject::tr("Most Recent");
    case TabBarSystemItem::MostViewed: return QObject::tr("Most Viewed");
    }
    // Reached only for a value outside the listed items, which gets an empty title.
    return {};
}

// The drawn glyph of a system item (no picture is shipped for them).
QString systemTabGlyph(TabBarSystemItem item)
{
    switch (item) {
    case TabBarSystemItem::Downloads: return QStringLiteral("⬇");
    case TabBarSystemItem::Search: return QStringLiteral("🔍");
    case TabBarSystemItem::Favorites: return QStringLiteral("★");
    case TabBarSystemItem::History:
    case TabBarSystemItem::Recents: return QStringLiteral("🕘");
    case TabBarSystemItem::Bookmarks: return QStringLiteral("📖");
    // More, Featured, Top Rated, Contacts, Most Recent and Most Viewed share the default glyph.
    default: return QStringLiteral("⋯");
    }
}

} // namespace

TabBarItem::TabBarItem(const QString &title, const QImage &image, const QImage &selectedImage, QObject *parent)
    : QObject(parent)
    , m_title(title)
    , m_image(image)
    , m_selectedImage(selectedImage)
{
}

// A system item gets only its translated title and no images, so paintEvent draws its glyph
// instead.
TabBarItem::TabBarItem(TabBarSystemItem systemItem, int tag, QObject *parent)
    : QObject(parent)
    , m_title(systemTabTitle(systemItem))
    , m_tag(tag)
    , m_isSystem(true)
    , m_system(systemItem)
{
}

TabBar::TabBar(QWidget *parent)
    : View(parent)
{
    setFrame(QRectF(0, 0, 320, Height));
    // Tab reaches each tab; a click does not take the keys from the screen above it.
    setFocusPolicy(Qt::TabFocus);
}

std::vector<TabBarItem *> TabBar::items() const
{
    std::vector<TabBarItem *> out;
    // Returns the entries as raw pointers, nulls included.
    for (const auto &i : m_items)
        out.push_back(i);
    return out;
}

void TabBar::setItems(const std::vector<TabBarItem *> &items)
{
    // Only the old items' connections to this bar are cut, so repeated setItems calls do not stack
    // repaint connections.
    for (const auto &i : m_items)
        if (i)
            disconnect(i, nullptr, this, nullptr);
    m_items.clear();
    for (TabBarItem *i : items) {
        m_items.emplace_back(i);
        if (i)
            connect(i, &TabBarItem::changed, this, [this] { update(); });
    }
    // Keeps the focus inside the new list; an empty list leaves it at -1. The selection is not
    // adjusted.
    if (m_focused >= int(m_items.size()))
        m_focused = int(m_items.size()) - 1;
    update();
    if (hasFocus())
        updateFocusFrame();
}

TabBarItem *TabBar::selectedItem() const
{
    // An out-of-range selection, which setSelectedIndex allows, yields null.
    return m_selected >= 0 && m_selected < int(m_items.size()) ? m_items[size_t(m_selected)].data() : nullptr;
}

void TabBar::setSelectedIndex(int index)
{
    m_selected = index;
    update();
}

QColor TabBar::barTintColor() const
{
    // The bar's own colour wins over the appearance-wide one.
    return m_barTint.isValid() ? m_barTint : Appearance::shared().color(appearance::TabBarBarTintColor);
}

QColor TabBar::selectedItemTintColor() const
{
    // The appearance colour, when set, overrides this bar's own tint.
    const QColor app = Appearance::shared().color(appearance::TabBarTintColor);
    return app.isValid() ? app : tintColor();
}

QRectF TabBar::rectForItem(int index) const
{
    const int n = int(m_items.size());
    if (n == 0 || index < 0 || index >= n)
        return {};
    // Items keep a phone-like width and sit centred on a wide bar.
    const qreal itemWidth = qMin<qreal>(width() / n, 120);
    // The row is centred: width 800 with 4 items gives itemWidth min(200, 120) = 120 and left (800
    // - 480) / 2 = 160, so item 1 spans 280 to 400.
    const qreal left = (width() - itemWidth * n) / 2;
    return QRectF(left + itemWidth * index, 0, itemWidth, height());
}

QSizeF TabBar::sizeThatFits(const QSizeF &size) const
{
    return {size.width() > 0 ? size.width() : 320, Height};
}

void TabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor bar = barTintColor();
    p.fillRect(rect(), bar);
    // A 1-high line on top, lighter on a dark bar and darker on a light one, separates the bar
    // from the content above.
    p.fillRect(QRectF(0, 0, width(), 1), bar.lightnessF() < 0.5 ? bar.lighter(140) : bar.darker(130));

    const QColor selected = selectedItemTintColor();
    QColor unselected = Appearance::shared().color(appearance::TabBarUnselectedColor);
    // On a dark bar the unselected colour falls back to a light grey unless the appearance
    // explicitly sets one.
    if (bar.lightnessF() < 0.5 && !Appearance::shared().isSet(appearance::TabBarUnselectedColor))
        unselected = QColor(160, 160, 160);
    const QFont small = tabBarTitleFont();
    for (int i = 0; i < int(m_items.size()); ++i) {
        TabBarItem *item = m_items[size_t(i)];
        if (!item)
            continue;
        const QRectF r = rectForItem(i);
        const bool isSelected = i == m_selected;
        const QColor colour = isSelected ? selected : unselected;
        const QRectF iconRect(r.center().x() - 15, r.top() + 4, 30, 28);
        // The selected image is used only when the item is selected and has one; otherwise the
        // normal image.
        QImage img = isSelected && !item->selectedImage().isNull() ? item->selectedImage() : item->image();
        if (!img.isNull()) {
            // Pictures are drawn as shapes in the item colour, as the toolkit does by default.
            img = tintedImage(img, colour);
            // The image keeps its aspect ratio and is scaled to fit the 30 by 28 icon area, then
            // centred in it.
            const QSizeF s = img.deviceIndependentSize().scaled(iconRect.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(iconRect.center().x() - s.width() / 2, iconRect.center().y() - s.height() / 2, s.width(), s.height()), img);
        } else if (item->isSystemItem()) {
            QFont glyph = QApplication::font();
            glyph.setPointSizeF(glyph.pointSizeF() * 1.6);
            p.setFont(glyph);
            p.setPen(colour);
            p.drawText(iconRect, Qt::AlignCenter, systemTabGlyph(item->systemItem()));
        }
        p.setFont(small);
        p.setPen(colour);
        p.drawText(QRectF(r.left(), r.bottom() - 17, r.width(), 15), Qt::AlignCenter, item->title());
        if (item->hasBadge()) {
            QFont bf = small;
            bf.setBold(true);
            const QFontMetricsF fm(bf);
            // The badge is at least 18 wide, so a one-character value makes a circle of radius 9
            // and longer ones a pill.
            const qreal w = qMax<qreal>(18, fm.horizontalAdvance(item->badgeValue()) + 10);
            const QRectF badge(iconRect.center().x() + 6, r.top() + 2, w, 18);
            QPainterPath path;
            path.addRoundedRect(badge, 9, 9);
            p.fillPath(path, QColor(255, 59, 48));
            p.setFont(bf);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, item->badgeValue());
        }
    }
}

bool TabBar::isItemEnabled(int index) const
{
    // False for null entries and any index out of range, including -1.
    return index >= 0 && index < int(m_items.size()) && m_items[size_t(index)] && m_items[size_t(index)]->isEnabled();
}

void TabBar::updateFocusFrame()
{
    // The frame shows only while showsFocus reports it and the focused item is enabled; it sits
    // inset by 2 with radius 6 in the selected tint.
    const bool shown = showsFocus(this) && isItemEnabled(m_focused);
    setFocusFrame(this, shown, shown ? rectForItem(m_focused).adjusted(2, 2, -2, -2) : QRectF(), 6,
                  selectedItemTintColor());
}

void TabBar::focusInEvent(QFocusEvent *event)
{
    View::focusInEvent(event);
    // Computed after the base handler, from the focus reason, the enabled items and the current
    // selection.
    m_focused = focusparts::entering(event->reason(), int(m_items.size()), [this](int i) { return isItemEnabled(i); },
                                     m_selected);
    updateFocusFrame();
}

void TabBar::focusOutEvent(QFocusEvent *event)
{
    View::focusOutEvent(event);
    // Refreshes the frame after focus leaves, so it follows the new focus state.
    updateFocusFrame();
}

void TabBar::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    // Item rectangles depend on the bar's width, so the frame is moved to follow a resize.
    if (hasFocus())
        updateFocusFrame();
}

bool TabBar::focusNextPrevChild(bool next)
{
    // Tab visits every tab before it leaves the bar.
    const int to = hasFocus() ? focusparts::step(m_focused, next, int(m_items.size()), [this](int i) { return isItemEnabled(i); })
                              : -1;
    if (to >= 0) {
        m_focused = to;
        updateFocusFrame();
        return true;
    }
    // With no further enabled item, or without focus, Tab is handed to View to leave the bar.
    return View::focusNextPrevChild(next);
}

void TabBar::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            // Only Left and Right move the focus; Up and Down fall through to View.
            const int to = focusparts::step(m_focused, key == Qt::Key_Right, int(m_items.size()),
                                            [this](int i) { return isItemEnabled(i); });
            if (to >= 0) {
                m_focused = to;
                updateFocusFrame();
            }
            return;
        }
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The bar only reports the focused item to the select action; the selection changes
            // when that action calls setSelectedIndex.
            if (!event->isAutoRepeat() && isItemEnabled(m_focused) && m_selectAction)
                m_selectAction(m_focused);
            return;
        }
    }
    View::keyPressEvent(event);
}

void TabBar::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press makes the following release come to this bar.
    event->accept();
}

void TabBar::mouseReleaseEvent(QMouseEvent *event)
{
    for (int i = 0; i < int(m_items.size()); ++i) {
        // Hit-testing uses the release position; a release over a disabled or null item, or
        // outside every item, does nothing.
        if (rectForItem(i).contains(event->position()) && m_items[size_t(i)] && m_items[size_t(i)]->isEnabled()) {
            if (m_selectAction)
                m_selectAction(i);
            return;
        }
    }
}

} // namespace ui
