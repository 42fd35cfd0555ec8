/*
 * A row of equal-width segments, each with a title or a tinted image and its own enabled flag,
 * with at most one selected (m_selected) and one holding the keys (m_focused). Insertions and
 * removals shift both indices so they keep pointing at the same segment, or reset them when their
 * segment goes. Clicks, arrows and Space all end in pressSegment, which selects, sends
 * ValueChanged and, for a momentary control, clears the selection again. The focus frame's
 * rectangle and colour follow m_focused and m_selected, so each change to either calls
 * updateFocusFrame while the control has focus.
 */
#include "platform/ui/segmented_control.h"

#include "platform/ui/focus_parts_p.h"
#include "platform/ui/image.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace ui {

SegmentedControl::SegmentedControl(const QStringList &titles, QWidget *parent)
    : Control(parent)
{
    // Every initial segment starts enabled with no image; the frame is then sized from these
    // titles, since sizeThatFits ignores its argument.
    for (const QString &t : titles)
        m_segments.push_back({t, {}, true});
    setFrame(QRectF(QPointF(0, 0), sizeThatFits({})));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void SegmentedControl::insertSegmentWithTitle(const QString &title, int index, bool)
{
    // An index past either end is clamped, so inserting at 99 into three segments appends at 3.
    index = qBound(0, index, numberOfSegments());
    m_segments.insert(m_segments.begin() + index, Segment{title, {}, true});
    // Keeps the selection on the same segment: selected 2, insert at 1, selection becomes 3.
    // NoSegment (-1) is never >= the clamped index, so no selection stays none.
    if (m_selected >= index)
        ++m_selected;
    update();
}

void SegmentedControl::insertSegmentWithImage(const QImage &image, int index, bool)
{
    index = qBound(0, index, numberOfSegments());
    m_segments.insert(m_segments.begin() + index, Segment{{}, image, true});
    if (m_selected >= index)
        ++m_selected;
    update();
}

void SegmentedControl::removeSegmentAtIndex(int index, bool)
{
    if (index < 0 || index >= numberOfSegments())
        return;
    // Out-of-range indices returned above, so the erase below always hits an existing segment.
    m_segments.erase(m_segments.begin() + index);
    if (m_selected == index)
        m_selected = NoSegment;
    else if (m_selected > index)
        --m_selected;
    // Emptying the control gives min(m_focused, -1) = -1, which is NoSegment.
    m_focused = std::min(m_focused, numberOfSegments() - 1);
    update();
    if (hasFocus())
        updateFocusFrame();
}

void SegmentedControl::removeAllSegments()
{
    m_segments.clear();
    m_selected = NoSegment;
    m_focused = NoSegment;
    update();
    if (hasFocus())
        updateFocusFrame();
}

QString SegmentedControl::titleForSegmentAtIndex(int index) const
{
    return index >= 0 && index < numberOfSegments() ? m_segments[size_t(index)].title : QString();
}

void SegmentedControl::setTitleForSegmentAtIndex(const QString &title, int index)
{
    if (index >= 0 && index < numberOfSegments()) {
        m_segments[size_t(index)].title = title;
        update();
    }
}

void SegmentedControl::setImageForSegmentAtIndex(const QImage &image, int index)
{
    if (index >= 0 && index < numberOfSegments()) {
        m_segments[size_t(index)].image = image;
        update();
    }
}

void SegmentedControl::setEnabledForSegmentAtIndex(bool enabled, int index)
{
    if (index >= 0 && index < numberOfSegments()) {
        m_segments[size_t(index)].enabled = enabled;
        update();
    }
}

bool SegmentedControl::isEnabledForSegmentAtIndex(int index) const
{
    return index >= 0 && index < numberOfSegments() && m_segments[size_t(index)].enabled;
}

void SegmentedControl::setSelectedSegmentIndex(int index)
{
    // Any index outside the segments, not only -1, clears the selection.
    m_selected = index >= 0 && index < numberOfSegments() ? index : NoSegment;
    update();
    if (hasFocus())
        updateFocusFrame();
}

QRectF SegmentedControl::rectForSegment(int index) const
{
    // At least 1 so an empty control does not divide by zero. Width 300 with 3 segments gives w =
    // 100, and segment 2 spans x 200 to 300; the index itself is not range-checked.
    const int n = qMax(1, numberOfSegments());
    const qreal w = width() / qreal(n);
    return QRectF(w * index, 0, w, height());
}

QSizeF SegmentedControl::sizeThatFits(const QSizeF &) const
{
    const QFontMetricsF fm(font());
    // Starts at 40 so even an empty control or very short titles get a usable segment width.
    qreal widest = 40;
    for (const Segment &s : m_segments)
        widest = qMax(widest, s.image.isNull() ? fm.horizontalAdvance(s.title) + 24 : s.image.deviceIndependentSize().width() + 24);
    // All segments take the widest one's width: widths 50 and 70 give widest 94, so two segments
    // fit 188 by 29.
    return {widest * qMax(1, numberOfSegments()), 29};
}

void SegmentedControl::touchUpInside(const QPointF &position)
{
    for (int i = 0; i < numberOfSegments(); ++i) {
        // A click on a disabled segment finds no match and does nothing, since segments do not
        // overlap.
        if (rectForSegment(i).contains(position) && m_segments[size_t(i)].enabled) {
            pressSegment(i);
            return;
        }
    }
}

void SegmentedControl::pressSegment(int i)
{
    // The selection is set before the actions are sent so handlers reading selectedSegmentIndex
    // see the pressed segment.
    m_selected = i;
    update();
    if (hasFocus())
        updateFocusFrame();
    sendActionsForControlEvent(ControlEvent::ValueChanged);
    // A momentary control clears the selection only after the handlers ran, so it is never left
    // showing.
    if (m_momentary) {
        m_selected = NoSegment;
        update();
        if (hasFocus())
            updateFocusFrame();
    }
}

void SegmentedControl::focusSegment(int index)
{
    m_focused = index;
    updateFocusFrame();
}

void SegmentedControl::focusInEvent(QFocusEvent *event)
{
    const auto enabled = [this](int i) { return m_segments[size_t(i)].enabled; };
    // The focused segment is computed from how focus arrived, which segments are enabled and the
    // current selection, before the base class handles the event.
    m_focused = focusparts::entering(event->reason(), numberOfSegments(), enabled, m_selected);
    Control::focusInEvent(event);
}

bool SegmentedControl::focusNextPrevChild(bool next)
{
    // Tab visits every segment before it leaves the control.
    const auto enabled = [this](int i) { return m_segments[size_t(i)].enabled; };
    // A negative result, or not having focus, hands Tab to Control so focus leaves the control.
    const int to = hasFocus() ? focusparts::step(m_focused, next, numberOfSegments(), enabled) : -1;
    if (to >= 0) {
        focusSegment(to);
        return true;
    }
    return Control::focusNextPrevChild(next);
}

void SegmentedControl::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // The keypad modifier is masked out so keypad arrows and Enter count as plain keys; any other
    // modifier passes the key to Control.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)) {
        // The arrows move between the segments and choose the one they reach, as the desktop's tab bars
        // and groups of choices do; a momentary control (a row of actions) only moves its focus.
        const bool forward = key == Qt::Key_Right || key == Qt::Key_Down;
        const auto enabled = [this](int i) { return m_segments[size_t(i)].enabled; };
        const int to = focusparts::step(m_focused, forward, numberOfSegments(), enabled);
        if (to >= 0) {
            focusSegment(to);
            // Pressing only a new segment avoids sending ValueChanged again for the one already
            // selected.
            if (!m_momentary && to != m_selected)
                pressSegment(to);
        }
        // Arrows are consumed even when there is no segment to move to.
        return;
    }
    if (plain && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // Auto-repeat is ignored so holding Space sends one press; the range check covers
        // m_focused being NoSegment.
        if (!event->isAutoRepeat() && m_focused >= 0 && m_focused < numberOfSegments() && m_segments[size_t(m_focused)].enabled)
            pressSegment(m_focused);
        return;
    }
    Control::keyPressEvent(event);
}

QRectF SegmentedControl::focusFrameRectangle() const
{
    // With no focused segment the frame surrounds the whole control.
    if (m_focused < 0 || m_focused >= numberOfSegments())
        return bounds();
    // Inside the selected segment, which is filled with the tint, the frame is drawn a little in.
    return m_focused == m_selected ? rectForSegment(m_focused).adjusted(3, 3, -3, -3) : rectForSegment(m_focused);
}

QColor SegmentedControl::focusFrameColour() const
{
    // On the tint-filled selected segment: in the colour of its title, which shows on the tint.
    if (m_focused >= 0 && m_focused == m_selected)
        return backgroundColor().isValid() ? backgroundColor() : QColor(Qt::white);
    // Returns an invalid colour for any segment that is not the selected one.
    return {};
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A disabled control draws everything, outline and selection fill included, in a fixed grey.
    const QColor tint = isEnabled() ? tintColor() : QColor(180, 180, 180);
    // The half-pixel inset centres the 1-wide strokes on pixel centres.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(r, 4, 4);
    p.save();
    // Clipping to the rounded outline keeps the selected fill from covering the outer segments'
    // rounded corners.
    p.setClipPath(outline);
    for (int i = 0; i < numberOfSegments(); ++i) {
        const Segment &s = m_segments[size_t(i)];
        const QRectF sr = rectForSegment(i);
        const bool on = i == m_selected;
        if (on)
            p.fillRect(sr, tint);
        // The selected segment's content uses the background colour, or white without one, to show
        // on the tint; others use the tint.
        QColor fg = on ? backgroundColor().isValid() ? backgroundColor() : QColor(Qt::white) : tint;
        if (!s.enabled)
            fg.setAlphaF(0.35);
        if (!s.image.isNull()) {
            const QImage img = tintedImage(s.image, fg);
            const QSizeF is = img.deviceIndependentSize();
            p.drawImage(QRectF(sr.center().x() - is.width() / 2, sr.center().y() - is.height() / 2, is.width(), is.height()), img);
        } else {
            p.setPen(fg);
            p.setFont(font());
            p.drawText(sr, Qt::AlignCenter, s.title);
        }
        // Each segment after the first draws the divider on its own left edge, so n segments get n
        // - 1 dividers.
        if (i > 0) {
            p.setPen(QPen(tint, 1));
            p.drawLine(QPointF(sr.left(), r.top()), QPointF(sr.left(), r.bottom()));
        }
    }
    // The clip is dropped before stroking the outline so its edge is not cut off.
    p.restore();
    p.setPen(QPen(tint, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
}

} // namespace ui
