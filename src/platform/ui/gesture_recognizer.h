#pragma once

// Gesture recognisers from mouse events: tap (a number of clicks), long press (a held button), swipe
// (a quick drag in a direction) and pan (a drag). A recogniser watches one widget's mouse events
// before the widget does; once it recognises, it swallows the rest of that press (the toolkit's
// cancelsTouchesInView) so, for example, a tap on a cell does not also select the row. Each carries a
// `data` payload set by whoever made it.

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <vector>

class QMouseEvent;

namespace ui {

class GestureRecognizer;

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer *) { return true; }
    virtual bool gestureRecognizerShouldReceiveTouchAt(GestureRecognizer *, const QPointF &) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWith(GestureRecognizer *, GestureRecognizer *) { return false; }
};

class GestureRecognizer : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void(GestureRecognizer *)>;

    explicit GestureRecognizer(Action action = {}, QObject *parent = nullptr);
    ~GestureRecognizer() override;

    // Another action; all run, in order, on each recognised state.
    void addTarget(Action action) { m_actions.push_back(std::move(action)); }

    // The widget watched (set by View::addGestureRecognizer or attachTo).
    QWidget *view() const { return m_view; }
    void attachTo(QWidget *widget);
    void detach();

    GestureRecognizerState state() const { return m_state; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e);
    bool cancelsTouchesInView() const { return m_cancelsTouches; }
    void setCancelsTouchesInView(bool c) { m_cancelsTouches = c; }
    GestureRecognizerDelegate *delegate() const { return m_delegate; }
    void setDelegate(GestureRecognizerDelegate *d) { m_delegate = d; }
    // This recogniser waits until `other` failed before it recognises (a single tap that must not
    // fire on a double one).
    void requireGestureRecognizerToFail(GestureRecognizer *other);

    // Where the gesture is, in `widget`'s coordinates (the watched view's when null).
    QPointF locationInView(const QWidget *widget = nullptr) const;

    QVariant data() const { return m_data; }
    void setData(const QVariant &d) { m_data = d; }

    // Sends the recogniser's actions as if the gesture happened at `location` (in the view's coordinates),
    // in the given state: for input that stands for the gesture (a right click for a long press).
    void simulate(const QPointF &location, GestureRecognizerState state = GestureRecognizerState::Ended);

    // Input that stands for this gesture on the view (a right click or the Menu key for a long press,
    // Return for a click): recognises it whole at `location` when enabled and allowed to begin, and answers
    // whether it did. Recognisers of other gestures answer false.
    virtual bool recognizeWhole(const QPointF &location);

Q_SIGNALS:
    void stateChanged(GestureRecognizerState state);

protected:
    friend class GestureFilter;
    // Mouse events of the watched view; answer true to swallow the event.
    virtual bool handleMouse(QMouseEvent *event) = 0;
    virtual void reset();
    // Moves to a state and sends the actions when it is a recognising one.
    void setState(GestureRecognizerState s);
    bool shouldBegin();
    bool waitsForOthers() const;
    void setLocation(const QPointF &p) { m_location = p; }
    // Answers true when an event of this press should be swallowed now.
    bool recognised() const;
    // One mouse event of the watched view; answers whether it should be swallowed.
    bool processEvent(QEvent *event);

private:
    std::vector<Action> m_actions;
    QPointer<QWidget> m_view;
    GestureRecognizerState m_state = GestureRecognizerState::Possible;
    bool m_enabled = true;
    bool m_cancelsTouches = true;
    GestureRecognizerDelegate *m_delegate = nullptr;
    std::vector<QPointer<GestureRecognizer>> m_requiresFail;
    QPointF m_location;
    QVariant m_data;

protected:
    // How many times the recogniser recognised; a waiting one compares it to see the other succeed.
    int m_recognitions = 0;
    std::vector<int> recognitionsOfRequired() const;
};

class TapGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired() const { return m_taps; }
    void setNumberOfTapsRequired(int n) { m_taps = n; }
    void setNumberOfTouchesRequired(int) {}  // one mouse pointer
    // A single tap that takes the click from the view: the click itself.
    bool recognizeWhole(const QPointF &location) override;

protected:
    bool handleMouse(QMouseEvent *event) override;
    void reset() override;

private:
    void fire();
    int m_taps = 1;
    int m_count = 0;
    QPointF m_pressAt;
    bool m_pressed = false;
    QElapsedTimer m_sinceLast;
    int m_pendingTimer = 0;
    std::vector<int> m_waitSnapshot;
    void timerEvent(QTimerEvent *event) override;
};

class LongPressGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration() const { return m_duration; }
    void setMinimumPressDuration(double seconds) { m_duration = seconds; }
    // How far the pointer may move on the screen while held (points).
    qreal allowableMovement() const { return m_movement; }
    void setAllowableMovement(qreal m) { m_movement = m; }
    // Whether a press is held and its duration not yet over.
    bool isTimingPress() const { return m_timer != 0; }
    bool recognizeWhole(const QPointF &location) override;

protected:
    bool handleMouse(QMouseEvent *event) override;
    void reset() override;
    void timerEvent(QTimerEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Movement is measured on the screen: a row under a pointer that scrolls its list moves with the
    // pointer and sees the press stand still. Once a scroll view takes the drag over the row sees no
    // more of it, so the application's mouse events are watched while the press is timed.
    bool movedTooFar(const QPointF &globalPosition) const;
    void stopTiming();
    // The press's duration is judged on the events' own clock: on a busy machine the timer may run out
    // while moves made well within the duration still wait to be delivered, and a press that moved
    // beyond the allowed movement within its duration is no long press. Each event of the press shows
    // how long it had lasted when it was made; the time since its delivery is added to that.
    void noteEventTime(const QMouseEvent *event);
    qint64 heldMs() const;
    double m_duration = 0.5;
    qreal m_movement = 10;
    int m_timer = 0;
    quint64 m_pressTimestamp = 0;
    quint64 m_lastTimestamp = 0;
    QElapsedTimer m_sinceLastEvent;
    QPointF m_pressAtGlobal;
    QPointF m_viewOriginAtPress;
};

enum SwipeDirection : unsigned { SwipeRight = 1, SwipeLeft = 2, SwipeUp = 4, SwipeDown = 8 };

class SwipeGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction() const { return m_direction; }
    void setDirection(unsigned d) { m_direction = d; }
    // How far a drag must go (points) and how long it may take (seconds).
    static constexpr qreal MinimumDistance = 50;
    static constexpr double MaximumDuration = 0.6;

protected:
    bool handleMouse(QMouseEvent *event) override;

private:
    unsigned m_direction = SwipeRight;
    QPointF m_pressAt;
    bool m_pressed = false;
    QElapsedTimer m_clock;
};

class PanGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    using GestureRecognizer::GestureRecognizer;
    // In `widget`'s coordinates (the watched view's when null).
    QPointF translationInView(const QWidget *widget = nullptr) const;
    void setTranslation(const QPointF &t, const QWidget *widget = nullptr);
    // Points per second.
    QPointF velocityInView(const QWidget *widget = nullptr) const;
    // Distance a drag must move before the pan begins.
    static constexpr qreal Hysteresis = 8;

protected:
    bool handleMouse(QMouseEvent *event) override;
    void reset() override;

    // The drag so far: its translation is m_last - m_start + m_translationBase.
    QPointF m_start;
    QPointF m_last;
    QPointF m_translationBase;
    QPointF m_velocity;

private:
    QElapsedTimer m_clock;
    qint64 m_lastTime = 0;
    bool m_pressed = false;
};

} // namespace ui
