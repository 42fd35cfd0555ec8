#pragma once

#include "platform/ui/transform.h"
#include "platform/ui/transitioning.h"

#include <QPointer>
#include <functional>
#include <memory>

namespace ui {
class View;
class ViewController;
}

// A transition a view controller holds: at once its transitioning delegate, the animator of its
// presentation and dismissal and, during a drag, the driver of the dismissal. This base keeps the
// books; a subclass supplies the animation (performTransition, and performDismissingTransition when
// it also animates the closing).
class WMTModalTransition : public ui::ViewControllerTransitioningDelegate, public ui::ViewControllerAnimatedTransitioning
{
    Q_OBJECT

public:
    static constexpr double DefaultDuration = 0.25;

    explicit WMTModalTransition(double duration = DefaultDuration);
    ~WMTModalTransition() override;

    // Asked by the presentation: the transition answers only for its owning controller.
    ui::ViewControllerAnimatedTransitioning *animationControllerForPresentedControllerPresentingControllerSourceController(
        ui::ViewController *presented, ui::ViewController *presenting, ui::ViewController *source) override;
    ui::ViewControllerAnimatedTransitioning *animationControllerForDismissedController(ui::ViewController *dismissed) override;
    ui::PercentDrivenInteractiveTransition *interactionControllerForDismissal(ui::ViewControllerAnimatedTransitioning *animator) override;
    double transitionDuration(ui::TransitionContext *context) override;
    void animateTransition(const std::shared_ptr<ui::TransitionContext> &context) override;

    // For subclasses.
    virtual void prepareForTransition(bool interactive);
    virtual void performTransition(bool interactive) = 0;
    // Whether this transition animates the closing too; without it the kit's own animation closes.
    virtual bool performsDismissingTransition() const { return false; }
    virtual void performDismissingTransition(bool interactive);
    // A subclass calls this exactly once when its animation has ended, finished or not.
    void finishAnimation(const std::function<void(bool finished)> &completion = {});

    // A drag-driven dismissal of the owning controller.
    void beginInteractiveDismissalTransition(const std::function<void()> &completion = {});
    void updateInteractiveTransitionToProgress(double progress);
    virtual void cancelInteractiveTransition();
    void finishInteractiveTransition();

    void prepareTransitionParameters();

    bool dismissing() const { return m_dismissing; }
    double duration() const { return m_duration; }
    ui::TransitionContext *transitionContext() const { return m_transitionContext.get(); }
    ui::View *transitionContainerView() const { return m_transitionContainerView; }
    ui::ViewController *presentingViewController() const { return m_presentingViewController; }
    ui::ViewController *presentedViewController() const { return m_presentedViewController; }
    ui::PercentDrivenInteractiveTransition *interactionController() const { return m_interactionController.get(); }
    ui::ViewController *owningController() const { return m_owningController; }
    void setOwningController(ui::ViewController *controller) { m_owningController = controller; }

protected:
    // The two views of the running transition.
    ui::View *presentingView() const;
    ui::View *presentedView() const;

private:
    bool m_dismissing = false;
    const double m_duration;
    std::shared_ptr<ui::TransitionContext> m_transitionContext;
    QPointer<ui::View> m_transitionContainerView;
    QPointer<ui::ViewController> m_presentingViewController;
    QPointer<ui::ViewController> m_presentedViewController;
    std::unique_ptr<ui::PercentDrivenInteractiveTransition> m_interactionController;
    QPointer<ui::ViewController> m_owningController;
};

// Every view controller can hold one transition; the controller holds it, the transition points back
// without holding.
WMTModalTransition *wmt_modalTransition(const ui::ViewController *controller);
void wmt_setModalTransition(ui::ViewController *controller, std::shared_ptr<WMTModalTransition> transition);

// The new screen slides up by a full height while the screen underneath shrinks to 80 %; closing
// does the reverse.
class KVRSlideUpShrinkTransition : public WMTModalTransition
{
    Q_OBJECT

public:
    using WMTModalTransition::WMTModalTransition;

    static ui::Transform3D initialTransformation();
    void performTransition(bool interactive) override;
    bool performsDismissingTransition() const override { return true; }
    void performDismissingTransition(bool interactive) override;
    void cancelInteractiveTransition() override;
};
