/*
 * Drives a drag-down dismissal of a full-screen modal screen. setModalAnimation picks the working
 * controller (the navigation controller if there is one, else this screen) and attaches a
 * slide-up-shrink transition to it. installDismissDrag puts a pan recogniser on the panning view.
 * Each pan event is turned into a progress fraction and routed to the transition's begin, update,
 * finish or cancel step, with the subclass hooks called alongside. m_dragRefused, set when a drag
 * starts moving up, makes the rest of that gesture do nothing.
 */
#include "common/KVRInteractiveModalViewController.h"

#include "common/WMTModalTransition.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/navigation_controller.h"

#include <cmath>

KVRInteractiveModalViewController::KVRInteractiveModalViewController(QObject *parent)
    : ui::ViewController(parent)
{
}

KVRInteractiveModalViewController::~KVRInteractiveModalViewController() = default;

void KVRInteractiveModalViewController::setupWorkingViewController()
{
    if (ui::NavigationController *nav = navigationController())
        m_workingController = nav;
    else
        m_workingController = this;
}

ui::ViewController *KVRInteractiveModalViewController::workingController()
{
    // Picked lazily on first use and then kept. If the picked controller is destroyed, the
    // QPointer turns null and the next call picks again.
    if (!m_workingController)
        setupWorkingViewController();
    return m_workingController;
}

void KVRInteractiveModalViewController::setModalAnimation()
{
    // Always picks again, so a call made after the screen has been put into its navigation
    // controller attaches the transition there and not to this screen.
    setupWorkingViewController();
    wmt_setModalTransition(m_workingController, std::make_shared<KVRSlideUpShrinkTransition>(0.25));
    m_workingController->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
}

QWidget *KVRInteractiveModalViewController::imvc_PanningView()
{
    if (m_panningView)
        return m_panningView;
    return view();
}

ui::PanGestureRecognizer *KVRInteractiveModalViewController::installDismissDrag()
{
    auto *pan = new ui::PanGestureRecognizer([this](ui::GestureRecognizer *g) { pannedDownWithGestureRecogniser(g); });
    QWidget *target = imvc_PanningView();
    // A kit view takes the recogniser directly. Any other widget becomes the recogniser's parent,
    // so the recogniser goes with the widget, and it is attached by hand.
    if (auto *v = qobject_cast<ui::View *>(target)) {
        v->addGestureRecognizer(pan);
    } else {
        pan->setParent(target);
        pan->attachTo(target);
    }
    return pan;
}

WMTModalTransition *KVRInteractiveModalViewController::attachedTransition()
{
    return wmt_modalTransition(workingController());
}

void KVRInteractiveModalViewController::pannedDownWithGestureRecogniser(ui::GestureRecognizer *recogniser)
{
    auto *g = qobject_cast<ui::PanGestureRecognizer *>(recogniser);
    if (!g)
        return;
    const QWidget *v = g->view();
    const double velocity = g->velocityInView(v).y();
    const double translation = g->translationInView(v).y();
    // Without a view the height is zero, and so is the progress.
    const double height = v ? v->height() : 0;
    // Drags past the view's height still mean "all the way".
    const double progress = translation >= 0 && height > 0 ? std::min(1.0, std::abs(translation) / height) : 0.0;

    // The hooks belong to a drag that moves the screen: without a transition nothing moves.
    const bool attached = attachedTransition() != nullptr;
    switch (g->state()) {
    case ui::GestureRecognizerState::Began:
        if (velocity < 0) {
            // Moving up: end this gesture at once; its cancellation is not a drag given up.
            m_dragRefused = true;
            g->setEnabled(false);
            g->setEnabled(true);
            return;
        }
        m_dragRefused = false;
        // Without a transition the flag is already cleared, so the later states run, but every
        // imvc_ step then finds no transition and does nothing.
        if (!attached)
            return;
        imvc_beginTransition();
        dismissBeginMethods();
        break;
    case ui::GestureRecognizerState::Changed:
        if (!m_dragRefused)
            imvc_updateTransitionWithPercentage(progress);
        break;
    case ui::GestureRecognizerState::Ended:
    case ui::GestureRecognizerState::Cancelled:
        // std::exchange clears the flag whichever way the gesture ends, so the next drag starts
        // afresh.
        if (std::exchange(m_dragRefused, false) || !attached)
            return;
        // Closing needs a real end (not a cancel), no upward fling and progress of at least 0.1.
        // Example: 60 of 800 points (0.075) springs back; 100 of 800 (0.125) closes.
        if (g->state() == ui::GestureRecognizerState::Ended && velocity >= 0 && progress >= double(DismissThreshold)) {
            imvc_finishTransition();
            dismissCompletionMethods();
        } else {
            imvc_cancelTransition();
            dismissCancelMethods();
        }
        break;
    default:
        break;
    }
}

void KVRInteractiveModalViewController::imvc_beginTransition()
{
    // Each imvc_ step does nothing when the working controller has no transition attached.
    if (WMTModalTransition *t = attachedTransition())
        t->beginInteractiveDismissalTransition();
}

void KVRInteractiveModalViewController::imvc_updateTransitionWithPercentage(double percentage)
{
    if (WMTModalTransition *t = attachedTransition())
        t->updateInteractiveTransitionToProgress(percentage);
}

void KVRInteractiveModalViewController::imvc_finishTransition()
{
    if (WMTModalTransition *t = attachedTransition())
        t->finishInteractiveTransition();
}

void KVRInteractiveModalViewController::imvc_cancelTransition()
{
    if (WMTModalTransition *t = attachedTransition())
        t->cancelInteractiveTransition();
}
