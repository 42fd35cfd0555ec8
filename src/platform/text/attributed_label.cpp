/*
 * Keeps three forms of the label's text. The first is the text as given. The second is a merged
 * list of links, each with its range and whether it was detected. The third is a display copy with
 * the normal link look applied. rebuild recomputes the last two whenever the text, the added
 * links, detection or the link look change. Layouts of the display copy are cached by exact width,
 * at most four, with the most recent last, and are all dropped when the font, line count or
 * display text change. Press, move and release drive one touch: the pressed link becomes the
 * active link and is drawn with its active look, a timer turns a held press into a long press, and
 * a release on the same link selects it through the delegate.
 */
#include "platform/text/attributed_label.h"

#include "platform/text/link_detection.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace text {

void AttributedLabelDelegate::attributedLabelDidSelectLinkWithURL(AttributedLabel *, const QString &) {}
void AttributedLabelDelegate::attributedLabelDidLongPressLinkWithURLAtPoint(AttributedLabel *, const QString &, QPointF) {}
void AttributedLabelDelegate::attributedLabelTouchEndedWithoutLink(AttributedLabel *, QPointF) {}

namespace {

// A fifth width evicts the entry at the front of m_layouts, the one least recently used.
constexpr std::size_t layoutCacheSize = 4;

// Only foreground and underline go into the text; fill, padding and corner radius serve only to
// draw the active link in paintEvent.
Attributes textAttributes(const LinkAttributes &a)
{
    Attributes out;
    if (a.foreground)
        out.setForeground(*a.foreground);
    if (a.underline)
        out.setUnderline(*a.underline);
    return out;
}

} // namespace

AttributedLabel::AttributedLabel(QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A held press becomes a long press after 500 ms unless setLongPressDuration sets another
    // interval.
    m_longPressTimer.setSingleShot(true);
    m_longPressTimer.setInterval(500);
    connect(&m_longPressTimer, &QTimer::timeout, this, &AttributedLabel::longPressed);
    // By default only Qt resource paths (":/...") are loaded; any other source gives a null
    // QImage.
    m_imageProvider = [](const InlineImage &image) {
        return image.source.startsWith(QLatin1String(":/")) ? QImage(image.source) : QImage();
    };
}

void AttributedLabel::setImageProvider(std::function<QImage(const InlineImage &)> provider)
{
    m_imageProvider = std::move(provider);
    update();
}

AttributedLabel::~AttributedLabel() = default;

void AttributedLabel::setAttributedText(const AttributedString &text)
{
    // A reused cell is often given the text it already shows: its links and laid-out lines stay valid.
    const bool same = m_explicitLinks.empty() && text == m_text;
    m_text = text;
    m_explicitLinks.clear();
    // A touch in progress is dropped, since its active link's range need not exist in the new
    // text.
    m_activeLink.reset();
    m_pressed = false;
    m_longPressTimer.stop();
    if (same)
        update();
    else
        rebuild();
}

void AttributedLabel::setText(const QString &plain)
{
    setAttributedText(AttributedString(plain));
}

void AttributedLabel::setTextColor(const QColor &colour)
{
    m_textColor = colour;
    update();
}

QColor AttributedLabel::textColor() const
{
    return m_textColor.isValid() ? m_textColor : palette().color(QPalette::WindowText);
}

void AttributedLabel::setLinkAttributes(const LinkAttributes &a)
{
    m_linkAttributes = a;
    rebuild();
}

void AttributedLabel::setActiveLinkAttributes(const LinkAttributes &a)
{
    m_activeLinkAttributes = a;
    update();
}

void AttributedLabel::setActiveDetectedLinkAttributes(const LinkAttributes &a)
{
    m_activeDetectedLinkAttributes = a;
    update();
}

void AttributedLabel::setDetectsLinks(bool on)
{
    if (m_detectsLinks == on)
        return;
    m_detectsLinks = on;
    rebuild();
}

void AttributedLabel::addLinkToURL(const QString &url, Range range)
{
    // The range is cut to the text. For a 10-character text, {8, 5} becomes {8, 2} and {-3, 5}
    // becomes {0, 2}. A range that ends up empty adds nothing.
    const int end = std::min(range.end(), m_text.length());
    const int start = std::clamp(range.location, 0, end);
    if (start >= end)
        return;
    m_explicitLinks.push_back({{start, end - start}, url, false});
    rebuild();
}

void AttributedLabel::setVerticalAlignment(VerticalAlignment a)
{
    m_verticalAlignment = a;
    update();
}

void AttributedLabel::setNumberOfLines(int lines)
{
    // A negative count becomes 0, meaning no limit. Every cached layout was built for the old
    // count, so all of them are dropped.
    m_numberOfLines = std::max(0, lines);
    invalidateLayouts();
}

void AttributedLabel::setPreferredMaxLayoutWidth(qreal width)
{
    // Only the size hint reads this width, so geometry is refreshed while the cached layouts are
    // kept.
    if (m_preferredMaxLayoutWidth == width)
        return;
    m_preferredMaxLayoutWidth = width;
    updateGeometry();
}

// Collects the links (explicit ones win over the text's, which win over detected ones) and applies the
// normal link attributes to a copy of the text for drawing.
void AttributedLabel::rebuild()
{
    m_links = m_explicitLinks;
    const int n = m_text.length();
    // Walks the text one link span at a time: linkAtIndex reports the stretch around i that shares
    // the same link (or has none), so i jumps to its end, and max with i + 1 ensures the loop
    // moves on.
    for (int i = 0; i < n;) {
        Range r;
        const QString url = m_text.linkAtIndex(i, &r);
        if (!url.isEmpty())
            m_links.push_back({r, url, false});
        i = std::max(r.end(), i + 1);
    }
    if (m_detectsLinks) {
        for (const DetectedLink &d : detectWebAddresses(m_text.string())) {
            // A detected address that overlaps any link already collected, even by one character,
            // is dropped; ranges [a, b) and [c, d) overlap when a < d and c < b.
            bool taken = false;
            for (const Link &l : m_links)
                taken = taken || (l.range.location < d.range.end() && d.range.location < l.range.end());
            if (!taken)
                m_links.push_back({d.range, d.url, true});
        }
    }
    m_display = m_text;
    const Attributes look = textAttributes(m_linkAttributes);
    // With no normal link look the display copy stays equal to m_text.
    if (!look.isEmpty()) {
        for (const Link &l : m_links)
            m_display.addAttributes(look, l.range);
    }
    invalidateLayouts();
}

void AttributedLabel::invalidateLayouts()
{
    m_layouts.clear();
    updateGeometry();
    update();
}

std::shared_ptr<const TextLayout> AttributedLabel::layoutForWidth(qreal width) const
{
    for (std::size_t i = 0; i < m_layouts.size(); ++i) {
        // Widths must match exactly. A hit moves to the back so that it is evicted last.
        if (m_layouts[i]->width() == width) {
            auto hit = m_layouts[i];
            m_layouts.erase(m_layouts.begin() + std::ptrdiff_t(i));
            m_layouts.push_back(hit);
            return hit;
        }
    }
    // On a miss a new layout is built from the display copy and stored. The front entry is evicted
    // first when four are already held.
    auto layout = TextLayout::build(m_display, font(), width, m_numberOfLines);
    if (m_layouts.size() >= layoutCacheSize)
        m_layouts.erase(m_layouts.begin());
    m_layouts.push_back(layout);
    return layout;
}

void AttributedLabel::adoptLayout(const std::shared_ptr<const TextLayout> &layout, const AttributedString &builtFrom,
                                  const QFont &font, int numberOfLines)
{
    // A layout built for another font, line count or text would draw the wrong lines, so it is
    // silently ignored. builtFrom is compared with m_display, so it must already carry the normal
    // link look.
    if (!layout || numberOfLines != m_numberOfLines || font != this->font() || !(builtFrom == m_display))
        return;
    // A cached layout of the same width wins and the offered one is dropped.
    for (const auto &kept : m_layouts)
        if (kept->width() == layout->width())
            return;
    if (m_layouts.size() >= layoutCacheSize)
        m_layouts.erase(m_layouts.begin());
    m_layouts.push_back(layout);
}

// Builds a fresh layout on every call and caches nothing.
QSizeF AttributedLabel::sizeThatFits(const AttributedString &text, qreal width, const QFont &font, int numberOfLines)
{
    return TextLayout::build(text, font, width, numberOfLines)->size();
}

QSizeF AttributedLabel::sizeThatFits(QSizeF size) const
{
    // Uses the cache, so measuring at a width and then painting at it lays the text out only once.
    return layoutForWidth(size.width())->size();
}

QSize AttributedLabel::sizeHint() const
{
    // With no preferred width the layout is built at QWIDGETSIZE_MAX. Sizes are rounded up before
    // margins are added: 120.3 × 40.2 with margins of 4 on each side gives 129 × 49.
    const qreal limit = m_preferredMaxLayoutWidth > 0 ? m_preferredMaxLayoutWidth : QWIDGETSIZE_MAX;
    const QSizeF natural = layoutForWidth(limit)->size();
    const QMargins m = contentsMargins();
    return QSize(int(std::ceil(natural.width())) + m.left() + m.right(),
                 int(std::ceil(natural.height())) + m.top() + m.bottom());
}

QSize AttributedLabel::minimumSizeHint() const
{
    return QSize(0, 0);
}

int AttributedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // The inner width never drops below 1, even when the label is narrower than its margins.
    const qreal inner = std::max(1, width - m.left() - m.right());
    return int(std::ceil(layoutForWidth(inner)->size().height())) + m.top() + m.bottom();
}

QPointF AttributedLabel::textOrigin(const TextLayout &layout) const
{
    const QRectF area = contentsRect();
    qreal y = area.top();
    // Alignment moves text only when there is spare height. Taller text starts at the top and is
    // cut off by the clip rectangle in paintEvent.
    const qreal spare = area.height() - layout.size().height();
    if (spare > 0) {
        if (m_verticalAlignment == VerticalAlignment::Center)
            y += spare / 2;
        else if (m_verticalAlignment == VerticalAlignment::Bottom)
            y += spare;
    }
    return QPointF(area.left(), y);
}

void AttributedLabel::paintEvent(QPaintEvent *)
{
    if (m_text.isEmpty())
        return;
    // Painting and linkAt both take the layout at the content width and the origin from
    // textOrigin, so hit testing matches what is drawn.
    const auto layout = layoutForWidth(contentsRect().width());
    const QPointF origin = textOrigin(*layout);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(contentsRect());
    painter.setPen(textColor());
    QList<QTextLayout::FormatRange> overrides;
    if (m_activeLink) {
        // Detected links use a separate active look from links given by the text or by
        // addLinkToURL.
        const LinkAttributes &active = m_activeLink->detected ? m_activeDetectedLinkAttributes : m_activeLinkAttributes;
        if (active.backgroundFill.isValid()) {
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(active.backgroundFill);
            for (QRectF r : layout->rectsForRange(m_activeLink->range)) {
                // Each rectangle covering the link grows by fillPadding on all four sides before
                // it is filled behind the glyphs.
                r = r.translated(origin).adjusted(-active.fillPadding, -active.fillPadding, active.fillPadding,
                                                  active.fillPadding);
                painter.drawRoundedRect(r, active.cornerRadius, active.cornerRadius);
            }
            painter.restore();
        }
        QTextCharFormat format;
        if (active.foreground)
            format.setForeground(*active.foreground);
        if (active.underline)
            format.setFontUnderline(*active.underline);
        // Only a look that sets foreground or underline overrides the link's characters; a
        // fill-only look leaves the glyphs as they are.
        if (format.propertyCount() > 0)
            overrides.append({m_activeLink->range.location, m_activeLink->range.length, format});
    }
    layout->draw(&painter, origin, overrides);
    if (m_imageProvider)
        layout->drawImages(&painter, origin, m_imageProvider);
}

const AttributedLabel::Link *AttributedLabel::linkAtIndex(int index) const
{
    if (index < 0)
        return nullptr;
    // The first match wins. m_links lists added links first, so an added link hides a text link
    // over the same characters.
    for (const Link &l : m_links) {
        if (index >= l.range.location && index < l.range.end())
            return &l;
    }
    return nullptr;
}

const AttributedLabel::Link *AttributedLabel::linkAt(QPointF point) const
{
    if (m_links.empty())
        return nullptr;
    const auto layout = layoutForWidth(contentsRect().width());
    const QPointF local = point - textOrigin(*layout);
    // A negative index from characterIndexAt finds no link, because linkAtIndex rejects it.
    if (const Link *l = linkAtIndex(layout->characterIndexAt(local)))
        return l;
    if (!m_extendsLinkTouchArea)
        return nullptr;
    // A finger is wider than a glyph: try points around the touch.
    constexpr qreal reach = 8;
    // Eight probes 8 points away, straight sides before corners; the first one landing in a link
    // wins.
    for (QPointF d : {QPointF(0, -reach), QPointF(0, reach), QPointF(-reach, 0), QPointF(reach, 0),
                      QPointF(-reach, -reach), QPointF(reach, -reach), QPointF(-reach, reach), QPointF(reach, reach)}) {
        if (const Link *l = linkAtIndex(layout->characterIndexAt(local + d)))
            return l;
    }
    return nullptr;
}

QString AttributedLabel::linkAtPoint(QPointF point) const
{
    const Link *l = linkAt(point);
    return l ? l->url : QString();
}

QRectF AttributedLabel::rectForCharacter(int index) const
{
    const auto layout = layoutForWidth(contentsRect().width());
    // Only the first rectangle returned for the character is used.
    const QList<QRectF> rects = layout->rectsForRange({index, 1});
    return rects.isEmpty() ? QRectF() : rects.front().translated(textOrigin(*layout));
}

void AttributedLabel::setActiveLink(const Link *link)
{
    if (link)
        m_activeLink = *link;
    else
        m_activeLink.reset();
    update();
}

namespace {
// One handoff is shared by every label in the process, held in a function-local static.
AttributedLabel::DragHandoff &dragHandoff()
{
    static AttributedLabel::DragHandoff handoff;
    return handoff;
}
} // namespace

void AttributedLabel::setDragHandoff(DragHandoff handoff)
{
    dragHandoff() = std::move(handoff);
}

void AttributedLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const Link *link = linkAt(event->position());
    // Text without a link, where no one listens for a touch on it: the click is the row's under it.
    if (!link && !m_delegate) {
        event->ignore();
        return;
    }
    // From here the press belongs to this label; the long-press timer runs only when the press
    // started on a link.
    m_pressed = true;
    m_longPressFired = false;
    m_pressPoint = event->position();
    m_pressGlobal = event->globalPosition();
    setActiveLink(link);
    if (link)
        m_longPressTimer.start();
    event->accept();
}

void AttributedLabel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        // A press this label let through is the row's under it: so are its moves, or the row would see a
        // drag as a click.
        event->ignore();
        return;
    }
    // Movement is measured in global coordinates as a Manhattan distance: 4 right and 3 down is 7,
    // which passes the 6-point slop. When the handoff declines, the press carries on as before.
    if ((event->globalPosition() - m_pressGlobal).manhattanLength() > ClickSlop && dragHandoff()
        && dragHandoff()(this, m_pressGlobal, event->globalPosition())) {
        // The press became a drag of the list the label is in: nothing is clicked.
        m_pressed = false;
        m_longPressTimer.stop();
        setActiveLink(nullptr);
        return;
    }
    if (!m_activeLink)
        return;
    // Dragging off the link lets it go, as a finger sliding off a button does.
    const Link *link = linkAt(event->position());
    // Links are compared by start only. Sliding onto another link ends the touch, and coming back
    // does not reactivate it, because the check above returns once no link is active.
    if (!link || link->range.location != m_activeLink->range.location) {
        m_longPressTimer.stop();
        setActiveLink(nullptr);
    }
}

void AttributedLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    m_longPressTimer.stop();
    // Copied before setActiveLink clears it.
    const std::optional<Link> pressed = m_activeLink;
    // A press that began on a link and then slid off has no active link; this flag keeps it from
    // being reported as a touch without a link.
    const bool pressedOnLink = linkAt(m_pressPoint) != nullptr;
    setActiveLink(nullptr);
    event->accept();
    // A long press has already reported the link, so the release reports nothing.
    if (m_longPressFired)
        return;
    if (pressed) {
        const Link *link = linkAt(event->position());
        // Selection needs the release to land on the same link the press started on.
        if (link && link->range.location == pressed->range.location && m_delegate)
            m_delegate->attributedLabelDidSelectLinkWithURL(this, pressed->url);
        return;
    }
    if (!pressedOnLink && m_delegate)
        m_delegate->attributedLabelTouchEndedWithoutLink(this, event->position());
}

void AttributedLabel::longPressed()
{
    // The timer can fire after the touch slid off its link or was taken by a drag; nothing is
    // reported then.
    if (!m_pressed || !m_activeLink)
        return;
    m_longPressFired = true;
    const QString url = m_activeLink->url;
    if (m_delegate)
        m_delegate->attributedLabelDidLongPressLinkWithURLAtPoint(this, url, m_pressPoint);
}

void AttributedLabel::changeEvent(QEvent *event)
{
    // Cached layouts were built in the old font.
    if (event->type() == QEvent::FontChange)
        invalidateLayouts();
    QWidget::changeEvent(event);
}

} // namespace text
