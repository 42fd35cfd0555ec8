#include "platform/ui/window.h"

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
