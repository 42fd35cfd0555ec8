/*
 * Builds and draws the bar at the top of a navigation stack. setItems hooks the top and back
 * NavigationItems' changed signals to refresh. refresh discards the old side widgets, makes new
 * ones through makeBarItemWidget, decides whether the back button shows, then lays everything out.
 * Between beginUpdates and endUpdates, refresh only marks itself pending. Colours resolve in
 * layers: an explicit colour first, then the shared Appearance, then a fallback derived from the
 * bar tint.
 */
#include "platform/ui/navigation_bar.h"

#include "platform/ui/bar_fonts.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>

namespace ui {

namespace {

// Title colour when none was given: dark on light bars, white on dark ones.
QColor contrastingText(const QColor &bar)
{
    // Splits on HSL lightness; the Black style's (20, 20, 20) has lightness of about 0.08, so its
    // title is white.
    return bar.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
}

// Width given to a side item. Buttons get their fitted width plus 16, but at least 32: fitted 10
// gives 32, fitted 40 gives 56. Other Views use the fitted width, or their frame width when
// fitting gives 0. Plain widgets use sizeHint, or their current width.
qreal barItemWidth(QWidget *w)
{
    if (auto *v = qobject_cast<View *>(w)) {
        const QSizeF s = v->sizeThatFits(QSizeF());
        if (qobject_cast<Button *>(w))
            return qMax<qreal>(32, s.width() + 16);
        return s.width() > 0 ? s.width() : v->frame().width();
    }
    return w->sizeHint().width() > 0 ? w->sizeHint().width() : w->width();
}

} // namespace

// A custom view is reparented and shown as it is, not wrapped in a button. An item's own valid
// tint wins over the bar's tint.
QWidget *makeBarItemWidget(BarButtonItem *item, const QColor &tint, QWidget *parent)
{
    if (!item || item->isSpace())
        return nullptr;
    if (QWidget *custom = item->customView()) {
        custom->setParent(parent);
        custom->show();
        return custom;
    }
    auto *b = new Button(ButtonType::System, parent);
    b->setTintColor(item->tintColor().isValid() ? item->tintColor() : tint);
    if (!item->image().isNull())
        b->setImage(item->image());
    else
        b->setTitle(item->title());
    if (!item->title().isEmpty())
        b->titleLabel()->setFont(barButtonFont(item->style() == BarButtonItemStyle::Done));
    b->setToolTip(item->toolTip());
    b->setAccessibleName(item->toolTip());
    b->setEnabled(item->isEnabled());
    // The button can outlive its item, so the press checks the QPointer before triggering.
    QPointer<BarButtonItem> guard(item);
    b->addAction(ControlEvent::TouchUpInside, [guard] {
        if (guard)
            guard->trigger();
    });
    // Recording the button on the item is what lets buttonForItem find it later.
    item->setButton(b);
    return b;
}

NavigationBar::NavigationBar(QWidget *parent)
    : View(parent)
{
    m_titleLabel = new Label(this);
    m_titleLabel->setFont(barTitleFont());
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_backButton = new Button(ButtonType::System, this);
    m_backButton->hide();
    // m_backAction may be empty until the controller sets it; a press then does nothing.
    m_backButton->addAction(ControlEvent::TouchUpInside, [this] {
        if (m_backAction)
            m_backAction();
    });
    // Starts 320 wide, the same width sizeThatFits falls back to.
    setFrame(QRectF(0, 0, 320, Height));
}

QColor NavigationBar::barTintColor() const
{
    if (m_barTint.isValid())
        return m_barTint;
    if (m_barStyle == BarStyle::Black)
        return QColor(20, 20, 20);
    return Appearance::shared().color(appearance::NavigationBarBarTintColor);
}

// The View tint is read first, so it is still returned when the appearance gives no valid colour.
QColor NavigationBar::itemTintColor() const
{
    const QColor own = View::tintColor();
    // An explicit tint on the bar wins; otherwise the navigation-bar appearance.
    if (hasOwnTintColor())
        return own;
    const QColor app = Appearance::shared().color(appearance::NavigationBarTintColor);
    return app.isValid() ? app : own;
}

QColor NavigationBar::titleColor() const
{
    if (m_titleColor.isValid())
        return m_titleColor;
    // isSet keeps an unset appearance colour from hiding the contrast fallback below.
    if (Appearance::shared().isSet(appearance::NavigationBarTitleColor))
        return Appearance::shared().color(appearance::NavigationBarTitleColor);
    return contrastingText(barTintColor());
}

void NavigationBar::setItems(NavigationItem *top, NavigationItem *back)
{
    // Without these disconnects, a previous item's changes would keep rebuilding the bar.
    disconnect(m_topConnection);
    disconnect(m_backConnection);
    m_top = top;
    m_back = back;
    if (top)
        m_topConnection = connect(top, &NavigationItem::changed, this, &NavigationBar::refresh);
    if (back)
        m_backConnection = connect(back, &NavigationItem::changed, this, &NavigationBar::refresh);
    refresh();
}

Button *NavigationBar::buttonForItem(const BarButtonItem *item) const
{
    // Only widgets shown now are searched. A null item, or a custom view that is not a Button,
    // gives nullptr.
    for (QWidget *w : m_left)
        if (item && item->button() == w)
            return qobject_cast<Button *>(w);
    for (QWidget *w : m_right)
        if (item && item->button() == w)
            return qobject_cast<Button *>(w);
    return nullptr;
}

void NavigationBar::setTitleColor(const QColor &c)
{
    // Only the title shows this colour: the buttons stay as they are.
    if (c == m_titleColor)
        return;
    m_titleColor = c;
    // Passes the resolved colour, so an invalid c falls back to the appearance or the contrast
    // colour.
    m_titleLabel->setTextColor(titleColor());
}

void NavigationBar::appearanceDidChange()
{
    refresh();
}

void NavigationBar::refresh()
{
    // Inside beginUpdates/endUpdates the rebuild is deferred; endUpdates runs it once if this flag
    // was set.
    if (m_updateDepth > 0) {
        m_refreshPending = true;
        return;
    }
    for (auto *list : {&m_left, &m_right}) {
        for (QWidget *w : *list) {
            // Only buttons this bar made are deleted; custom views (flagged "ui_custom" below)
            // belong to their items and are only hidden. deleteLater keeps each button alive until
            // control returns to the event loop.
            if (qobject_cast<Button *>(w) && w->parent() == this && !w->property("ui_custom").toBool())
                w->deleteLater();
            w->hide();
        }
        list->clear();
    }
    if (m_titleView)
        m_titleView->hide();
    // The title view belongs to the item, so it is hidden and forgotten, not deleted.
    m_titleView = nullptr;

    const QColor tint = itemTintColor();
    m_titleLabel->setTextColor(titleColor());
    m_titleLabel->setText(m_top ? m_top->title() : QString());
    if (Window *w = Window::windowOf(this))
        w->setNeedsTitleUpdate();

    if (m_top) {
        for (BarButtonItem *i : m_top->leftBarButtonItems()) {
            // The flag is set before the widget is made, so the next refresh spares this view.
            if (i && i->customView())
                i->customView()->setProperty("ui_custom", true);
            if (QWidget *w = makeBarItemWidget(i, tint, this))
                m_left.push_back(w);
        }
        for (BarButtonItem *i : m_top->rightBarButtonItems()) {
            if (i && i->customView())
                i->customView()->setProperty("ui_custom", true);
            if (QWidget *w = makeBarItemWidget(i, tint, this))
                m_right.push_back(w);
        }
        if (QWidget *tv = m_top->titleView()) {
            tv->setParent(this);
            tv->show();
            m_titleView = tv;
        }
    }
    // The back button shows when there is a back item, the top item does not hide it, and the top
    // has no left items or lets them sit beside the back button.
    const bool showBack = m_back && m_top && !m_top->hidesBackButton()
                          && (m_left.empty() || m_top->leftItemsSupplementBackButton());
    if (showBack) {
        // A back item given with an empty title asks for the arrow alone.
        const bool arrowOnly = m_back->backBarButtonItem() && m_back->backBarButtonItem()->title().isEmpty()
                               && m_back->backBarButtonItem()->image().isNull();
        QString t = m_back->backBarButtonItem() ? m_back->backBarButtonItem()->title() : m_back->title();
        // An empty title, or one longer than 14 characters, becomes "Back": a 20-character title
        // shows "‹ Back".
        if (t.isEmpty() || t.size() > 14)
            t = QObject::tr("Back");
        m_backButton->setTintColor(tint);
        m_backButton->setTitle(arrowOnly ? QStringLiteral("‹") : QStringLiteral("‹ ") + t);
        m_backButton->show();
    } else {
        m_backButton->hide();
    }
    // A title view takes the label's place while it is set.
    m_titleLabel->setHidden(m_titleView != nullptr);
    layoutSubviews();
    update();
}

void NavigationBar::layoutSubviews()
{
    const qreal h = height();
    qreal left = 8;
    if (!m_backButton->isHidden()) {
        // The back button is capped at a third of the bar: at most about 106.7 on a 320-wide bar.
        const qreal w = qMin<qreal>(barItemWidth(m_backButton), width() / 3);
        m_backButton->setFrame(QRectF(left, 0, w, h));
        left += w + 4;
    }
    // Buttons take the bar's height; custom views keep their own height, centred.
    auto place = [h](QWidget *w, qreal x, qreal bw) {
        qreal ih = h;
        if (auto *v = qobject_cast<View *>(w); v && !qobject_cast<Button *>(w))
            ih = v->frame().height() > 0 ? qMin(h, v->frame().height()) : h;
        else if (!qobject_cast<View *>(w))
            ih = qMin<qreal>(h, w->sizeHint().height() > 0 ? w->sizeHint().height() : h);
        w->setGeometry(toPixels(QRectF(x, (h - ih) / 2, bw, ih)));
    };
    for (QWidget *w : m_left) {
        const qreal bw = barItemWidth(w);
        place(w, left, bw);
        left += bw + 4;
    }
    // Right items are placed from the right edge inward in list order, so the first item is
    // outermost.
    qreal right = width() - 8;
    for (QWidget *w : m_right) {
        const qreal bw = barItemWidth(w);
        right -= bw;
        place(w, right, bw);
        right -= 4;
    }
    // The title is centred on the bar when it fits between the side items, else in the room left.
    const qreal room = qMax<qreal>(0, right - left);
    // Example: width 320, back button 60 wide, no right items: left = 8 + 60 + 4 = 72, right =
    // 312, room = 240. A title fitting 100 gets width 108, centred at x = 106, which stays inside
    // the bounds [72, 204].
    const qreal titleWidth = qMin(room, m_titleLabel->sizeThatFits(QSizeF()).width() + 8);
    qreal x = (width() - titleWidth) / 2;
    x = qBound(left, x, qMax(left, right - titleWidth));
    if (m_titleView) {
        QSizeF s = m_titleView->size();
        if (auto *v = qobject_cast<View *>(m_titleView.data()))
            s = v->frame().size();
        // The title view is shrunk to the free room and the bar height, then centred and clamped
        // the same way as the label.
        s = s.boundedTo(QSizeF(room, h));
        const qreal tx = qBound(left, (width() - s.width()) / 2, qMax(left, right - s.width()));
        m_titleView->setGeometry(toPixels(QRectF(tx, (h - s.height()) / 2, s.width(), s.height())));
    }
    m_titleLabel->setFrame(QRectF(x, 0, titleWidth, h));
}

QSizeF NavigationBar::sizeThatFits(const QSizeF &size) const
{
    // The height is always Height (44); the width falls back to 320 when none is given.
    return {size.width() > 0 ? size.width() : 320, Height};
}

void NavigationBar::setTranslucent(bool t)
{
    // translucencyChanged fires only on a real change.
    if (m_translucent == t)
        return;
    m_translucent = t;
    update();
    // The navigation controller lays its content out anew.
    Q_EMIT translucencyChanged();
}

void NavigationBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor bar = barTintColor();
    if (m_translucent)
        bar.setAlphaF(0.72);
    p.fillRect(rect(), bar);
    // One-pixel bottom line: lighter on dark bars, darker on light ones.
    p.fillRect(QRectF(0, height() - 1, width(), 1), bar.lightnessF() < 0.5 ? bar.lighter(140) : bar.darker(130));
}

} // namespace ui
