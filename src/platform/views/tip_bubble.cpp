/*
 * Shows a tip bubble: a rounded box with a wrapping label and a triangular arrow that points up or
 * down at a rectangle in a host view. presentPointingAtRect moves the bubble into the host, sizes
 * it to the text, places it above or below the rectangle inside the host's width and records where
 * the arrow goes; layoutSubviews and paintEvent then leave room for the arrow on the matching
 * side. Colours come from explicit settings or the appearance, with fixed fallbacks, and any click
 * on the bubble dismisses it.
 */
#include "platform/views/tip_bubble.h"

#include "platform/ui/animation.h"
#include "platform/ui/appearance.h"
#include "platform/ui/label.h"

#include <QPainter>
#include <QPainterPath>

namespace views {

TipBubble::TipBubble(const QString &message, QWidget *parent)
    : ui::View(parent)
{
    m_label = new ui::Label(message);
    m_label->setNumberOfLines(0);
    m_label->setTextColor(textColor());
    m_label->setLineBreakMode(ui::LineBreakMode::WordWrap);
    addSubview(m_label);
    // Created hidden; only presentPointingAtRect shows it.
    setHidden(true);
}

QString TipBubble::message() const { return m_label->text(); }
void TipBubble::setMessage(const QString &message) { m_label->setText(message); setNeedsLayout(); }
void TipBubble::setTextFont(const QFont &font) { m_label->setFont(font); setNeedsLayout(); }
QFont TipBubble::textFont() const { return m_label->font(); }
void TipBubble::setTextColor(const QColor &c)
{
    m_text = c;
    m_label->setTextColor(textColor());
}

QColor TipBubble::bubbleColor() const
{
    if (m_bubble.isValid())
        return m_bubble;
    const QColor themed = ui::Appearance::shared().color(BubbleColorKey);
    // Order: explicit colour, then the appearance's key, then dark grey at about 92% opacity.
    return themed.isValid() ? themed : QColor(40, 40, 40, 235);
}

QColor TipBubble::textColor() const
{
    if (m_text.isValid())
        return m_text;
    const QColor themed = ui::Appearance::shared().color(TextColorKey);
    return themed.isValid() ? themed : QColor(Qt::white);
}

void TipBubble::appearanceDidChange()
{
    m_label->setTextColor(textColor());
    ui::View::appearanceDidChange();
}

void TipBubble::presentPointingAtRect(const QRectF &rect, QWidget *view, Direction direction, qreal maxWidth,
                                      bool animated)
{
    if (!view)
        return;
    if (parentWidget() != view) {
        // A ui::View host adopts the bubble through addSubview; any other widget just becomes its
        // parent.
        if (auto *host = qobject_cast<ui::View *>(view))
            host->addSubview(this);
        else
            setParent(view);
    }
    m_direction = direction;
    const qreal textWidth = qMax<qreal>(20, maxWidth - 2 * Padding);
    const QSizeF text = m_label->sizeThatFits(QSizeF(textWidth, 0));
    // The text wraps within maxWidth minus both paddings, never below 20, and the bubble narrows
    // to the text when shorter.
    const qreal w = qMin(maxWidth, text.width() + 2 * Padding);
    const qreal h = text.height() + 2 * Padding + ArrowHeight;
    const qreal hostWidth = view->width();
    qreal x = rect.center().x() - w / 2;
    // Kept inside the host horizontally. Example: host 320 wide, bubble 200, target centre at 300:
    // x = 200 is clamped to 120, so m_arrowX = 180 still points at the target.
    x = qBound<qreal>(0, x, qMax<qreal>(0, hostWidth - w));
    // Down puts the bubble below the rectangle with its arrow on top; Up puts it above with the
    // arrow at the bottom.
    const qreal y = direction == Direction::Down ? rect.bottom() : rect.top() - h;
    m_arrowX = rect.center().x() - x;
    setFrame(QRectF(x, y, w, h));
    m_shown = true;
    setHidden(false);
    raise();
    layoutSubviews();
    if (animated) {
        setAlpha(0);
        ui::animate(0.2, [this] { setAlpha(1); });
    } else {
        setAlpha(1);
    }
}

void TipBubble::dismissAnimated(bool animated)
{
    if (!m_shown)
        return;
    m_shown = false;
    auto done = [self = QPointer<TipBubble>(this)](bool) {
        // If the bubble was presented again during the fade, m_shown is set and it is not hidden.
        if (self && !self->m_shown)
            self->setHidden(true);
    };
    if (animated)
        ui::animate(0.2, [this] { setAlpha(0); }, done);
    else
        done(true);
}

void TipBubble::layoutSubviews()
{
    const qreal top = (m_direction == Direction::Down ? ArrowHeight : 0) + Padding;
    m_label->setFrame(QRectF(Padding, top, width() - 2 * Padding, height() - ArrowHeight - 2 * Padding));
}

void TipBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = bubbleColor();
    const qreal w = width(), h = height();
    const QRectF body = m_direction == Direction::Down ? QRectF(0, ArrowHeight, w, h - ArrowHeight)
                                                       : QRectF(0, 0, w, h - ArrowHeight);
    QPainterPath path;
    path.addRoundedRect(body, 6, 6);
    // Keeps the arrow clear of the rounded corners when the target is near the bubble's edge.
    const qreal ax = qBound<qreal>(ArrowHeight + 4, m_arrowX, w - ArrowHeight - 4);
    QPainterPath arrow;
    if (m_direction == Direction::Down) {
        // The arrow's base reaches half a pixel into the body so the union has no gap between
        // them.
        arrow.moveTo(ax - ArrowHeight, ArrowHeight + 0.5);
        arrow.lineTo(ax, 0);
        arrow.lineTo(ax + ArrowHeight, ArrowHeight + 0.5);
    } else {
        arrow.moveTo(ax - ArrowHeight, h - ArrowHeight - 0.5);
        arrow.lineTo(ax, h);
        arrow.lineTo(ax + ArrowHeight, h - ArrowHeight - 0.5);
    }
    arrow.closeSubpath();
    painter.fillPath(path.united(arrow), fill);
}

void TipBubble::mouseReleaseEvent(QMouseEvent *)
{
    dismissAnimated(true);
}

} // namespace views
