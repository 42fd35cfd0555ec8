/*
 * A Control that shows a title, an image and a background picture, each looked up per state
 * bitmask with fallbacks. Setters store the per-state value and call refresh. refresh reads the
 * current state and creates the title label or image view when first needed. It then sets their
 * content, colour, visibility and alpha, and asks for layout and repaint. layoutSubviews places
 * those two child views within the insets, and paintEvent draws only the background, since the
 * children draw themselves.
 */
#include "platform/ui/button.h"

#include "platform/ui/bar_fonts.h"
#include "platform/ui/appearance.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

#include <QApplication>
#include <QPainter>

namespace ui {

namespace {
// The opacity of a disabled button's image when no image was set for the disabled state.
constexpr qreal kDisabledImageAlpha = 0.3;
} // namespace

Button::Button(ButtonType type, QWidget *parent)
    : Control(parent)
    , m_type(type)
{
    if (type == ButtonType::ContactAdd)
        setTitle(QStringLiteral("+"));
    if (type == ButtonType::DetailDisclosure || type == ButtonType::InfoDark || type == ButtonType::InfoLight)
        setTitle(QStringLiteral("ⓘ"));
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it and Space presses it; a click does not take the keys from a field, as with the
    // desktop's tool buttons.
    setFocusPolicy(Qt::TabFocus);
}

// Example: in state Highlighted|Selected, with entries only for Selected and Normal, there is no
// exact match, Highlighted has no entry, and Selected is returned. Disabled is checked first, so
// its entry beats the others. With no Normal entry either, QMap::value yields a default T: an
// empty string, an invalid colour or a null image.
template <class T> T Button::lookup(const QMap<unsigned, T> &map, unsigned state)
{
    // The toolkit's fallbacks: the exact state, then the "interesting" single flags, then normal.
    if (map.contains(state))
        return map.value(state);
    for (unsigned flag : {unsigned(StateDisabled), unsigned(StateHighlighted), unsigned(StateSelected)})
        if ((state & flag) && map.contains(flag))
            return map.value(flag);
    return map.value(StateNormal);
}

void Button::setTitle(const QString &title, unsigned state)
{
    m_titles.insert(state, title);
    refresh();
}

QString Button::titleForState(unsigned state) const { return lookup(m_titles, state); }

void Button::setTitleColor(const QColor &c, unsigned state)
{
    m_titleColors.insert(state, c);
    refresh();
}

// Custom buttons default to white, dimmed when disabled. Other types use the tint colour, a fixed
// grey when disabled, and the tint at 25% alpha while pressed. Disabled is checked before
// highlighted.
QColor Button::titleColorForState(unsigned state) const
{
    QColor c = lookup(m_titleColors, state);
    if (c.isValid())
        return c;
    if (m_type == ButtonType::Custom)
        return (state & StateDisabled) ? QColor(255, 255, 255, 120) : QColor(Qt::white);
    c = tintColor();
    if (state & StateDisabled)
        return QColor(146, 146, 146);
    if (state & StateHighlighted)
        c.setAlphaF(0.25);
    return c;
}

void Button::setImage(const QImage &image, unsigned state)
{
    m_images.insert(state, image);
    refresh();
}

QImage Button::imageForState(unsigned state) const { return lookup(m_images, state); }

// A background image only needs a repaint, not a new layout, because paintEvent draws it.
void Button::setBackgroundImage(const QImage &image, unsigned state)
{
    m_backgrounds.insert(state, image);
    update();
}

QImage Button::backgroundImageForState(unsigned state) const { return lookup(m_backgrounds, state); }

Label *Button::titleLabel()
{
    // The label is created on first use and is transparent to the mouse, so clicks reach the
    // button. The refresh inside does not recurse, because m_titleLabel is already set.
    if (!m_titleLabel) {
        m_titleLabel = new Label(this);
        m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_titleLabel->setFont(barButtonFont());
        m_titleLabel->setTextAlignment(TextAlignment::Center);
        m_titleLabel->setLineBreakMode(LineBreakMode::TruncateMiddle);
        refresh();
    }
    return m_titleLabel;
}

ImageView *Button::imageView()
{
    if (!m_imageView) {
        m_imageView = new ImageView(this);
        m_imageView->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_imageView->setContentMode(ContentMode::Center);
        // Only non-custom buttons render their image as a template, tinted rather than shown in
        // its own colours.
        m_imageView->setRendersAsTemplate(m_type != ButtonType::Custom);
        refresh();
    }
    return m_imageView;
}

void Button::setContentMode(ContentMode mode)
{
    Control::setContentMode(mode);
    // imageView() creates the image view if the button had none yet.
    imageView()->setContentMode(mode);
}

void Button::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    refresh();
}

void Button::setSelected(bool selected)
{
    Control::setSelected(selected);
    refresh();
}

void Button::setHighlighted(bool highlighted)
{
    Control::setHighlighted(highlighted);
    refresh();
}

void Button::appearanceDidChange()
{
    refresh();
}

void Button::tintColorDidChange()
{
    refresh();
}

void Button::refresh()
{
    const unsigned s = state();
    const QString title = titleForState(s);
    // The label is created only once a title exists; after that it is kept, and hidden while the
    // title is empty.
    if (!title.isEmpty() || m_titleLabel) {
        Label *l = titleLabel();
        l->setText(title);
        l->setTextColor(titleColorForState(s));
        l->setHidden(title.isEmpty());
    }
    const QImage img = imageForState(s);
    if (!img.isNull() || m_imageView) {
        ImageView *iv = imageView();
        iv->setImage(img);
        iv->setHidden(img.isNull());
        // Later assignments win. Example: a custom button that is highlighted without its own
        // highlighted image gets 0.6; if it is also disabled without a disabled image, it ends at
        // 0.3.
        iv->setAlpha(m_type != ButtonType::Custom && (s & StateHighlighted) ? 0.25 : 1.0);
        if (m_type == ButtonType::Custom && (s & StateHighlighted) && !m_images.contains(StateHighlighted))
            iv->setAlpha(0.6);  // custom buttons darken their picture while pressed
        // A disabled button's picture fades, unless the button has a picture of its own for that state.
        if ((s & StateDisabled) && !m_images.contains(StateDisabled))
            iv->setAlpha(kDisabledImageAlpha);
    }
    setNeedsLayout();
    update();
}

void Button::layoutSubviews()
{
    const QRectF content = m_contentInsets.inset(bounds());
    const bool hasTitle = m_titleLabel && !m_titleLabel->text().isEmpty();
    const bool hasImage = m_imageView && !m_imageView->image().isNull();
    if (hasImage && !hasTitle) {
        // A lone image fills the button (its content mode decides how it sits).
        m_imageView->setFrame(m_imageInsets.inset(content));
        return;
    }
    if (hasTitle && !hasImage) {
        m_titleLabel->setFrame(m_titleInsets.inset(content));
        return;
    }
    if (hasTitle && hasImage) {
        const QSizeF is = m_imageView->image().deviceIndependentSize();
        // The title is measured against the width left after the image, so the pair fits the
        // content rect.
        const QSizeF ts = m_titleLabel->sizeThatFits(QSizeF(qMax<qreal>(0, content.width() - is.width()), 0));
        const qreal total = is.width() + ts.width();
        // The pair is centred, or starts at the left edge when too wide. Example: content 100
        // wide, image 20 and title 50 give a total of 70 and x = left + 15.
        const qreal x = content.left() + qMax<qreal>(0, (content.width() - total) / 2);
        m_imageView->setFrame(m_imageInsets.inset(QRectF(x, content.center().y() - is.height() / 2, is.width(), is.height())));
        m_titleLabel->setFrame(m_titleInsets.inset(
            QRectF(x + is.width(), content.top(), qMin(ts.width(), content.right() - x - is.width()), content.height())));
    }
}

QSizeF Button::sizeThatFits(const QSizeF &) const
{
    // The size argument is ignored. The title counts only once the label exists, which refresh
    // ensures for any non-empty title.
    QSizeF s(0, 0);
    const QString title = titleForState(state());
    if (!title.isEmpty() && m_titleLabel) {
        const QSizeF ts = m_titleLabel->sizeThatFits(QSizeF());
        s = QSizeF(ts.width(), ts.height());
    }
    const QImage img = imageForState(state());
    if (!img.isNull()) {
        const QSizeF is = img.deviceIndependentSize();
        s = QSizeF(s.width() + is.width(), qMax(s.height(), is.height()));
    }
    // System buttons are at least 30 tall, even with no content.
    if (m_type == ButtonType::System)
        s.setHeight(qMax<qreal>(s.height(), 30));
    return QSizeF(s.width() + m_contentInsets.left + m_contentInsets.right,
                  s.height() + m_contentInsets.top + m_contentInsets.bottom);
}

// Only the control's background and the stretched background image are painted here; the title and
// image are child widgets and paint themselves.
void Button::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBackground(painter);
    const QImage bg = backgroundImageForState(state());
    if (!bg.isNull())
        painter.drawImage(QRectF(rect()), bg);
}

} // namespace ui
