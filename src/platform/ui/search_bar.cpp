/*
 * Builds a search bar from a text field, with a drawn magnifier as its left view, and a Cancel
 * button that starts hidden. A private adapter turns the field's editing callbacks into calls on
 * the bar's delegate, and two separate hooks report text changes. Layout puts the Cancel button at
 * the right edge and centres a 28-point field in the space left over. Painting fills the bar tint
 * unless the style is Minimal, then fills a rounded field background from the image or from the
 * appearance colour. Unset tints, styles and fonts fall back to the shared appearance.
 */
#include "platform/ui/search_bar.h"

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace ui {

namespace {
// The search field tells the bar about its editing; the bar tells its delegate.
class SearchFieldDelegate : public TextFieldDelegate {
public:
    explicit SearchFieldDelegate(SearchBar *bar) : m_bar(bar) {}
    bool textFieldShouldBeginEditing(TextField *) override
    {
        // With no delegate, editing may always begin.
        return !m_bar->delegate() || m_bar->delegate()->searchBarShouldBeginEditing(m_bar);
    }
    void textFieldDidBeginEditing(TextField *) override
    {
        if (m_bar->delegate())
            m_bar->delegate()->searchBarTextDidBeginEditing(m_bar);
    }
    void textFieldDidEndEditing(TextField *) override
    {
        if (m_bar->delegate())
            m_bar->delegate()->searchBarTextDidEndEditing(m_bar);
    }
    bool textFieldShouldReturn(TextField *) override
    {
        if (m_bar->delegate())
            m_bar->delegate()->searchBarSearchButtonClicked(m_bar);
        return true;
    }

private:
    SearchBar *m_bar;
};

// The magnifying glass before the field's text, drawn: desktop fonts rarely carry a glyph for it.
class MagnifierView : public View {
public:
    MagnifierView() { setUserInteractionEnabled(false); }
    void appearanceDidChange() override { update(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QColor colour = Appearance::shared().color(appearance::SearchFieldTextColor);
        if (!colour.isValid())
            colour = palette().color(QPalette::Text);
        // Dims the colour to 60% of its own alpha, so an opaque colour ends up at alpha 0.6.
        colour.setAlphaF(colour.alphaF() * 0.6);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
        // The centre is shifted up and left so the ring and its handle sit centred together; in a
        // 20×20 view the centre is (8.5, 8.5) and the handle reaches (15.5, 15.5).
        const QPointF centre(width() / 2.0 - 1.5, height() / 2.0 - 1.5);
        p.drawEllipse(centre, 4.5, 4.5);
        p.drawLine(centre + QPointF(3.3, 3.3), centre + QPointF(7, 7));
    }
};
} // namespace

SearchBar::SearchBar(QWidget *parent)
    : View(parent)
{
    m_field = new TextField(this);
    m_field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    m_field->setPlaceholder(QObject::tr("Search"));
    auto *glass = new MagnifierView;
    glass->setFrame(QRectF(0, 0, 20, 20));
    m_field->setLeftView(glass);
    auto *fieldDelegate = new SearchFieldDelegate(this);
    m_field->setDelegate(fieldDelegate);
    // The adapter is not a QObject child, so it is freed here when the bar is destroyed.
    connect(this, &QObject::destroyed, [fieldDelegate] { delete fieldDelegate; });
    m_field->addAction(ControlEvent::EditingChanged, [this] {
        if (m_delegate)
            m_delegate->searchBarTextDidChange(this, m_field->text());
    });
    // Typed edits mark the line edit as modified and are already reported by EditingChanged, so
    // only unmodified changes to empty pass; QLineEdit::setText also clears the modified flag, so
    // setText("") is reported here as well.
    connect(m_field->lineEdit(), &QLineEdit::textChanged, this, [this](const QString &t) {
        // The clear button changes the text without an edit; report it too.
        if (t.isEmpty() && m_delegate && !m_field->lineEdit()->isModified())
            m_delegate->searchBarTextDidChange(this, t);
    });
    m_cancel = new Button(ButtonType::System, this);
    m_cancel->setTitle(QObject::tr("Cancel"));
    m_cancel->hide();
    m_cancel->addAction(ControlEvent::TouchUpInside, [this] {
        if (m_delegate)
            m_delegate->searchBarCancelButtonClicked(this);
    });
    // The default width is 320 and the height is fixed; the appearance is applied right away so
    // the first paint already uses it.
    setFrame(QRectF(0, 0, 320, Height));
    appearanceDidChange();
}

QString SearchBar::text() const { return m_field->text(); }
void SearchBar::setText(const QString &t) { m_field->setText(t); }
QString SearchBar::placeholder() const { return m_field->placeholder(); }
void SearchBar::setPlaceholder(const QString &p) { m_field->setPlaceholder(p); }

// The animated flag is ignored, and the layout is redone at once.
void SearchBar::setShowsCancelButton(bool s, bool)
{
    m_showsCancel = s;
    m_cancel->setVisible(s);
    layoutSubviews();
}

QColor SearchBar::barTintColor() const
{
    if (m_barTint.isValid())
        return m_barTint;
    // An explicit tint wins, then the Black style's fixed dark grey, then the appearance.
    if (barStyle() == BarStyle::Black)
        return QColor(30, 30, 30);
    return Appearance::shared().color(appearance::SearchBarBarTintColor);
}

BarStyle SearchBar::barStyle() const
{
    if (m_hasBarStyle)
        return m_barStyle;
    // An unset appearance value converts to 0 here.
    return BarStyle(Appearance::shared().value(appearance::SearchBarStyle).toInt());
}

void SearchBar::setSearchFieldBackgroundImage(const QImage &image)
{
    m_fieldBackground = image;
    update();
}

bool SearchBar::becomeFirstResponder() { return m_field->becomeFirstResponder(); }
bool SearchBar::resignFirstResponder() { return m_field->resignFirstResponder(); }

void SearchBar::appearanceDidChange()
{
    const Appearance &a = Appearance::shared();
    m_field->setTextColor(a.color(appearance::SearchFieldTextColor));
    const QFont f = a.font(appearance::SearchFieldFont);
    // The font is set only when the appearance defines one; otherwise the field keeps its own.
    if (a.value(appearance::SearchFieldFont).isValid())
        m_field->setFont(f);
    const QColor tint = a.color(appearance::SearchBarTintColor);
    if (tint.isValid())
        m_cancel->setTintColor(tint);
    update();
}

void SearchBar::layoutSubviews()
{
    const qreal margin = 8;
    qreal right = width() - margin;
    if (m_showsCancel) {
        // Example: with a fitted width of 50, cw is 62, so in a 320-wide bar the button starts at
        // 250 and right becomes 246.
        const qreal cw = m_cancel->sizeThatFits({}).width() + 12;
        m_cancel->setFrame(QRectF(right - cw, 0, cw, height()));
        right -= cw + 4;
    }
    // The field is vertically centred, (44−28)/2 = 8, and its width never goes below zero (238 in
    // the example above).
    m_field->setFrame(QRectF(margin, (height() - 28) / 2, qMax<qreal>(0, right - margin), 28));
    m_field->layoutSubviews();
}

QSizeF SearchBar::sizeThatFits(const QSizeF &size) const
{
    // A width of zero or less falls back to 320.
    return {size.width() > 0 ? size.width() : 320, Height};
}

void SearchBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor bar = barTintColor();
    // The Minimal style leaves the bar itself unpainted.
    if (m_searchBarStyle != SearchBarStyle::Minimal)
        p.fillRect(rect(), bar);
    // The half-point outset keeps the antialiased rounded edge just outside the field's own frame.
    const QRectF field = QRectF(m_field->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5);
    QPainterPath path;
    path.addRoundedRect(field, 6, 6);
    if (!m_fieldBackground.isNull()) {
        p.save();
        p.setClipPath(path);
        p.drawImage(field, m_fieldBackground);
        p.restore();
    } else {
        p.fillPath(path, Appearance::shared().color(appearance::SearchFieldBackgroundColor));
    }
}

} // namespace ui
