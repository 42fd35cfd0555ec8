/*
 * Gives view controllers a custom modal transition and runs it. wmt_setModalTransition keeps a
 * shared transition in a hidden child object of the controller, makes it the controller's
 * transitioning delegate and records the controller as owner. On presentation or dismissal of that
 * controller, the delegate methods record the two controllers and the direction and return the
 * transition itself as animator; animateTransition places the views and calls the subclass's
 * perform method, which must end with finishAnimation to complete the context and clear the
 * per-transition state. A drag dismissal adds a percent-driven controller that the kit fetches
 * through interactionControllerForDismissal.
 */
#include "common/WMTModalTransition.h"

#include "platform/foundation/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

#include <QtGlobal>

namespace {

// Keeps a controller's transition alive as long as the controller.
class TransitionHolder : public QObject
{
public:
    explicit TransitionHolder(QObject *parent)
        : QObject(parent)
    {
        // The fixed object name is how holderOf finds this holder again among the controller's
        // children.
        setObjectName(QStringLiteral("wmt_modalTransition"));
    }
    std::shared_ptr<WMTModalTransition> transition;
};

TransitionHolder *holderOf(const ui::ViewController *controller)
{
    // Only direct children are searched; a null controller, or one that never had a transition
    // set, gives nullptr.
    return controller ? controller->findChild<TransitionHolder *>(QStringLiteral("wmt_modalTransition"),
                                                                  Qt::FindDirectChildrenOnly)
                      : nullptr;
}

} // namespace

WMTModalTransition *wmt_modalTransition(const ui::ViewController *controller)
{
    auto *holder = holderOf(controller);
    return holder ? holder->transition.get() : nullptr;
}

// A null transition clears the delegate and drops the old transition but keeps the holder; the
// full-screen style is set in either case.
void wmt_setModalTransition(ui::ViewController *controller, std::shared_ptr<WMTModalTransition> transition)
{
    if (!controller)
        return;
    auto *holder = holderOf(controller);
    if (holder && holder->transition)
        holder->transition->setOwningController(nullptr);
    controller->setTransitioningDelegate(transition.get());
    controller->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    if (transition)
        transition->setOwningController(controller);
    if (!holder)
        holder = new TransitionHolder(controller);
    // The former transition goes now unless someone else still holds it.
    holder->transition = std::move(transition);
}

WMTModalTransition::WMTModalTransition(double duration)
    : m_duration(duration)
{
}

WMTModalTransition::~WMTModalTransition() = default;

ui::ViewControllerAnimatedTransitioning *WMTModalTransition::animationControllerForPresentedControllerPresentingControllerSourceController(
    ui::ViewController *presented, ui::ViewController *presenting, ui::ViewController *)
{
    // Only the owning controller gets an animator; any other presented controller gets nullptr.
    if (!presented || presented != m_owningController)
        return nullptr;
    m_presentedViewController = presented;
    m_presentingViewController = presenting;
    m_dismissing = false;
    return this;
}

ui::ViewControllerAnimatedTransitioning *WMTModalTransition::animationControllerForDismissedController(ui::ViewController *dismissed)
{
    // Dismissal is animated here only when the subclass opts in through
    // performsDismissingTransition, which is false in this base.
    if (!dismissed || dismissed != m_owningController || !performsDismissingTransition())
        return nullptr;
    m_presentedViewController = dismissed;
    // This call carries only the dismissed controller, so the presenting one is read from it.
    m_presentingViewController = dismissed->presentingViewController();
    m_dismissing = true;
    return this;
}

ui::PercentDrivenInteractiveTransition *WMTModalTransition::interactionControllerForDismissal(ui::ViewControllerAnimatedTransitioning *)
{
    // Non-null only between beginInteractiveDismissalTransition and its finish or cancel, so a
    // dismissal outside a drag runs non-interactively.
    return m_interactionController.get();
}

double WMTModalTransition::transitionDuration(ui::TransitionContext *)
{
    return m_duration;
}

void WMTModalTransition::animateTransition(const std::shared_ptr<ui::TransitionContext> &context)
{
    // The context is kept until finishAnimation calls completeTransition; the views are placed
    // before prepareForTransition so a subclass finds them in the container.
    m_transitionContext = context;
    m_transitionContainerView = context->containerView();
    prepareTransitionParameters();
    prepareForTransition(context->isInteractive());
    if (m_dismissing)
        performDismissingTransition(context->isInteractive());
    else
        performTransition(context->isInteractive());
}

void WMTModalTransition::prepareForTransition(bool) {}

void WMTModalTransition::performDismissingTransition(bool) {}

void WMTModalTransition::prepareTransitionParameters()
{
    // Does nothing unless animateTransition has stored both a context and a container.
    ui::TransitionContext *context = m_transitionContext.get();
    ui::View *container = m_transitionContainerView;
    if (!context || !container)
        return;
    // The presented screen lies in the container on top; the screen underneath stays where the window
    // shows it, beneath the container, so only its frame is set here.
    if (!m_dismissing) {
        if (ui::View *v = presentedView())
            container->addSubview(v);
        if (ui::View *v = presentingView())
            v->setFrame(context->initialFrameForViewController(m_presentingViewController));
    } else if (ui::View *v = presentingView()) {
        v->setFrame(context->finalFrameForViewController(m_presentingViewController));
    }
}

void WMTModalTransition::finishAnimation(const std::function<void(bool)> &completion)
{
    // Taking the context out means a second call finds none, so completeTransition runs at most
    // once per transition.
    auto context = std::move(m_transitionContext);
    m_transitionContext.reset();
    // The finished flag is the inverse of the context's cancelled flag; with no context it counts
    // as finished.
    const bool cancelled = context && context->transitionWasCancelled();
    if (completion)
        completion(!cancelled);
    m_presentingViewController = nullptr;
    m_presentedViewController = nullptr;
    // Nothing of the finished transition is kept, the container least of all.
    m_transitionContainerView = nullptr;
    if (context)
        context->completeTransition(!cancelled);
}

void WMTModalTransition::beginInteractiveDismissalTransition(const std::function<void()> &completion)
{
    // Ignored without an owner or while a drag dismissal is already running; the interaction
    // controller is made before dismissViewController so the kit finds it when it asks for one.
    if (!m_owningController || m_interactionController)
        return;
    m_interactionController = std::make_unique<ui::PercentDrivenInteractiveTransition>();
    m_owningController->dismissViewController(true, completion);
}

void WMTModalTransition::updateInteractiveTransitionToProgress(double progress)
{
    if (m_interactionController)
        m_interactionController->updateInteractiveTransition(progress);
}

void WMTModalTransition::finishInteractiveTransition()
{
    // Moving the controller out releases it after finishing, so the next drag can begin and later
    // dismissals are no longer interactive.
    auto interaction = std::move(m_interactionController);
    if (interaction)
        interaction->finishInteractiveTransition();
}

void WMTModalTransition::cancelInteractiveTransition()
{
    // With no drag running there is nothing to cancel.
    auto interaction = std::move(m_interactionController);
    if (!interaction)
        return;
    interaction->setCompletionSpeed(double(0.999f));
    interaction->cancelInteractiveTransition();
}

ui::View *WMTModalTransition::presentingView() const
{
    return m_presentingViewController ? m_presentingViewController->view() : nullptr;
}

ui::View *WMTModalTransition::presentedView() const
{
    return m_presentedViewController ? m_presentedViewController->view() : nullptr;
}

// ---- slide up and shrink ----

ui::Transform3D KVRSlideUpShrinkTransition::initialTransformation()
{
    return ui::Transform3D::makeTranslation(0, 0, -1).scaled(1, 1, 1);
}

void KVRSlideUpShrinkTransition::performTransition(bool)
{
    // Starting state: the screen underneath at initialTransformation, the new one pushed down by
    // the presenting view's height, e.g. 800 below for an 800-high view; the animation brings the
    // new one to zero offset and scales the old one to 0.8.
    QPointer<ui::View> presenting = presentingView();
    QPointer<ui::View> presented = presentedView();
    const qreal h = presenting ? presenting->bounds().height() : 0;
    if (presenting)
        presenting->setLayerTransform(initialTransformation());
    if (presented)
        presented->setLayerTransform(ui::Transform3D::makeTranslation(0, h, 2));
    // The completion checks each guarded pointer because the views or the transition may be gone
    // when the animation ends.
    QPointer<KVRSlideUpShrinkTransition> self(this);
    ui::animate(
        duration(),
        [presenting, presented] {
            if (presenting)
                presenting->setLayerTransform(ui::Transform3D::makeTranslation(0, 0, -1).scaled(0.8, 0.8, 0.8));
            if (presented)
                presented->setLayerTransform(ui::Transform3D::makeTranslation(0, 0, 0));
        },
        [self, presenting](bool) {
            // Once presented, the screen underneath goes back to unit scale; the dismissal itself
            // sets it to 0.8 again before animating.
            if (presenting)
                presenting->setLayerTransform(ui::Transform3D::makeScale(1, 1, 1));
            if (self)
                self->finishAnimation();
        });
}

void KVRSlideUpShrinkTransition::performDismissingTransition(bool)
{
    QPointer<ui::View> presenting = presentingView();
    QPointer<ui::View> presented = presentedView();
    // The dismissal starts the screen underneath at the shrunken 0.8 state and grows it back to 1
    // while the presented screen slides down by the height.
    if (presenting)
        presenting->setLayerTransform(initialTransformation().scaled(0.8, 0.8, 0.8));
    QPointer<KVRSlideUpShrinkTransition> self(this);
    ui::animate(
        duration(),
        [presenting, presented] {
            // The height is read when the animation block runs, not when the dismissal is set up.
            const qreal h = presenting ? presenting->bounds().height() : 0;
            if (presenting)
                presenting->setLayerTransform(ui::Transform3D::makeScale(1, 1, 1));
            if (presented)
                presented->setLayerTransform(ui::Transform3D::makeTranslation(0, h, 2));
        },
        [self, presenting, presented](bool) {
            // The presented view gets initialTransformation whether the dismissal finished or was
            // cancelled.
            if (presented)
                presented->setLayerTransform(initialTransformation());
            // A drag given up leaves the screen underneath covered again: no need to keep it shrunk.
            if (presenting && self && self->transitionContext() && self->transitionContext()->transitionWasCancelled())
                presenting->setLayerTransform(ui::Transform3D::identity());
            if (self)
                self->finishAnimation();
        });
}

void KVRSlideUpShrinkTransition::cancelInteractiveTransition()
{
    // Cancels through the base, then logs the Qt major version plus the minor version divided by
    // 100, to six decimals.
    WMTModalTransition::cancelInteractiveTransition();
    foundation::log(QStringLiteral("Foundation: %1").arg(QT_VERSION_MAJOR + QT_VERSION_MINOR / 100.0, 0, 'f', 6));
}
