#pragma once

// Custom presentation transitions: a controller's transitioning delegate may hand the presentation an
// animator of its own, and for a dismissal also an interactive driver that moves the animation by a
// fraction (a drag) and then finishes or cancels it.

#include "platform/ui/animation.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <memory>

namespace ui {

class View;
class ViewController;
class PercentDrivenInteractiveTransition;

// What an animator is handed: the two controllers, the view the transition happens in, and the call
// that ends it.
class TransitionContext {
public:
    enum class Key { From, To };

    View *containerView() const { return m_container; }
    ViewController *viewControllerForKey(Key key) const { return key == Key::From ? m_from : m_to; }
    QRectF initialFrameForViewController(ViewController *vc) const;
    QRectF finalFrameForViewController(ViewController *vc) const;
    bool isAnimated() const { return m_animated; }
    bool isInteractive() const { return m_interactive; }
    bool transitionWasCancelled() const { return m_cancelled; }
    // The animator calls this once its animation is over; `didComplete` false leaves the screens as
    // they were before the transition.
    void completeTransition(bool didComplete);

private:
    friend class ViewController;
    friend class PercentDrivenInteractiveTransition;
    QPointer<View> m_container;
    QPointer<ViewController> m_from, m_to;
    bool m_presenting = true;
    bool m_animated = true;
    bool m_interactive = false;
    bool m_cancelled = false;
    bool m_completed = false;
    QRectF m_presentedFrame;  // where the presented controller's view stands while shown
    std::function<void(bool)> m_onComplete;
};

class ViewControllerAnimatedTransitioning {
public:
    virtual ~ViewControllerAnimatedTransitioning() = default;
    virtual double transitionDuration(TransitionContext *context) = 0;
    virtual void animateTransition(const std::shared_ptr<TransitionContext> &context) = 0;
};

// A controller's transitioning delegate. Answering none leaves the kit's own animation.
class ViewControllerTransitioningDelegate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual ViewControllerAnimatedTransitioning *animationControllerForPresentedControllerPresentingControllerSourceController(
        ViewController *presented, ViewController *presenting, ViewController *source)
    {
        Q_UNUSED(presented);
        Q_UNUSED(presenting);
        Q_UNUSED(source);
        return nullptr;
    }
    virtual ViewControllerAnimatedTransitioning *animationControllerForDismissedController(ViewController *dismissed)
    {
        Q_UNUSED(dismissed);
        return nullptr;
    }
    virtual PercentDrivenInteractiveTransition *interactionControllerForDismissal(ViewControllerAnimatedTransitioning *animator)
    {
        Q_UNUSED(animator);
        return nullptr;
    }
};

// Drives a transition's animation by a fraction: the animator's animations stand still and follow
// `updateInteractiveTransition`; finishing plays the rest, cancelling plays them back and the
// transition is undone.
class PercentDrivenInteractiveTransition : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    double percentComplete() const { return m_animations.progress(); }
    double completionSpeed() const { return m_completionSpeed; }
    void setCompletionSpeed(double speed) { m_completionSpeed = speed; }

    void updateInteractiveTransition(double percent);
    void finishInteractiveTransition();
    void cancelInteractiveTransition();

    bool isRunning() const { return m_context != nullptr; }

    // The kit starts it for a dismissal it was answered for.
    void startInteractiveTransition(const std::shared_ptr<TransitionContext> &context,
                                    ViewControllerAnimatedTransitioning *animator);

private:
    std::shared_ptr<TransitionContext> m_context;
    DrivenAnimations m_animations;
    double m_completionSpeed = 1.0;
    bool m_ended = false;
};

} // namespace ui
