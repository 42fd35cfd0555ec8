#include "platform/ui/window.h"

#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/appearance.h"
#include "platform/ui/view_controller.h"

#include <QCloseEvent>

namespace ui {

namespace {
QPointer<Window> g_keyWindow;
}

Window::Window(QWidget *parent)
    : View(parent)
{
    setBackgroundColor(Appearance::shared().color(appearance::BackgroundColor));
    resize(480, 800);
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
