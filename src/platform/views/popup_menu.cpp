/*
 * Shows the menu over a window by parenting it to a full-window overlay that takes every click,
 * wheel turn and key outside the panel; the overlay hands Escape, arrows, Tab and Return to the
 * menu. showInView sizes the panel from its items, places it above or below the target, keeps it
 * inside the window and moves focus to the overlay. dismissAnimated turns off the overlay's input,
 * gives focus back, runs the dismiss handler once, then deletes the overlay (and the menu, its
 * child) after an optional fade. Painting and hit testing both use itemRects, so what is drawn and
 * what is clicked agree.
 */
#include "platform/views/popup_menu.h"

#include "platform/ui/animation.h"
#include "platform/ui/focus_frame.h"
#include "platform/ui/image.h"
#include "platform/ui/tab_order.h"
#include "platform/ui/view_controller.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace views {

namespace {

constexpr double kFadeSeconds = 0.15;
// Gap kept between the panel and the window's left and right edges.
constexpr qreal kWindowMargin = 4;
// Space between an item's image and its title when it has both.
constexpr qreal kTitleGap = 2;

// Covers the whole window while a menu is up: a click, a wheel turn or Escape outside the menu closes it,
// and nothing under it is touched by that click.
class PopupOverlay : public QWidget
{
public:
    explicit PopupOverlay(QWidget *window)
        : QWidget(window)
    {
        // The overlay paints nothing, so the window shows through; StrongFocus lets it take the
        // keys when showInView focuses it.
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        setGeometry(window->rect());
        // Tab stays on the menu: nothing under it takes the keys while it is up.
        ui::setFrontLayer(this, true);
    }

    PopupMenu *menu = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Only presses outside the panel arrive here, since the menu, a child, accepts its own;
        // accepting keeps them from reaching the window.
        event->accept();
        if (menu)
            menu->dismissAnimated(true);
    }
    void wheelEvent(QWheelEvent *event) override
    {
        event->accept();
        if (menu)
            menu->dismissAnimated(true);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && menu) {
            menu->dismissAnimated(true);
            return;
        }
        // Keys other than Escape go to the menu first; any it does not claim take the default
        // handling.
        if (menu && menu->keyPressed(event))
            return;
        QWidget::keyPressEvent(event);
    }
    // Tab walks the menu's items: it is the only thing in front.
    bool focusNextPrevChild(bool next) override
    {
        if (menu && menu->isVisibleMenu())
            menu->moveHighlightByKeys(next);
        // Returning true tells Qt the move was handled, so Tab never takes focus out of the
        // overlay; while the menu fades Tab does nothing.
        return true;
    }
};

} // namespace

PopupMenuItem::PopupMenuItem(const QString &title, const QImage &image, Action action)
    : m_title(title)
    , m_image(image)
    , m_action(std::move(action))
{
}

PopupMenu::PopupMenu(std::vector<PopupMenuItemPtr> items, QWidget *parent)
    : ui::View(parent)
    , m_items(std::move(items))
{
    setMouseTracking(true);
    setHidden(true);
}

PopupMenu::~PopupMenu()
{
    if (QWidget *w = window())
        w->removeEventFilter(this);
    // Destroyed while still shown, as when the overlay is deleted with its window: the dismiss
    // handler still runs.
    if (m_visible && m_onDismiss) {
        m_visible = false;
        // Moved out before the call, so the handler runs at most once even if it reenters.
        auto handler = std::move(m_onDismiss);
        handler();
    }
}

bool PopupMenu::hasTitles() const
{
    for (const auto &item : m_items)
        if (item && !item->title().isEmpty())
            return true;
    return false;
}

bool PopupMenu::hasImages() const
{
    for (const auto &item : m_items)
        if (item && !item->image().isNull())
            return true;
    return false;
}

QFont PopupMenu::titleFont() const
{
    QFont f = font();
    f.setPointSizeF(11);
    return f;
}

qreal PopupMenu::itemWidth(const PopupMenuItem &item) const
{
    // Example: an image-only item needs 22 + 2 × 10 = 42, raised to the 44 minimum; a title 60
    // wide gives ceil(60 + 20) = 80.
    qreal w = item.image().isNull() ? 0 : kImageSize;
    if (!item.title().isEmpty())
        w = std::max(w, QFontMetricsF(titleFont()).horizontalAdvance(item.title()));
    return std::max(kMinimumItemWidth, std::ceil(w + 2 * kItemPadding));
}

QSizeF PopupMenu::sizeThatFits(const QSizeF &) const
{
    qreal w = 0;
    for (const auto &item : m_items)
        if (item)
            w += itemWidth(*item);
    // All items share one height: 52 when any item has a title and any has an image, even
    // different items, else 40; the arrow's strip is added.
    const qreal h = hasTitles() && hasImages() ? kItemHeightWithTitleAndImage : kItemHeight;
    return QSizeF(w, h + m_arrowSize);
}

std::vector<QRectF> PopupMenu::itemRects() const
{
    std::vector<QRectF> rects;
    // The arrow's strip is on the side facing the target: at the bottom when above, so items start
    // at 0.
    const qreal top = m_above ? 0 : m_arrowSize;
    const qreal h = height() - m_arrowSize;
    // Items share out the panel's width in proportion to what they need (the window may have narrowed it).
    const qreal natural = sizeThatFits(QSizeF()).width();
    // Example: natural width 300 in a panel narrowed to 200 gives scale 0.667, so an item needing
    // 90 gets 60. Null items keep a zero-width rect so indices match m_items.
    const qreal scale = natural > 0 ? width() / natural : 1;
    qreal x = 0;
    for (const auto &item : m_items) {
        const qreal w = item ? itemWidth(*item) * scale : 0;
        rects.emplace_back(x, top, w, h);
        x += w;
    }
    return rects;
}

int PopupMenu::itemAt(QPointF point) const
{
    const std::vector<QRectF> rects = itemRects();
    for (size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(point))
            return int(i);
    // The arrow's strip and points outside the panel hit no item.
    return -1;
}

void PopupMenu::showInView(QWidget *view, const QRectF &targetRect, bool animated)
{
    if (!view)
        return;
    QWidget *win = view->window();
    // The menu becomes the overlay's child, so deleting the overlay deletes the menu too.
    auto *overlay = new PopupOverlay(win);
    overlay->menu = this;
    m_overlay = overlay;
    setParent(overlay);
    win->installEventFilter(this);
    // Recorded before the overlay takes focus below.
    m_focusBefore = win->focusWidget();

    const QRectF target(view->mapTo(win, targetRect.topLeft().toPoint()), targetRect.size());
    QSizeF size = sizeThatFits(QSizeF());
    // Narrower than the window less its margins; itemRects then scales the items down to fit.
    size.setWidth(std::min(size.width(), win->width() - 2 * kWindowMargin));
    // Above the target's top edge when it fits there, else below it.
    m_above = target.top() - size.height() >= 0;
    const qreal y = m_above ? target.top() - size.height() : target.top();
    qreal x = target.center().x() - size.width() / 2;
    // Example: window 400 wide, panel 184, so x stays within 4 and 212; a target centred at 20
    // gives −72, moved to 4. The max keeps the upper bound from falling below the lower, which
    // std::clamp needs.
    x = std::clamp<qreal>(x, kWindowMargin, std::max<qreal>(kWindowMargin, win->width() - kWindowMargin - size.width()));
    // In window coordinates, which are also the overlay's since it covers the window from its
    // origin; paintEvent maps it through the menu's parent.
    m_arrowPoint = QPointF(target.center().x(), target.top());
    setFrame(QRectF(QPointF(x, y), size));

    overlay->show();
    overlay->raise();
    overlay->setFocus(Qt::PopupFocusReason);
    m_visible = true;
    setHidden(false);
    if (animated) {
        setAlpha(0);
        ui::animate(kFadeSeconds, [this] { setAlpha(1); });
    } else {
        setAlpha(1);
    }
}

void PopupMenu::dismissAnimated(bool animated)
{
    // A second close, from a click during the fade, the window filter or the destructor, does
    // nothing more.
    if (!m_visible)
        return;
    m_visible = false;
    m_highlighted = -1;
    if (QWidget *w = window())
        w->removeEventFilter(this);
    QPointer<QWidget> overlay = m_overlay;
    // The overlay stops taking clicks at once, whether or not the menu fades.
    if (overlay)
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Focus is returned before the handler runs, so focus the handler sets is not then overridden.
    returnKeys();
    if (m_onDismiss) {
        auto handler = std::move(m_onDismiss);
        handler();
    }
    QPointer<PopupMenu> self(this);
    // The QPointers guard against either being destroyed during the fade; if the overlay is gone
    // the menu deletes itself.
    auto remove = [self, overlay](bool) {
        if (overlay)
            overlay->deleteLater();
        else if (self)
            self->deleteLater();
    };
    if (animated)
        ui::animate(kFadeSeconds, [self] { if (self) self->setAlpha(0); }, remove);
    else {
        setHidden(true);
        remove(true);
    }
}

void PopupMenu::returnKeys()
{
    QWidget *overlay = m_overlay;
    if (!overlay)
        return;
    // The fading overlay cannot take focus again.
    overlay->setFocusPolicy(Qt::NoFocus);
    ui::setFrontLayer(overlay, false);
    QWidget *win = overlay->window();
    // Keys that went elsewhere meanwhile stay there.
    QWidget *focus = win->focusWidget();
    if (focus && focus != overlay && !overlay->isAncestorOf(focus))
        return;
    QWidget *before = m_focusBefore;
    // The earlier widget is used only if it is still visible, enabled and in this window;
    // otherwise the screen in front gets the keys.
    if (before && before->isVisible() && before->isEnabled() && before->window() == win && before != overlay)
        before->setFocus(Qt::PopupFocusReason);
    else
        ui::ViewController::returnFocusToFront(win, nullptr);
    if (overlay->hasFocus())
        overlay->clearFocus();
}

void PopupMenu::moveHighlightByKeys(bool forward)
{
    const int count = int(m_items.size());
    const auto enabled = [this](int i) { return m_items[size_t(i)] && m_items[size_t(i)]->isEnabled(); };
    // Example with 4 items and none lit: forward starts from −1 and lights 0, backward from 4 and
    // lights 3.
    const int from = m_highlighted >= 0 && m_highlighted < count ? m_highlighted : (forward ? -1 : count);
    for (int step = 1; step <= count; ++step) {
        // The double modulo wraps both ways: from 0 backward, −1 becomes 3; from 3 forward, 4
        // becomes 0. After count steps with no enabled item the highlight stays.
        const int i = (((forward ? from + step : from - step) % count) + count) % count;
        if (enabled(i)) {
            m_highlighted = i;
            m_highlightedByKeys = true;
            update();
            return;
        }
    }
}

bool PopupMenu::keyPressed(QKeyEvent *event)
{
    // Only plain, Shift or keypad presses are the menu's; with Ctrl or Alt the key goes on.
    if (!m_visible || (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) != Qt::NoModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        moveHighlightByKeys(false);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        moveHighlightByKeys(true);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Auto-repeat is ignored, so holding Return chooses once; Return with nothing lit is still
        // consumed.
        if (!event->isAutoRepeat() && m_highlighted >= 0)
            performItemAtIndex(m_highlighted);
        return true;
    default:
        return false;
    }
}

void PopupMenu::performItemAtIndex(int index)
{
    if (index < 0 || size_t(index) >= m_items.size() || !m_items[size_t(index)])
        return;
    // The copy keeps the item alive through its action, whatever becomes of the menu's list.
    PopupMenuItemPtr item = m_items[size_t(index)];
    if (!item->isEnabled())
        return;
    // Closed first, so the action runs after the dismiss handler and with focus already back.
    dismissAnimated(true);
    if (item->action())
        item->action()(item.get());
}

void PopupMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = height() - m_arrowSize;
    const QRectF body(0, m_above ? 0 : m_arrowSize, width(), h);
    QPainterPath path;
    path.addRoundedRect(body, m_radius, m_radius);
    if (m_arrowSize > 0) {
        // The tip stays clear of the rounded corners: width 184, radius 4 and arrow 8 keep it
        // within 12 and 172.
        const qreal ax = std::clamp<qreal>(mapFromParent(m_arrowPoint.toPoint()).x(), m_radius + m_arrowSize,
                                           width() - m_radius - m_arrowSize);
        QPainterPath arrow;
        if (m_above) {
            // The base sits half a pixel inside the body so the union leaves no seam.
            arrow.moveTo(ax - m_arrowSize, h - 0.5);
            arrow.lineTo(ax, h + m_arrowSize);
            arrow.lineTo(ax + m_arrowSize, h - 0.5);
        } else {
            arrow.moveTo(ax - m_arrowSize, m_arrowSize + 0.5);
            arrow.lineTo(ax, 0);
            arrow.lineTo(ax + m_arrowSize, m_arrowSize + 0.5);
        }
        arrow.closeSubpath();
        path = path.united(arrow);
    }
    p.fillPath(path, m_color);
    // A faint edge keeps the menu apart from a post of the same colour under it.
    QColor edge = m_textColor;
    edge.setAlphaF(0.35);
    p.setPen(QPen(edge, 1));
    p.drawPath(path);
    // Highlights are clipped to the rounded corners.
    p.setClipPath(path);

    const std::vector<QRectF> rects = itemRects();
    const QFont font = titleFont();
    const QFontMetricsF fm(font);
    p.setFont(font);
    QColor separator = m_textColor;
    separator.setAlphaF(0.3);
    for (size_t i = 0; i < rects.size(); ++i) {
        const PopupMenuItem *item = m_items[i].get();
        if (!item)
            continue;
        const QRectF r = rects[i];
        // A disabled item is never lit, though hovering can set its index.
        const bool lit = int(i) == m_highlighted && item->isEnabled();
        if (lit)
            p.fillRect(r, m_highlightedColor);
        if (lit && m_highlightedByKeys)
            ui::drawFocusFrame(p, r.adjusted(2, 2, -2, -2), m_highlightedTextColor, 3);
        QColor ink = lit ? m_highlightedTextColor : m_textColor;
        if (!item->isEnabled())
            ink.setAlphaF(0.4);
        const bool image = !item->image().isNull();
        const bool title = !item->title().isEmpty();
        // Image and title together take 22 + the font's height + 2, centred in the item.
        const qreal contentHeight = (image ? kImageSize : 0) + (title ? fm.height() : 0) + (image && title ? kTitleGap : 0);
        qreal y = r.top() + (r.height() - contentHeight) / 2;
        if (image) {
            const QImage tinted = ui::tintedImage(item->image(), ink);
            const QRectF box(r.center().x() - kImageSize / 2, y, kImageSize, kImageSize);
            QSizeF fitted = QSizeF(tinted.size()).scaled(box.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), tinted);
            y += kImageSize + kTitleGap;
        }
        if (title) {
            p.setPen(ink);
            p.drawText(QRectF(r.left(), y, r.width(), fm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                       fm.elidedText(item->title(), Qt::ElideRight, r.width() - 4));
        }
        // A divider on the right edge of each item but the last.
        if (i + 1 < rects.size()) {
            p.setPen(QPen(separator, 1));
            p.drawLine(QPointF(r.right() - 0.5, r.top() + 6), QPointF(r.right() - 0.5, r.bottom() - 6));
        }
    }
}

void PopupMenu::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // A press only lights the item; it is chosen on release.
    m_highlighted = itemAt(event->position());
    m_highlightedByKeys = false;
    update();
}

void PopupMenu::mouseMoveEvent(QMouseEvent *event)
{
    const int over = itemAt(event->position());
    if (over != m_highlighted) {
        m_highlighted = over;
        m_highlightedByKeys = false;
        update();
    }
}

void PopupMenu::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Left or right release chooses; a release on no item leaves the menu up.
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    const int index = itemAt(event->position());
    if (index >= 0)
        performItemAtIndex(index);
}

void PopupMenu::keyPressEvent(QKeyEvent *event)
{
    // Escape while the menu itself holds focus; otherwise the overlay handles it.
    if (event->key() == Qt::Key_Escape) {
        dismissAnimated(true);
        return;
    }
    ui::View::keyPressEvent(event);
}

bool PopupMenu::eventFilter(QObject *watched, QEvent *event)
{
    // The window changing size or closing takes the menu away: its place would be wrong.
    if (watched == window() && m_visible &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Hide || event->type() == QEvent::Close))
        dismissAnimated(false);
    // The event goes on, so the window still handles its own resize or close.
    return ui::View::eventFilter(watched, event);
}

} // namespace views
