/*
 * Wraps a frameless QLineEdit child that is also the focus proxy, and turns its signals and focus
 * events into control events and delegate questions. The filter on the edit makes focus-in and
 * focus-out the start and end of editing. Each user edit is diffed against m_lastText, the last
 * accepted text, and sent to the delegate as a replacement of a range; a refused edit is undone.
 * applyColours, layoutSubviews and paintEvent handle the colours, the left view's placement and
 * the border.
 */
#include "platform/ui/text_field.h"

#include "platform/ui/appearance.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace ui {

TextField::TextField(QWidget *parent)
    : Control(parent)
{
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);
    setFrame(QRectF(0, 0, 200, 31));
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &now) {
        // Ask the delegate about the edit as a replacement of the changed range; undo it when refused.
        if (m_delegate) {
            // Common prefix, then common suffix: "abcd" to "abXd" gives start 2 and ends 3, 3, so
            // location 2, length 1, replacement "X"; "abc" to "abXc" gives location 2, length 0,
            // replacement "X".
            int start = 0;
            const QString &before = m_lastText;
            while (start < before.size() && start < now.size() && before[start] == now[start])
                ++start;
            int endBefore = int(before.size()), endNow = int(now.size());
            // Keeping both ends above start stops the suffix from overlapping the prefix: "aa" to
            // "aaa" gives start 2 and length 0, replacement "a".
            while (endBefore > start && endNow > start && before[endBefore - 1] == now[endNow - 1]) {
                --endBefore;
                --endNow;
            }
            // The delegate is asked about a change still to be made: meanwhile text() answers the text before it.
            m_askingDelegate = true;
            const bool allowed =
                m_delegate->textFieldShouldChangeCharactersInRange(this, start, endBefore - start, now.mid(start, endNow - start));
            m_askingDelegate = false;
            if (!allowed) {
                const int cursor = start;
                // QLineEdit::setText does not emit textEdited, so the undo does not reach this
                // handler again, and m_lastText keeps the accepted text.
                m_edit->setText(before);
                m_edit->setCursorPosition(cursor);
                return;
            }
        }
        // Only accepted edits move the baseline that the next diff is taken against.
        m_lastText = now;
        sendActionsForControlEvent(ControlEvent::EditingChanged);
    });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        // With no delegate, Return is always accepted.
        if (!m_delegate || m_delegate->textFieldShouldReturn(this))
            sendActionsForControlEvent(ControlEvent::EditingDidEndOnExit);
    });
    applyColours();
}

// Answers m_lastText only while a delegate is being asked about a change; at every other time it
// reads the edit.
QString TextField::text() const { return m_askingDelegate ? m_lastText : m_edit->text(); }

void TextField::setText(const QString &t)
{
    m_edit->setText(t);
    // Programmatic text sets the baseline too; no delegate is asked and no EditingChanged is sent,
    // because QLineEdit::setText does not emit textEdited.
    m_lastText = t;
}

QString TextField::placeholder() const { return m_edit->placeholderText(); }
void TextField::setPlaceholder(const QString &p) { m_edit->setPlaceholderText(p); }
QFont TextField::font() const { return m_edit->font(); }
void TextField::setFont(const QFont &f) { m_edit->setFont(f); }

void TextField::setTextColor(const QColor &c)
{
    m_textColor = c;
    applyColours();
}

bool TextField::isSecureTextEntry() const { return m_edit->echoMode() == QLineEdit::Password; }
void TextField::setSecureTextEntry(bool s) { m_edit->setEchoMode(s ? QLineEdit::Password : QLineEdit::Normal); }

void TextField::setClearButtonMode(TextFieldViewMode m)
{
    m_clearMode = m;
    // Any mode other than Never turns on QLineEdit's own clear button.
    m_edit->setClearButtonEnabled(m != TextFieldViewMode::Never);
}

bool TextField::isEditing() const { return m_editing; }
bool TextField::isEditable() const { return !m_edit->isReadOnly(); }
void TextField::setEditable(bool e) { m_edit->setReadOnly(!e); }

void TextField::setLeftView(QWidget *v)
{
    // The old left view is hidden, not deleted; setting the same view again leaves it shown.
    if (m_leftView && m_leftView != v)
        m_leftView->hide();
    m_leftView = v;
    if (v) {
        v->setParent(this);
        v->show();
    }
    layoutSubviews();
}

bool TextField::becomeFirstResponder()
{
    // Any FocusIn that follows also passes through eventFilter, which asks
    // textFieldShouldBeginEditing again.
    if (m_delegate && !m_delegate->textFieldShouldBeginEditing(this))
        return false;
    m_edit->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TextField::resignFirstResponder()
{
    // Asks the delegate only while editing; the FocusOut that clearFocus causes then ends editing
    // in eventFilter.
    if (m_delegate && m_editing && !m_delegate->textFieldShouldEndEditing(this))
        return false;
    m_edit->clearFocus();
    return true;
}

bool TextField::isFirstResponder() const { return m_edit->hasFocus(); }

bool TextField::eventFilter(QObject *o, QEvent *e)
{
    if (o != m_edit)
        return false;
    if (e->type() == QEvent::FocusIn && !m_editing) {
        // A refused focus-in is taken away and the event consumed, so the edit does not handle it.
        if (m_delegate && !m_delegate->textFieldShouldBeginEditing(this)) {
            m_edit->clearFocus();
            return true;
        }
        m_editing = true;
        // Editing starts with the current text as the baseline for the edit diffs.
        m_lastText = m_edit->text();
        if (m_delegate)
            m_delegate->textFieldDidBeginEditing(this);
        sendActionsForControlEvent(ControlEvent::EditingDidBegin);
    } else if (e->type() == QEvent::FocusOut && m_editing) {
        // Focus lost any other way than resignFirstResponder ends editing without asking
        // textFieldShouldEndEditing.
        m_editing = false;
        if (m_delegate)
            m_delegate->textFieldDidEndEditing(this);
        sendActionsForControlEvent(ControlEvent::EditingDidEnd);
    }
    // Returning false lets the QLineEdit handle every event it receives.
    return false;
}

void TextField::applyColours()
{
    QPalette pal = m_edit->palette();
    const QColor text = m_textColor.isValid() ? m_textColor : Appearance::shared().color(appearance::TextFieldTextColor);
    pal.setColor(QPalette::Text, text);
    QColor placeholder = text;
    // The placeholder uses the text colour at 45% opacity; the Base colour set below is
    // transparent so the control's own painted background shows through.
    placeholder.setAlphaF(0.45);
    pal.setColor(QPalette::PlaceholderText, placeholder);
    pal.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(pal);
}

void TextField::appearanceDidChange()
{
    applyColours();
    update();
}

void TextField::layoutSubviews()
{
    // Bordered styles inset the contents by 7 on each side; a 20-wide left view then sits at x 7,
    // and the edit starts at 31 after the 4 gap.
    qreal left = m_border == TextBorderStyle::None ? 0 : 7;
    if (m_leftView) {
        const QSize s = m_leftView->size();
        m_leftView->setGeometry(int(left), (height() - s.height()) / 2, s.width(), s.height());
        left += s.width() + 4;
    }
    const qreal right = m_border == TextBorderStyle::None ? 0 : 7;
    m_edit->setGeometry(toPixels(QRectF(left, 0, qMax<qreal>(0, width() - left - right), height())));
}

QSizeF TextField::sizeThatFits(const QSizeF &size) const
{
    // A width of zero or less falls back to 200; the height is never below 31.
    return {size.width() > 0 ? size.width() : 200, qMax<qreal>(31, m_edit->sizeHint().height())};
}

void TextField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBackground(p);
    switch (m_border) {
    case TextBorderStyle::None:
        break;
    case TextBorderStyle::Line:
        p.setPen(QColor(120, 120, 120));
        // The half-pixel inset puts a one-pixel pen on pixel centres so the line is not blurred.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    case TextBorderStyle::Bezel:
    case TextBorderStyle::RoundedRect: {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        // The white fill is used only when no background colour was set; paintBackground has
        // already drawn any that was.
        if (!backgroundColor().isValid())
            p.fillPath(path, QColor(Qt::white));
        p.setPen(QColor(204, 204, 204));
        p.drawPath(path);
        break;
    }
    }
}

} // namespace ui
