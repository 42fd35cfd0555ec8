#pragma once

#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

#include <QKeyEvent>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

namespace ui {

class BarButtonItem;

// The application's top-level window: hosts the root controller's view, and above it the views of the
// controllers presented modally.
class Window : public View {
    Q_OBJECT
public:
    explicit Window(QWidget *parent = nullptr);
    ~Window() override;

    ViewController *rootViewController() const { return m_root; }
    // Takes ownership of the controller; a previous root is freed.
    void setRootViewController(ViewController *root);

    // Shows the window; the root controller (and what it shows) appears.
    void makeKeyAndVisible();

    // Runs `work` once the window has shown its first frame, at the turn of the event loop after that
    // paint (at the next turn when it is past): work the first frame need not wait for. A window that
    // has not painted a second after the first such request (minimised, hidden) runs it then.
    void afterFirstFrame(std::function<void()> work);
    bool hasShownFirstFrame() const { return m_firstFrameShown; }
    // Runs `work` while `context` lives, once any window has shown its first frame, at the turn after
    // that (at the next turn when one has): work done ahead for later, such as styling a view's parts,
    // that the application's first frame should not wait for.
    static void afterAnyFirstFrame(QObject *context, std::function<void()> work);

    // Keeps the window's size, position and maximised state in the user defaults under this key: the
    // frame stored there is taken now (or, the first time, a desktop-sized frame centred on the primary
    // screen), and the window's frame is stored there again when it closes.
    void setFrameAutosaveName(const QString &key);
    QString frameAutosaveName() const { return m_autosaveName; }
    // The frame a window first opens with on a screen whose free area is this: two thirds of it, at
    // least the phone's 420 x 760, never more than fits with a title bar, centred.
    static QRect defaultFrame(const QRect &available);
    // Where a stored frame (position of the window's outer frame, size of its contents) may be shown:
    // itself, at least `minimum` large and cut to the screen, when its title bar lies on a screen that
    // still exists; otherwise the default frame on the primary screen.
    static QRect placeStoredFrame(const QRect &stored, const QSize &minimum = QSize());
    // The stored dictionary: "x", "y", "width", "height" (the frame a normal window has) and "maximized".
    QVariantMap frameDescription() const;
    void saveFrameUsingName(const QString &key) const;

    // The window's title follows the screen in front: the title its navigation bar shows (as the
    // controller words it for a window) and the application's name. Screens call this when their
    // title or the screen in front changes; the title is brought up to date on the next turn.
    void setNeedsTitleUpdate();
    void updateTitle();
    bool isKeyWindow() const { return m_key; }

    // The window a widget is in, when it is a kit window.
    static Window *windowOf(const QWidget *widget);
    // The window made key last (the main window).
    static Window *keyWindow();

    // Window levels order overlay windows on a phone; here all windows are ordinary top-level windows.
    void setWindowLevel(double) {}

    // The desktop's stand-in for the phone's status-bar network light: a small spinner in the window's
    // top right-hand corner, above every screen, while requests run.
    void setNetworkActivityIndicatorVisible(bool visible);
    bool isNetworkActivityIndicatorVisible() const;
    ActivityIndicatorView *networkActivityIndicator() const { return m_activity; }
    static constexpr qreal NetworkActivityIndicatorSize = 12;

    void layoutSubviews() override;

    // Goes back one screen in the navigation stack the user sees (the innermost one of the frontmost
    // screen), as its back button would; false when that stack has nothing to go back to, is moving or
    // shows no back button. Esc, Alt+Left, the Back key and the mouse's back button do this.
    bool goBack();
    // The stack goBack would go back in; null when there is nothing to go back to.
    NavigationController *stackToGoBackIn() const;

    // Whether a screen of this window is still sliding or fading in or out (a push, a pop, a presentation,
    // a dismissal). Keys the window system delivers meanwhile wait and are done, in order, once it ends.
    bool isInTransition() const;
    // A transition of a screen in the window of `widget` ended: the keys waiting for it go on.
    static void transitionEnded(QWidget *widget);

    // The frontmost screen's parts the window's own keys work on: the controller on top of the
    // innermost navigation stack shown in front (or the frontmost leaf controller without one).
    ViewController *frontmostViewController() const;
    // Esc with nothing to go back to: the frontmost presented screen's cancel item, else its done item
    // (enabled ones only); null when the screen in front is not presented or has neither.
    BarButtonItem *escapeItem() const;
    // F5, Ctrl+R: refreshes the frontmost screen as its pull-down does, or starts its load under way
    // anew (ViewController::refreshByKey); false when it has nothing to refresh.
    bool refreshFrontmost();
    // Ctrl+F: puts the cursor in the frontmost screen's search field; false when it has none.
    bool focusFrontmostSearchField();

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Tab and Shift+Tab, from any widget of the window (a web page passes them on at its ends): they walk
    // the screen in front only, wrapping inside it (see tab_order.h).
    bool focusNextPrevChild(bool next) override;

private:
    // The screen presented over the others that `controller` is shown in (its outermost container).
    static ViewController *presentedScreenOf(ViewController *controller);
    // Escape or a close with unsent writing on screen: an alert over `screen` offers Keep Writing (Escape,
    // Enter) and Discard, which runs `discard`.
    void askBeforeDiscardingWriting(ViewController *screen, std::function<void()> discard);
    // Delivers the keys held during a transition, in order, while no new one starts.
    void deliverHeldKeys();
    void placeNetworkActivityIndicator();
    void noteNormalFrame();
    void runFirstFrameWork();

    QPointer<ViewController> m_root;
    QPointer<ActivityIndicatorView> m_activity;
    bool m_key = false;
    QString m_autosaveName;
    bool m_restoreMaximized = false;
    QRect m_normalFrame;
    bool m_titleUpdateQueued = false;
    bool m_quitAfterClose = false;     // the close under way is Ctrl+Q's
    bool m_discardingWriting = false;  // the reader chose Discard: the close goes ahead
    bool m_firstFramePainted = false;
    bool m_firstFrameShown = false;
    std::vector<std::function<void()>> m_firstFrameWork;
    std::vector<std::unique_ptr<QKeyEvent>> m_heldKeys;
    bool m_deliveringHeldKeys = false;
    bool m_heldKeysQueued = false;
};

} // namespace ui
