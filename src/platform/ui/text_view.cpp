#include "platform/ui/text_view.h"

#include "platform/ui/appearance.h"

#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>

namespace ui {

TextView::TextView(QWidget *parent)
    : View(parent)
{
    m_edit = new QPlainTextEdit(this);
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->viewport()->setAutoFillBackground(false);
    // Tab leaves the text for the next field, as from every other field; nobody writes a tab into a post.
    m_edit->setTabChangesFocus(true);
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);
    connect(m_edit, &QPlainTextEdit::textChanged, this, &TextView::editorTextChanged);
    connect(m_edit, &QPlainTextEdit::selectionChanged, this, [this] {
        if (m_delegate)
            m_delegate->textViewDidChangeSelection(this);
    });
    setFrame(QRectF(0, 0, 200, 100));
    applyColours();
}

QString TextView::text() const { return m_askingDelegate ? m_lastText : m_edit->toPlainText(); }

void TextView::setText(const QString &t)
{
    const QSignalBlocker block(m_edit);  // a programmatic change is not the user's edit
    m_edit->setPlainText(t);
    m_lastText = t;
    if (m_askingDelegate)
        m_setDuringAsk = true;
}

void TextView::editorTextChanged()
{
    const QString now = m_edit->toPlainText();
    if (m_delegate && !m_askingDelegate) {
        // Ask about the edit as a replacement of the changed range; undo it when refused.
        const QString before = m_lastText;
        int start = 0;
        while (start < before.size() && start < now.size() && before[start] == now[start])
            ++start;
        int endBefore = int(before.size()), endNow = int(now.size());
        while (endBefore > start && endNow > start && before[endBefore - 1] == now[endNow - 1]) {
            --endBefore;
            --endNow;
        }
        m_askingDelegate = true;
        m_setDuringAsk = false;
        const bool allowed = m_delegate->textViewShouldChangeTextInRangeReplacementText(
            this, start, endBefore - start, now.mid(start, endNow - start));
        m_askingDelegate = false;
        if (!allowed) {
            if (!m_setDuringAsk) {
                const QSignalBlocker block(m_edit);
                m_edit->setPlainText(before);
                setSelectedRange(start, 0);
            }
            m_lastText = m_edit->toPlainText();
            return;
        }
    }
    m_lastText = now;
    if (m_delegate)
        m_delegate->textViewDidChange(this);
}

QFont TextView::font() const { return m_edit->font(); }
void TextView::setFont(const QFont &f) { m_edit->setFont(f); }

QColor TextView::textColor() const
{
    return m_textColor.isValid() ? m_textColor : Appearance::shared().color(appearance::TextViewTextColor);
}

void TextView::setTextColor(const QColor &c)
{
    m_textColor = c;
    applyColours();
}

bool TextView::isEditable() const { return !m_edit->isReadOnly(); }

void TextView::setEditable(bool e)
{
    m_edit->setReadOnly(!e);
    // Read-only text is selected with the mouse (and copied); it shows no caret, as nothing can be typed.
    m_edit->setTextInteractionFlags(e ? Qt::TextEditorInteraction
                                      : (m_selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction));
}

void TextView::setSelectable(bool s)
{
    m_selectable = s;
    setEditable(isEditable());
}

std::pair<int, int> TextView::selectedRange() const
{
    const QTextCursor c = m_edit->textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

void TextView::setSelectedRange(int location, int length)
{
    QTextCursor c = m_edit->textCursor();
    const int size = int(m_edit->toPlainText().size());
    location = qBound(0, location, size);
    c.setPosition(location);
    c.setPosition(qBound(location, location + length, size), QTextCursor::KeepAnchor);
    m_edit->setTextCursor(c);
}

void TextView::scrollRangeToVisible(int location, int length)
{
    setSelectedRange(location, 0);
    Q_UNUSED(length);
    m_edit->ensureCursorVisible();
}

void TextView::insertText(const QString &t)
{
    m_edit->insertPlainText(t);
}

bool TextView::becomeFirstResponder()
{
    if (m_delegate && !m_delegate->textViewShouldBeginEditing(this))
        return false;
    m_edit->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TextView::resignFirstResponder()
{
    m_edit->clearFocus();
    return true;
}

bool TextView::isFirstResponder() const { return m_edit->hasFocus(); }

bool TextView::eventFilter(QObject *o, QEvent *e)
{
    if (o == m_edit && m_delegate) {
        if (e->type() == QEvent::FocusIn)
            m_delegate->textViewDidBeginEditing(this);
        else if (e->type() == QEvent::FocusOut)
            m_delegate->textViewDidEndEditing(this);
    }
    return false;
}

void TextView::applyColours()
{
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Text, textColor());
    // The view paints its own background (explicit or the appearance's) behind a transparent editor.
    pal.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(pal);
}

void TextView::appearanceDidChange()
{
    applyColours();
}

void TextView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor bg = backgroundColor();
    p.fillRect(rect(), bg.isValid() ? bg : Appearance::shared().color(appearance::TextViewBackgroundColor));
}

void TextView::layoutSubviews()
{
    // Narrower than two scroll bars, the editor would show its bar (the text wraps into many lines), lose
    // the width to it, hide it again, and so on without end, a core busy while nothing changes on screen:
    // so narrow a view scrolls without a bar.
    const int bar = m_edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_edit);
    m_edit->setVerticalScrollBarPolicy(width() < 2 * bar ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_edit->setGeometry(rect());
}

} // namespace ui
