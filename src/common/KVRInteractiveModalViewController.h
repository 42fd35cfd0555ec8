#pragma once

#include "platform/ui/view_controller.h"

#include <QPointer>

namespace ui {
class GestureRecognizer;
class PanGestureRecognizer;
}

// Base of the full-screen screens that slide up over the screen that opens them. `setModalAnimation`
// attaches the slide-up-and-shrink transition to the controller that is really presented (the
// screen's navigation controller when it has one); a subclass that wants the screen dragged down to
// close installs the drag (`installDismissDrag`).
class KVRInteractiveModalViewController : public ui::ViewController
{
    Q_OBJECT

public:
    // A drag beyond this share of the view's height, not moving up, closes the screen.
    static constexpr float DismissThreshold = 0.1f;

    explicit KVRInteractiveModalViewController(QObject *parent = nullptr);
    ~KVRInteractiveModalViewController() override;

    // The controller that gets presented and holds the transition.
    ui::ViewController *workingController();
    void setWorkingController(ui::ViewController *controller) { m_workingController = controller; }
    void setupWorkingViewController();

    // Call after the screen has been put into its navigation controller (when it gets one) and before
    // presenting the working controller, animated.
    void setModalAnimation();

    // The view that takes the drag: the one set, or the screen's own view.
    QWidget *imvc_PanningView();
    void setImvc_PanningView(QWidget *view) { m_panningView = view; }

    // Adds a pan recogniser on imvc_PanningView that drives pannedDownWithGestureRecogniser.
    ui::PanGestureRecognizer *installDismissDrag();
    void pannedDownWithGestureRecogniser(ui::GestureRecognizer *recogniser);

    void imvc_beginTransition();
    void imvc_updateTransitionWithPercentage(double percentage);
    void imvc_finishTransition();
    void imvc_cancelTransition();

protected:
    // A drag to close has begun; it ended by closing the screen; it was given up and the screen stays.
    virtual void dismissBeginMethods() {}
    virtual void dismissCompletionMethods() {}
    virtual void dismissCancelMethods() {}

private:
    class WMTModalTransition *attachedTransition();

    QPointer<ui::ViewController> m_workingController;
    QPointer<QWidget> m_panningView;
    // The drag under way was turned down at its start (it moved up); its end is not ours to handle.
    bool m_dragRefused = false;
};
