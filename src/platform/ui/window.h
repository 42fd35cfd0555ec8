#pragma once

#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace ui {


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

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeNetworkActivityIndicator();

    QPointer<ViewController> m_root;
    QPointer<ActivityIndicatorView> m_activity;
    bool m_key = false;
};

} // namespace ui
