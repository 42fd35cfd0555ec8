/*
 * Lays out a row of bar button items and paints the bar behind them. setItems keeps the item list
 * and watches each item, and rebuild turns every item into a widget through makeBarItemWidget,
 * keeping m_widgets parallel to m_items index for index. layoutSubviews measures each item, gives
 * up gaps, margins, padding and finally width when the bar is too narrow, and hands what room
 * remains to the flexible spaces. A change to an item, an item's destruction or an appearance
 * change runs rebuild again, which recreates and relays every widget.
 */
#include "platform/ui/toolbar.h"

#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_bar.h"

#include <QPainter>

#include <algorithm>

namespace ui {

Toolbar::Toolbar(QWidget *parent)
    : View(parent)
{
    setFrame(QRectF(0, 0, 320, Height));
}

Toolbar::~Toolbar()
{
    // Items that are children of the bar die after this part of it: their end must not rebuild it.
    for (auto &c : m_connections)
        disconnect(c);
}

// The bar colour is chosen in order: a tint set on the bar, then a fixed dark grey for the black
// style, then the appearance's toolbar colour.
QColor Toolbar::barTintColor() const
{
    if (m_barTint.isValid())
        return m_barTint;
    if (m_barStyle == BarStyle::Black)
        return QColor(20, 20, 20);
    return Appearance::shared().color(appearance::ToolbarBarTintColor);
}

QColor Toolbar::itemTintColor() const
{
    // A tint set on this toolbar itself wins over the app-wide one.
    if (hasOwnTintColor())
        return tintColor();
    // When the appearance gives no valid toolbar tint, the tint inherited through the view
    // hierarchy is used.
    const QColor app = Appearance::shared().color(appearance::ToolbarTintColor);
    return app.isValid() ? app : tintColor();
}

// The animated flag is ignored and the items are replaced at once. Null entries are dropped before
// any connection is made, so every later loop can dereference each item.
void Toolbar::setItems(const std::vector<BarButtonItem *> &items, bool)
{
    // Old connections are cut first, so an item no longer on the bar neither rebuilds it when it
    // changes nor edits m_items when it dies.
    for (auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_items = items;
    std::erase(m_items, nullptr);
    for (BarButtonItem *i : m_items) {
        m_connections.push_back(connect(i, &BarButtonItem::changed, this, &Toolbar::rebuild));
        // The item is half destroyed by now: compare the pointer kept from before, never cast the sender.
        m_connections.push_back(connect(i, &QObject::destroyed, this, [this, i] {
            // Removing the item before rebuilding keeps m_items from holding a dangling pointer
            // that rebuild would dereference.
            std::erase(m_items, i);
            rebuild();
        }));
    }
    rebuild();
}

// Relies on m_widgets being index-parallel to m_items; an item not on the bar gives null.
QWidget *Toolbar::widgetForItem(const BarButtonItem *item) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == item)
            return m_widgets[i];
    return nullptr;
}

void Toolbar::appearanceDidChange()
{
    rebuild();
}

void Toolbar::rebuild()
{
    // A custom view belongs to its item and is only hidden; every other widget was made here and
    // is handed to deleteLater.
    for (QWidget *w : m_widgets) {
        if (!w)
            continue;
        w->hide();
        if (!w->property("ui_custom").toBool())
            w->deleteLater();
    }
    m_widgets.clear();
    const QColor tint = itemTintColor();
    for (BarButtonItem *i : m_items) {
        // The mark tells the next rebuild to hide this view instead of deleting it.
        if (i->customView())
            i->customView()->setProperty("ui_custom", true);
        m_widgets.push_back(makeBarItemWidget(i, tint, this));
    }
    // Remembered widths of custom views no longer on the bar are dropped, so the hash does not
    // grow and a view added again is measured afresh.
    for (auto it = m_customWidths.begin(); it != m_customWidths.end();)
        it = std::find(m_widgets.begin(), m_widgets.end(), it.key()) == m_widgets.end() ? m_customWidths.erase(it) : std::next(it);
    layoutSubviews();
    update();
}

void Toolbar::layoutSubviews()
{
    const qreal h = height();
    qreal margin = 8, spacing = 8;
    const size_t n = m_items.size();
    std::vector<qreal> widths(n, 0);
    // What an item can give up when the bar is too narrow: a button its padding around its picture or
    // title, a fixed space all of it.
    std::vector<qreal> least(n, 0);
    qreal used = 0;
    int flexible = 0;
    for (size_t i = 0; i < n; ++i) {
        BarButtonItem *item = m_items[i];
        if (item->isSpace()) {
            if (item->systemItem() == BarButtonSystemItem::FlexibleSpace)
                ++flexible;
            else
                widths[i] = item->width();
        } else if (QWidget *w = m_widgets[i]) {
            qreal ww = item->width();
            qreal content = ww;
            if (ww <= 0) {
                // An explicit item width wins. Otherwise a Button takes its fitting width plus 8
                // on each side, at least 36; another View takes its own frame width; a plain
                // widget takes its size hint.
                if (auto *v = qobject_cast<View *>(w)) {
                    const bool button = qobject_cast<Button *>(w) != nullptr;
                    if (button) {
                        content = v->sizeThatFits({}).width();
                    } else {
                        // Only a frame width that differs from the one the bar last gave counts as
                        // the owner's new choice; otherwise the width remembered before the bar
                        // shrank the view is kept.
                        CustomWidth &cw = m_customWidths[w];
                        if (v->frame().width() != cw.given)
                            cw.own = v->frame().width();
                        content = cw.own;
                    }
                    // For example a title 50 wide gives 66 with 50 as its least; an icon 12 wide
                    // gives the minimum 36 with 12 as its least.
                    ww = button ? qMax<qreal>(36, content + 16) : content;
                } else {
                    ww = content = w->sizeHint().width();
                }
            }
            widths[i] = ww;
            // Spaces leave least at 0, so a fixed space can give up all its width; an explicit
            // width gives up nothing.
            least[i] = qMin(ww, content);
        }
        used += widths[i];
    }
    // An empty bar has no gaps; n - 1 on an unsigned zero would wrap.
    const qreal gapCount = n ? qreal(n - 1) : 0;
    const qreal room = width();
    auto needed = [&] { return used + spacing * gapCount + 2 * margin; };
    // A bar narrower than its items never pushes one past its edge: the gaps go first, then the margins,
    // then the items' padding, and last every item takes its share of the width there is.
    if (needed() > room && gapCount > 0)
        spacing = qMax<qreal>(0, spacing - (needed() - room) / gapCount);
    if (needed() > room)
        margin = qMax<qreal>(2, margin - (needed() - room) / 2);
    // Worked through: a bar 200 wide with three buttons of 80 whose content is 64 needs 240 + 16 +
    // 16 = 272. Spacing drops to 0 (needs 256), margins to 2 (needs 244), then the 48 of padding
    // gives up 44/48 of itself, leaving each button about 65.3 and exactly 200 used.
    if (needed() > room) {
        qreal spare = 0;
        for (size_t i = 0; i < n; ++i)
            spare += widths[i] - least[i];
        if (spare > 0) {
            // Capped at 1 so no item shrinks below its least width in this step.
            const qreal share = qMin<qreal>(1, (needed() - room) / spare);
            used = 0;
            for (size_t i = 0; i < n; ++i) {
                widths[i] -= (widths[i] - least[i]) * share;
                used += widths[i];
            }
        }
    }
    // Last resort: every width is scaled by one factor so the items fill exactly the room left
    // after gaps and margins; a negative remainder is clamped to scale 0.
    if (needed() > room && used > 0) {
        const qreal scale = qMax<qreal>(0, room - spacing * gapCount - 2 * margin) / used;
        used = 0;
        for (size_t i = 0; i < n; ++i) {
            widths[i] *= scale;
            used += widths[i];
        }
    }
    // Flexible spaces counted 0 in used, so their share is whatever is left: a 320 bar with
    // buttons of 60, a flexible space and another 60 needs 120 + 16 + 16 = 152, leaving 168 for
    // the space.
    const qreal free = qMax<qreal>(0, room - needed());
    const qreal flexWidth = flexible ? free / flexible : 0;
    qreal x = margin;
    for (size_t i = 0; i < n; ++i) {
        if (m_items[i]->isSpace() && m_items[i]->systemItem() == BarButtonSystemItem::FlexibleSpace)
            widths[i] = flexWidth;
        if (QWidget *w = m_widgets[i]) {
            // Buttons take the full bar height; other widgets keep their own height, capped at the
            // bar's, and are centred vertically.
            qreal ih = h;
            if (!qobject_cast<Button *>(w)) {
                const qreal own = qobject_cast<View *>(w) ? static_cast<View *>(w)->frame().height() : w->sizeHint().height();
                if (own > 0)
                    ih = qMin(h, own);
            }
            w->setGeometry(toPixels(QRectF(x, (h - ih) / 2, widths[i], ih)));
            // The width just given is recorded so the next layout can tell the bar's own shrinking
            // from the owner's change.
            if (auto it = m_customWidths.find(w); it != m_customWidths.end())
                it->given = static_cast<View *>(w)->frame().width();
        }
        // x advances over spaces too, which have no widget to place.
        x += widths[i] + spacing;
    }
}

QSizeF Toolbar::sizeThatFits(const QSizeF &size) const
{
    // A proposed width of zero or less becomes 320; the height is always Height.
    return {size.width() > 0 ? size.width() : 320, Height};
}

void Toolbar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor bar = barTintColor();
    // Translucency replaces whatever alpha the tint carried with a fixed 0.72.
    if (m_translucent)
        bar.setAlphaF(0.72);
    p.fillRect(rect(), bar);
    // A one-pixel top line in a contrasting shade: lighter on a dark bar, darker on a light one.
    p.fillRect(QRectF(0, 0, width(), 1), bar.lightnessF() < 0.5 ? bar.lighter(140) : bar.darker(130));
}

} // namespace ui
