#include "platform/ui/window.h"

#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/appearance.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ui {

namespace {
QPointer<Window> g_keyWindow;
}

Window::Window(QWidget *parent)
    : View(parent)
{
    setBackgroundColor(Appearance::shared().color(appearance::BackgroundColor));
    resize(480, 800);
    // The mouse's back button goes back wherever in the window it is pressed, whichever view takes clicks.
    qApp->installEventFilter(this);
}

bool Window::goBack()
{
    ViewController *front = m_root;
    while (front && front->presentedViewController())
        front = front->presentedViewController();
    NavigationController *stack = nullptr;
    for (ViewController *vc = front; vc;) {
        if (auto *nav = qobject_cast<NavigationController *>(vc))
            stack = nav;
        const std::vector<ViewController *> shown = vc->visibleChildViewControllers();
        vc = shown.empty() ? nullptr : shown.front();
    }
    if (!stack || stack->viewControllers().size() < 2 || stack->isTransitioning() || stack->isNavigationBarHidden())
        return false;
    if (stack->topViewController()->navigationItem()->hidesBackButton())
        return false;
    stack->popViewController(true);
    return true;
}

void Window::keyPressEvent(QKeyEvent *event)
{
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    const bool back = escape || event->key() == Qt::Key_Back
                      || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier);
    if (back) {
        // Esc in a text field first leaves the field; the next one goes back.
        QWidget *focus = QApplication::focusWidget();
        if (escape && focus && isAncestorOf(focus)
            && (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus)
                || qobject_cast<QPlainTextEdit *>(focus))) {
            focus->clearFocus();
            event->accept();
            return;
        }
        if (goBack()) {
            event->accept();
            return;
        }
    }
    View::keyPressEvent(event);
}

bool Window::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::BackButton) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && (widget == this || isAncestorOf(widget)) && goBack())
            return true;
    }
    return View::eventFilter(watched, event);
}

Window::~Window()
{
    if (m_root) {
        m_root->beginAppearanceTransition(false, false);
        m_root->endAppearanceTransition();
        delete m_root.data();
    }
}

void Window::setRootViewController(ViewController *root)
{
    if (root == m_root)
        return;
    ViewController *old = m_root;
    if (old) {
        if (m_key) {
            old->beginAppearanceTransition(false, false);
            old->endAppearanceTransition();
        }
        delete old;
    }
    m_root = root;
    if (!root)
        return;
    root->setParent(this);
    addSubview(root->view());
    root->view()->setFrame(bounds());
    if (m_key && isVisible()) {
        root->beginAppearanceTransition(true, false);
        root->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible()
{
    m_key = true;
    g_keyWindow = this;
    show();
    if (m_root) {
        m_root->view()->setFrame(bounds());
        m_root->beginAppearanceTransition(true, false);
        m_root->endAppearanceTransition();
    }
}

Window *Window::windowOf(const QWidget *widget)
{
    return widget ? qobject_cast<Window *>(widget->window()) : nullptr;
}

Window *Window::keyWindow()
{
    return g_keyWindow;
}

void Window::layoutSubviews()
{
    if (m_root && m_root->isViewLoaded())
        m_root->view()->setFrame(bounds());
    placeNetworkActivityIndicator();
}

void Window::setNetworkActivityIndicatorVisible(bool visible)
{
    if (visible && !m_activity) {
        m_activity = new ActivityIndicatorView(ActivityIndicatorStyle::Gray, this);
        m_activity->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_activity->setHidesWhenStopped(true);
    }
    if (!m_activity)
        return;
    if (visible) {
        // In the bars' tint, so it reads on the scheme's bar colour.
        const QColor tint = Appearance::shared().color(appearance::NavigationBarTintColor);
        if (tint.isValid())
            m_activity->setColor(tint);
        placeNetworkActivityIndicator();
        m_activity->startAnimating();
        m_activity->show();
        m_activity->raise();
    } else {
        m_activity->stopAnimating();
        m_activity->hide();
    }
}

bool Window::isNetworkActivityIndicatorVisible() const
{
    return m_activity && m_activity->isAnimating() && !m_activity->isHidden();
}

void Window::placeNetworkActivityIndicator()
{
    if (!m_activity)
        return;
    // Clear of the bar's buttons, which keep their distance from the edges.
    constexpr qreal margin = 3;
    const qreal size = NetworkActivityIndicatorSize;
    m_activity->setFrame(QRectF(bounds().width() - size - margin, margin, size, size));
    if (!m_activity->isHidden())
        m_activity->raise();
}

void Window::closeEvent(QCloseEvent *event)
{
    if (m_root) {
        m_root->beginAppearanceTransition(false, false);
        m_root->endAppearanceTransition();
    }
    event->accept();
}

} // namespace ui
