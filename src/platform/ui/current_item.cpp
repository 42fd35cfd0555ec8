#include "platform/ui/current_item_p.h"

#include "platform/ui/focus_frame.h"
#include "platform/ui/scroll_view.h"

#include <QKeyEvent>
#include <QPainter>

namespace ui {

bool keyboardFocusShown(const QWidget *w)
{
    return keysMovedByKeyboard(w);
}

void setKeyboardFocusShown(QWidget *w, bool shown)
{
    if (!w || w->window()->testAttribute(Qt::WA_KeyboardFocusChange) == shown)
        return;
    w->window()->setAttribute(Qt::WA_KeyboardFocusChange, shown);
    // What draws focus in the window draws it again (or no longer).
    w->window()->update();
}

namespace {

bool plain(const QKeyEvent *event)
{
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

bool isCurrentItemKey(const QKeyEvent *event)
{
    if (!plain(event))
        return false;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

bool isActivationKey(const QKeyEvent *event)
{
    return plain(event)
           && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space);
}

CurrentItemFrame::CurrentItemFrame(ScrollView *list)
    : QWidget(list->documentView())
    , m_list(list)
{
    setObjectName(QStringLiteral("ui_current_item"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void CurrentItemFrame::place(const QRectF &contentRect)
{
    m_rect = contentRect;
    refresh();
}

void CurrentItemFrame::refresh()
{
    const bool drawn = m_list && !m_rect.isEmpty() && m_list->hasFocus() && keyboardFocusShown(m_list);
    if (!drawn) {
        if (!isHidden())
            hide();
        return;
    }
    const QRect r = m_rect.toAlignedRect();
    if (geometry() != r)
        setGeometry(r);
    if (isHidden())
        show();
    raise();
}

void CurrentItemFrame::paintEvent(QPaintEvent *)
{
    if (!m_list)
        return;
    QPainter p(this);
    drawFocusFrame(p, m_list, rect());
}

} // namespace ui
