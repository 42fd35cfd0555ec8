// A double click opens a screen once.
//
// A reader used to the desktop double-clicks rows, tiles, links and buttons. The first click opens the
// screen; the second arrives while that screen is still coming in: on the screen it left (a push slides
// for a moment), or on the new screen where the click lands (an opening without animation). The second
// press is part of the first: it opens nothing more from the screen just opened, and while that screen's
// transition runs no second screen of its kind goes on top of it. So one Back or Escape returns to where
// the reader was.
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <typeindex>
#include <typeinfo>

namespace ui {

namespace {

// Follows the reader's clicks as the window system reports them: each press that is not the second of a
// double click starts a new sequence; the double click event and the release after it belong to the
// sequence of the press before.
class ClickSequence : public QObject {
public:
    quint64 sequence = 0;
    // True from the second press of a double click until its release has been handled.
    bool secondClick = false;

    static ClickSequence *shared()
    {
        static QPointer<ClickSequence> watcher;
        if (!watcher && QCoreApplication::instance()) {
            watcher = new ClickSequence(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(watcher);
        }
        return watcher;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            break;
        case QEvent::KeyPress:
            secondClick = false;
            return false;
        default:
            return false;
        }
        // One click reaches the window, then the widget under the pointer and its parents: each is seen once.
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->type() == m_lastType && mouse->timestamp() == m_lastTimestamp && mouse->type() != QEvent::MouseButtonRelease)
            return false;
        m_lastType = mouse->type();
        m_lastTimestamp = mouse->timestamp();
        if (mouse->type() == QEvent::MouseButtonPress) {
            // The window's press that makes a double click is followed by the double click event itself.
            if (!mouse->flags().testFlag(Qt::MouseEventCreatedDoubleClick)) {
                ++sequence;
                secondClick = false;
            }
        } else if (mouse->type() == QEvent::MouseButtonDblClick) {
            secondClick = true;
        } else if (secondClick && !m_endPending) {
            // What the release does (a button's click, a row's selection) happens while it is delivered.
            m_endPending = true;
            QTimer::singleShot(0, this, [this] {
                m_endPending = false;
                secondClick = false;
            });
        }
        return false;
    }

private:
    ClickSequence(QObject *parent) : QObject(parent) {}

    QEvent::Type m_lastType = QEvent::None;
    quint64 m_lastTimestamp = 0;
    bool m_endPending = false;
};

// The last screen opened.
struct Opening {
    QPointer<ViewController> screen;
    std::type_index kind = typeid(void);
    quint64 clickSequence = 0;
    // Opened before the second press of a double click (by its first press, say).
    bool beforeSecondPress = false;
};

Opening &lastOpening()
{
    static Opening opening;
    return opening;
}

// What the reader sees of a screen: a navigation stack wrapped around a screen to present it is that screen.
ViewController *shownScreen(ViewController *screen)
{
    while (auto *nav = qobject_cast<NavigationController *>(screen)) {
        if (!nav->topViewController())
            break;
        screen = nav->topViewController();
    }
    return screen;
}

std::type_index kindOf(ViewController *screen) { return typeid(*shownScreen(screen)); }

} // namespace

bool ViewController::takeOpening(ViewController *screen, ViewController *from)
{
    ClickSequence *clicks = ClickSequence::shared();
    const quint64 sequence = clicks ? clicks->sequence : 0;
    Opening &last = lastOpening();
    if (last.screen && from) {
        bool fromIt = false;
        for (ViewController *c = from; c && !fromIt; c = c->m_parent)
            fromIt = c == last.screen;
        // The second press of the double click whose first press opened that screen.
        const bool sameClick = clicks && clicks->secondClick && last.beforeSecondPress
                               && clicks->sequence == last.clickSequence;
        // Its slide or fade has not ended.
        const bool comingIn = last.screen->m_state == Appearing;
        if (fromIt && (sameClick || (comingIn && kindOf(screen) == last.kind))) {
            qInfo("ui: %s is still coming in; %s is taken as part of its opening, not opened",
                  shownScreen(last.screen)->metaObject()->className(), shownScreen(screen)->metaObject()->className());
            return false;
        }
    }
    last.screen = screen;
    last.kind = kindOf(screen);
    last.clickSequence = sequence;
    last.beforeSecondPress = !clicks || !clicks->secondClick;
    return true;
}

} // namespace ui
