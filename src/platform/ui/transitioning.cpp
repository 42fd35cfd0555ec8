/*
 * Answers the transition context's frame queries, runs its completion once, and drives an
 * animator's animations by hand for an interactive transition until it is finished or cancelled.
 */
#include "platform/ui/transitioning.h"

#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace ui {

QRectF TransitionContext::initialFrameForViewController(ViewController *vc) const
{
    if (!vc)
        return {};
    // The presented screen starts nowhere when it comes in; everything else starts where it stands.
    if (m_presenting && vc == m_to)
        return {};
    // On dismissal the leaving controller starts at the presented frame and ends empty; any other
    // controller stays at its current frame in both queries, or empty if its view is not loaded.
    if (!m_presenting && vc == m_from)
        return m_presentedFrame;
    return vc->isViewLoaded() ? vc->view()->frame() : QRectF();
}

QRectF TransitionContext::finalFrameForViewController(ViewController *vc) const
{
    if (!vc)
        return {};
    if (m_presenting && vc == m_to)
        return m_presentedFrame;
    if (!m_presenting && vc == m_from)
        return {};
    return vc->isViewLoaded() ? vc->view()->frame() : QRectF();
}

void TransitionContext::completeTransition(bool didComplete)
{
    // m_completed is set before the callback runs, so a nested call from inside it returns here;
    // moving the callback out also releases what it captured.
    if (m_completed)
        return;
    m_completed = true;
    auto done = std::move(m_onComplete);
    m_onComplete = nullptr;
    if (done)
        done(didComplete);
}

void PercentDrivenInteractiveTransition::startInteractiveTransition(const std::shared_ptr<TransitionContext> &context,
                                                                    ViewControllerAnimatedTransitioning *animator)
{
    m_context = context;
    m_ended = false;
    context->m_interactive = true;
    // The animations started inside capture follow m_animations instead of running on their own,
    // and are pinned at progress 0 until the first update.
    m_animations.capture([&] { animator->animateTransition(context); });
    m_animations.setProgress(0);
}

void PercentDrivenInteractiveTransition::updateInteractiveTransition(double percent)
{
    // Ignored before a start and after finishing or cancelling, so a late drag update cannot move
    // a transition already playing out.
    if (!m_context || m_ended)
        return;
    m_animations.setProgress(percent);
}

void PercentDrivenInteractiveTransition::finishInteractiveTransition()
{
    if (!m_context || m_ended)
        return;
    m_ended = true;
    auto keep = m_context;  // the context outlives the animations' completions
    m_animations.playTo(1.0, m_completionSpeed);
}

void PercentDrivenInteractiveTransition::cancelInteractiveTransition()
{
    if (!m_context || m_ended)
        return;
    m_ended = true;
    // The flag is set before playback, so transitionWasCancelled already answers true when the
    // animations complete.
    m_context->m_cancelled = true;
    m_animations.playTo(0.0, m_completionSpeed);
}

} // namespace ui
