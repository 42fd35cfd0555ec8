/*
 * Recognises mouse gestures on kit views: a base recogniser with a state machine and a list of
 * actions, plus tap, long press, swipe and pan. attachTo registers a recogniser with the widget's
 * single GestureFilter, which offers each mouse event to every recogniser attached to that widget
 * and, when any claims it, swallows it and sends the view a touches-cancelled event. processEvent
 * screens events (enabled, left button, delegate) before the subclass's handleMouse, and setState
 * counts recognitions and runs the actions for every state but Possible and Failed. A recogniser
 * that waits on others compares their recognition counts from before and after the wait;
 * recognizeWhole lets key input stand for a complete gesture.
 */
#include "platform/ui/gesture_recognizer.h"

#include "platform/ui/view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimerEvent>
#include <QWidget>
#include <cmath>

namespace ui {

// One filter per watched widget hands every mouse event to all its recognisers, so one that
// swallows an event does not hide it from the others.
class GestureFilter : public QObject {
public:
    explicit GestureFilter(QWidget *widget)
        : QObject(widget)
    {
        setObjectName(QStringLiteral("ui_gesture_filter"));
        widget->installEventFilter(this);
    }
    static GestureFilter *forWidget(QWidget *w, bool create)
    {
        // An existing filter among the widget's children is reused, so repeated attaches share
        // one; with create false a missing filter yields null.
        for (QObject *c : w->children())
            if (auto *f = dynamic_cast<GestureFilter *>(c))
                return f;
        return create ? new GestureFilter(w) : nullptr;
    }
    std::vector<QPointer<GestureRecognizer>> recognizers;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            break;
        default:
            return false;
        }
        auto *view = static_cast<QWidget *>(watched);
        QPointer<QWidget> guard(view);
        bool swallow = false;
        // Iterates a copy, because an action may attach or detach recognisers while the loop runs;
        // each entry is still checked for null and for being on this view.
        const auto list = recognizers;
        for (const auto &r : list)
            if (r && r->view() == view)
                swallow = r->processEvent(event) || swallow;
        if (swallow && guard) {
            // Whatever the view (or a child) started with the press is void now.
            QEvent cancel(View::touchesCancelledEventType());
            QCoreApplication::sendEvent(guard, &cancel);
        }
        // Returning true keeps the event from the view.
        return swallow;
    }
};


GestureRecognizer::GestureRecognizer(Action action, QObject *parent)
    : QObject(parent)
{
    // A null action is not stored, so a recogniser may start with none.
    if (action)
        m_actions.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer()
{
    detach();
}

void GestureRecognizer::attachTo(QWidget *widget)
{
    // Attaching to the same widget again does nothing, so it is never registered twice.
    if (m_view == widget)
        return;
    detach();
    m_view = widget;
    if (widget)
        GestureFilter::forWidget(widget, true)->recognizers.emplace_back(this);
}

void GestureRecognizer::detach()
{
    if (m_view)
        if (GestureFilter *f = GestureFilter::forWidget(m_view, false))
            std::erase(f->recognizers, QPointer<GestureRecognizer>(this));
    m_view = nullptr;
}

void GestureRecognizer::setEnabled(bool e)
{
    m_enabled = e;
    // Disabling mid-gesture reports Cancelled, which runs the actions, before reset returns the
    // state to Possible; disabling while idle only resets.
    if (!e && (m_state == GestureRecognizerState::Began || m_state == GestureRecognizerState::Changed))
        setState(GestureRecognizerState::Cancelled);
    if (!e)
        reset();
}

void GestureRecognizer::requireGestureRecognizerToFail(GestureRecognizer *other)
{
    if (other && other != this)
        m_requiresFail.emplace_back(other);
}

bool GestureRecognizer::waitsForOthers() const
{
    // Only required recognisers that still exist and are enabled cause a wait; a destroyed or
    // disabled one is treated as failed.
    for (const auto &o : m_requiresFail)
        if (o && o->isEnabled())
            return true;
    return false;
}

QPointF GestureRecognizer::locationInView(const QWidget *widget) const
{
    // The location is held in the attached view's coordinates; any other widget gets it through
    // global mapping.
    if (!widget || !m_view || widget == m_view)
        return m_location;
    return widget->mapFromGlobal(m_view->mapToGlobal(m_location));
}

bool GestureRecognizer::shouldBegin()
{
    // Without a delegate every gesture may begin.
    return !m_delegate || m_delegate->gestureRecognizerShouldBegin(this);
}

bool GestureRecognizer::recognised() const
{
    return m_state == GestureRecognizerState::Began || m_state == GestureRecognizerState::Changed
           || m_state == GestureRecognizerState::Ended;
}

void GestureRecognizer::reset()
{
    m_state = GestureRecognizerState::Possible;
}

std::vector<int> GestureRecognizer::recognitionsOfRequired() const
{
    std::vector<int> out;
    for (const auto &o : m_requiresFail)
        out.push_back(o ? o->m_recognitions : -1);
    return out;
}

void GestureRecognizer::setState(GestureRecognizerState s)
{
    m_state = s;
    // Began and Ended both count, so a long press adds two; a waiting tap only needs to see the
    // counts change.
    if (s == GestureRecognizerState::Began || s == GestureRecognizerState::Ended)
        ++m_recognitions;
    Q_EMIT stateChanged(s);
    // Possible and Failed notify through stateChanged but run no actions.
    if (s == GestureRecognizerState::Possible || s == GestureRecognizerState::Failed)
        return;
    // An action may free the recogniser (a cell reused, a screen closed): copy and guard.
    const auto actions = m_actions;
    QPointer<GestureRecognizer> self(this);
    for (const Action &a : actions) {
        if (!self)
            return;
        if (a)
            a(this);
    }
}

void GestureRecognizer::simulate(const QPointF &location, GestureRecognizerState state)
{
    m_location = location;
    setState(state);
    // Ended and Cancelled are followed by reset so the recogniser is ready for the next real
    // gesture.
    if (state == GestureRecognizerState::Ended || state == GestureRecognizerState::Cancelled)
        reset();
}

bool GestureRecognizer::recognizeWhole(const QPointF &)
{
    // The base class stands for no whole gesture.
    return false;
}

bool GestureRecognizer::processEvent(QEvent *event)
{
    if (!m_enabled)
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    // Moves pass whatever the button; presses, releases and double clicks count only for the left
    // button.
    if (event->type() != QEvent::MouseMove && me->button() != Qt::LeftButton)
        return false;
    // The delegate can refuse only at the press; later moves and releases still reach handleMouse.
    if (event->type() == QEvent::MouseButtonPress && m_delegate
        && !m_delegate->gestureRecognizerShouldReceiveTouchAt(this, me->position()))
        return false;
    // An event is swallowed only when the subclass claimed it and cancelsTouches is set; otherwise
    // the view sees it too.
    return handleMouse(me) && m_cancelsTouches;
}

// ---- tap ----

void TapGestureRecognizer::reset()
{
    GestureRecognizer::reset();
    // Only the pressed flag is cleared; the click count and its clock survive so clicks keep
    // counting across resets.
    m_pressed = false;
}

bool TapGestureRecognizer::handleMouse(QMouseEvent *event)
{
    const QPointF pos = event->position();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Clicks further apart than the double-click interval start a new count.
        if (!m_sinceLast.isValid() || m_sinceLast.elapsed() > QApplication::doubleClickInterval()
            || QLineF(pos, m_pressAt).length() > 20)
            m_count = 0;
        m_pressAt = pos;
        m_pressed = true;
        return false;
    }
    case QEvent::MouseMove:
        // Moving more than 10 points from the press drops it, so its release is no click and the
        // count restarts.
        if (m_pressed && QLineF(pos, m_pressAt).length() > 10) {
            m_pressed = false;
            m_count = 0;
        }
        return false;
    case QEvent::MouseButtonRelease: {
        if (!m_pressed)
            return false;
        m_pressed = false;
        if (m_pendingTimer) {
            // Another click while waiting: these clicks belong to a recogniser of more taps.
            killTimer(m_pendingTimer);
            m_pendingTimer = 0;
            m_count = 0;
            return true;
        }
        ++m_count;
        m_sinceLast.start();
        // With m_taps 1 the count reaches 1 and the tap proceeds; with 2, the first release
        // returns true here.
        if (m_count < m_taps)
            return m_taps > 1;  // part of a multi-click: do not let the view act on it
        m_count = 0;
        setLocation(pos);
        // A delegate refusal leaves the click to the view.
        if (!shouldBegin())
            return false;
        if (waitsForOthers()) {
            // Give a recogniser of more clicks the chance to take this one.
            m_waitSnapshot = recognitionsOfRequired();
            // The snapshot is compared with fresh counts when the timer fires.
            m_pendingTimer = startTimer(QApplication::doubleClickInterval());
            return true;
        }
        fire();
        return true;
    }
    default:
        return false;
    }
}

void TapGestureRecognizer::timerEvent(QTimerEvent *event)
{
    // Ignores timers other than the pending wait.
    if (event->timerId() != m_pendingTimer)
        return;
    killTimer(m_pendingTimer);
    m_pendingTimer = 0;
    if (recognitionsOfRequired() != m_waitSnapshot)
        return;  // the other recogniser took the clicks
    fire();
}

bool TapGestureRecognizer::recognizeWhole(const QPointF &location)
{
    // Only a recogniser that takes the click stands for it; one that leaves it to the view does not.
    if (!isEnabled() || m_taps != 1 || !cancelsTouchesInView())
        return false;
    setLocation(location);
    if (!shouldBegin())
        return false;
    fire();
    return true;
}

void TapGestureRecognizer::fire()
{
    // Ended runs the actions; reset then returns to Possible for the next click.
    setState(GestureRecognizerState::Ended);
    reset();
}

// ---- long press ----

void LongPressGestureRecognizer::reset()
{
    GestureRecognizer::reset();
    // Stops the timer and the application-wide filter along with the state.
    stopTiming();
}

void LongPressGestureRecognizer::stopTiming()
{
    if (!m_timer)
        return;
    killTimer(m_timer);
    m_timer = 0;
    // The filter installed at the press is removed whenever timing stops.
    qApp->removeEventFilter(this);
}

bool LongPressGestureRecognizer::movedTooFar(const QPointF &globalPosition) const
{
    // Measured in global coordinates, so the view itself moving under the pointer is compared too.
    return QLineF(globalPosition, m_pressAtGlobal).length() > m_movement;
}

void LongPressGestureRecognizer::noteEventTime(const QMouseEvent *event)
{
    // An event made without a time (0) or out of order says nothing of the press's duration.
    if (event->timestamp() < m_lastTimestamp)
        return;
    // The wall clock restarts at each accepted event, so heldMs is the last event's time since the
    // press plus real time since that event.
    m_lastTimestamp = event->timestamp();
    m_sinceLastEvent.start();
}

qint64 LongPressGestureRecognizer::heldMs() const
{
    // Press stamped 1000, last move stamped 1300, 200 ms of wall time since: held is 500.
    return qint64(m_lastTimestamp - m_pressTimestamp) + m_sinceLastEvent.elapsed();
}

bool LongPressGestureRecognizer::recognizeWhole(const QPointF &location)
{
    if (!isEnabled())
        return false;
    // Any press in progress is dropped before standing for a whole one.
    reset();
    setLocation(location);
    if (!shouldBegin())
        return false;
    // Held and let go at once: what a long press's actions see, begun then ended.
    QPointer<GestureRecognizer> self(this);
    setState(GestureRecognizerState::Began);
    // Each step checks the guard because an action of Began may destroy the recogniser.
    if (self)
        setState(GestureRecognizerState::Ended);
    if (self)
        reset();
    return true;
}

bool LongPressGestureRecognizer::handleMouse(QMouseEvent *event)
{
    const QPointF pos = event->position();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        reset();
        m_pressAtGlobal = event->globalPosition();
        m_pressTimestamp = m_lastTimestamp = event->timestamp();
        m_sinceLastEvent.start();
        // The view's screen origin at the press is kept to tell a scroll from a still press when
        // the timer fires.
        m_viewOriginAtPress = view() ? QPointF(view()->mapToGlobal(QPointF(0, 0))) : QPointF();
        setLocation(pos);
        // The duration is in seconds: 0.5 gives 500 ms, and zero still waits 1 ms.
        m_timer = startTimer(qMax(1, int(m_duration * 1000)));
        // Filtering the whole application follows the moves and release after another widget takes
        // them.
        qApp->installEventFilter(this);
        return false;
    case QEvent::MouseMove:
        // Once begun, moves update the location, report Changed and are swallowed.
        if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
            setLocation(pos);
            setState(GestureRecognizerState::Changed);
            return true;
        }
        // Before recognition, moving beyond m_movement ends the pending press; smaller moves
        // refresh the event clock.
        if (m_timer && movedTooFar(event->globalPosition()))
            reset();
        else if (m_timer)
            noteEventTime(event);
        return false;
    case QEvent::MouseButtonRelease:
        if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
            setLocation(pos);
            setState(GestureRecognizerState::Ended);
            reset();
            return true;  // the press was the gesture: no click for the view
        }
        // A release before the timer fires just stops timing: no long press.
        reset();
        return false;
    default:
        return false;
    }
}

bool LongPressGestureRecognizer::eventFilter(QObject *watched, QEvent *event)
{
    // The press's moves and release wherever they go: to a scroll view that took the drag over, say.
    if (m_timer && watched != view()) {
        if (event->type() == QEvent::MouseMove) {
            auto *move = static_cast<QMouseEvent *>(event);
            if (movedTooFar(move->globalPosition()))
                reset();
            else
                noteEventTime(move);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            reset();
        }
    }
    return GestureRecognizer::eventFilter(watched, event);
}

void LongPressGestureRecognizer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return;
    const qint64 duration = qMax(1, int(m_duration * 1000));
    // Duration 500 and 420 held by event times restarts the timer for 80 ms.
    if (const qint64 held = heldMs(); held < duration) {
        // By its events the press has not lasted its duration yet: moves made early came late.
        killTimer(m_timer);
        m_timer = startTimer(int(duration - held));
        return;
    }
    stopTiming();
    // A press whose row moved on the screen meanwhile scrolled a list (or the list scrolled under it):
    // that is no long press.
    if (!view() || QLineF(QPointF(view()->mapToGlobal(QPointF(0, 0))), m_viewOriginAtPress).length() > 0.5)
        return;
    if (!shouldBegin())
        return;
    // Began runs the actions while the button is still down; the release later reports Ended.
    setState(GestureRecognizerState::Began);
}

// ---- swipe ----

bool SwipeGestureRecognizer::handleMouse(QMouseEvent *event)
{
    const QPointF pos = event->position();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_pressAt = pos;
        m_pressed = true;
        m_clock.start();
        return false;
    case QEvent::MouseMove: {
        if (!m_pressed)
            return false;
        const QPointF d = pos - m_pressAt;
        // A drag longer than MaximumDuration seconds stops counting as a swipe until the next
        // press.
        if (m_clock.elapsed() > MaximumDuration * 1000) {
            m_pressed = false;
            return false;
        }
        unsigned dir = 0;
        // One axis must reach MinimumDistance and exceed twice the other: a move of (60, 20) is
        // rightward when the minimum is at most 60, while (60, 40) is neither.
        if (std::abs(d.x()) >= MinimumDistance && std::abs(d.x()) > 2 * std::abs(d.y()))
            dir = d.x() > 0 ? SwipeRight : SwipeLeft;
        else if (std::abs(d.y()) >= MinimumDistance && std::abs(d.y()) > 2 * std::abs(d.x()))
            dir = d.y() > 0 ? SwipeDown : SwipeUp;
        // A direction outside the m_direction mask keeps watching the same press.
        if (dir && (dir & m_direction)) {
            m_pressed = false;
            // The reported location is the press point, not where the swipe was detected.
            setLocation(m_pressAt);
            if (shouldBegin()) {
                // Recognised during the move rather than at release; Ended runs the actions and
                // reset follows.
                setState(GestureRecognizerState::Ended);
                reset();
                return true;
            }
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        return false;
    default:
        return false;
    }
}

// ---- pan ----

void PanGestureRecognizer::reset()
{
    GestureRecognizer::reset();
    m_pressed = false;
    // Translation base and velocity start from zero for each press.
    m_translationBase = {};
    m_velocity = {};
}

QPointF PanGestureRecognizer::translationInView(const QWidget *) const
{
    return m_last - m_start + m_translationBase;
}

void PanGestureRecognizer::setTranslation(const QPointF &t, const QWidget *)
{
    // The base is chosen so the current translation reads `t`: after a drag of 30, setTranslation
    // of 0 sets the base to -30, and a further drag of 10 then reads 10.
    m_translationBase = t - (m_last - m_start);
}

QPointF PanGestureRecognizer::velocityInView(const QWidget *) const
{
    return m_velocity;
}

bool PanGestureRecognizer::handleMouse(QMouseEvent *event)
{
    const QPointF pos = event->position();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        reset();
        m_pressed = true;
        m_start = m_last = pos;
        m_clock.start();
        m_lastTime = 0;
        setLocation(pos);
        return false;
    case QEvent::MouseMove: {
        if (!m_pressed)
            return false;
        const qint64 now = m_clock.elapsed();
        // dt is floored at 1 ms so two moves in one millisecond do not divide by zero; 5 points in
        // 10 ms gives 500 points per second.
        const qint64 dt = qMax<qint64>(1, now - m_lastTime);
        m_velocity = (pos - m_last) * (1000.0 / double(dt));
        m_lastTime = now;
        m_last = pos;
        setLocation(pos);
        if (state() == GestureRecognizerState::Possible) {
            // Until the drag exceeds Hysteresis from the press, moves are left to the view.
            if (QLineF(m_start, pos).length() < Hysteresis)
                return false;
            if (!shouldBegin()) {
                // A delegate refusal drops the press, so the rest of the drag is ignored.
                m_pressed = false;
                return false;
            }
            setState(GestureRecognizerState::Began);
            return true;
        }
        setState(GestureRecognizerState::Changed);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // Read before reset, so the release still knows whether a pan was under way.
        const bool active = state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed;
        m_pressed = false;
        if (active) {
            m_last = pos;
            setLocation(pos);
            setState(GestureRecognizerState::Ended);
            reset();
            return true;
        }
        // A release without a pan is left to the view.
        reset();
        return false;
    }
    default:
        return false;
    }
}

} // namespace ui
