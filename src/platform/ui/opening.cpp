// A double click opens a screen once.
//
// The first click opens the screen; the second is taken by the press gate (press_gate.h): it reaches
// neither the screen it left nor the one it opened. What the gate cannot take is a second click the window
// system does not count as part of a double click (the pointer moved further between the two), landing on
// the screen still sliding in: it opens no second screen of that screen's kind on top of it. So one Back or
// Escape returns to where the reader was.
#include "platform/ui/press_gate.h"

#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>
#include <optional>
#include <typeindex>
#include <typeinfo>

namespace ui {

namespace {

// Watches the presses the window system delivers to the application's windows (see press_gate.h).
class PressGate : public QObject {
public:
    static PressGate *shared()
    {
        static QPointer<PressGate> gate;
        if (!gate && QCoreApplication::instance()) {
            gate = new PressGate(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(gate);
        }
        return gate;
    }

    bool underWay() const { return m_current.has_value(); }

    void frontChanged()
    {
        if (m_current)
            m_changer = m_current;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick
            && type != QEvent::MouseMove)
            return false;
        // What the window system hands a window, once; not what a window passes on to its widgets or to a
        // window it renders off screen.
        if (!watched->isWindowType() || !event->spontaneous())
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *window = static_cast<QWindow *>(watched);
        switch (type) {
        case QEvent::MouseButtonPress: {
            const Press press{mouse->timestamp(), mouse->globalPosition(), mouse->button(), window};
            m_takesDoubleClick = false;
            if (m_changer && follows(*m_changer, press)) {
                // Part of the gesture that changed the screen: the next press is measured from this one.
                m_changer = press;
                m_taken |= press.button;
                m_takesDoubleClick = true;
                return true;
            }
            m_changer.reset();
            m_current = press;
            ++m_serial;
            return false;
        }
        case QEvent::MouseButtonDblClick:
            return m_takesDoubleClick;
        case QEvent::MouseButtonRelease:
            if (m_taken & mouse->button()) {
                m_taken &= ~mouse->button();
                return true;
            }
            if (m_current && m_current->button == mouse->button()) {
                // What the release does (a button's click, a row's selection) happens while it is delivered
                // and at the turn after.
                QTimer::singleShot(0, this, [this, serial = m_serial] {
                    if (serial == m_serial)
                        m_current.reset();
                });
            }
            return false;
        default:
            // A drag with a button whose press went to nothing goes nowhere either.
            return bool(mouse->buttons() & m_taken);
        }
    }

private:
    struct Press {
        quint64 time = 0;
        QPointF global;
        Qt::MouseButton button = Qt::NoButton;
        QPointer<QWindow> window;
    };

    explicit PressGate(QObject *parent) : QObject(parent) {}

    // Whether `press` comes as a double click's second press after `before`, as the window system judges.
    static bool follows(const Press &before, const Press &press)
    {
        const QStyleHints *hints = QGuiApplication::styleHints();
        const qreal distance = hints->mouseDoubleClickDistance();
        const QPointF moved = press.global - before.global;
        return press.window && press.window == before.window && press.button == before.button
               && press.time >= before.time && press.time - before.time < quint64(hints->mouseDoubleClickInterval())
               && qAbs(moved.x()) <= distance && qAbs(moved.y()) <= distance;
    }

    // The press being delivered, until the turn after its release.
    std::optional<Press> m_current;
    quint64 m_serial = 0;
    // The last press that changed what is in front, or the last one taken after it.
    std::optional<Press> m_changer;
    // Buttons whose press went to nothing, until their release.
    Qt::MouseButtons m_taken;
    bool m_takesDoubleClick = false;
};

// The last screen opened.
struct Opening {
    QPointer<ViewController> screen;
    std::type_index kind = typeid(void);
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

void watchPresses() { PressGate::shared(); }

void frontChanged()
{
    if (PressGate *gate = PressGate::shared())
        gate->frontChanged();
}

bool pressUnderWay()
{
    PressGate *gate = PressGate::shared();
    return gate && gate->underWay();
}

bool ViewController::takeOpening(ViewController *screen, ViewController *from)
{
    Opening &last = lastOpening();
    // Only a press asks here: what opens by itself (an answer's alert, a timer's screen) always opens, and
    // keys wait for the end of a slide (Window).
    if (last.screen && from && pressUnderWay()) {
        bool fromIt = false;
        for (ViewController *c = from; c && !fromIt; c = c->m_parent)
            fromIt = c == last.screen;
        if (fromIt && last.screen->m_state == Appearing && kindOf(screen) == last.kind) {
            qInfo("ui: %s is still coming in; %s is taken as part of its opening, not opened",
                  shownScreen(last.screen)->metaObject()->className(), shownScreen(screen)->metaObject()->className());
            return false;
        }
    }
    last.screen = screen;
    last.kind = kindOf(screen);
    return true;
}

} // namespace ui
