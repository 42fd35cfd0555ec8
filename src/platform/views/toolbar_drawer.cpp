#include "platform/views/toolbar_drawer.h"

#include "platform/ui/animation.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/scroll_view.h"

namespace views {

ToolbarDrawer::ToolbarDrawer(ui::ScrollView *scrollView, QWidget *parent)
    : ui::Toolbar(parent)
    , m_scrollView(scrollView)
{
    setHidden(true);
}

void ToolbarDrawer::showFromNavigationBar(ui::NavigationBar *bar, bool animated)
{
    if (!bar)
        return;
    m_bar = bar;
    auto *host = qobject_cast<ui::View *>(bar->parentWidget());
    if (!host)
        return;
    if (parentWidget() != host)
        host->addSubview(this);
    const QRectF barFrame = bar->frame();
    const qreal h = Toolbar::Height;
    const QRectF out(barFrame.left(), barFrame.bottom(), barFrame.width(), h);
    const QRectF in(out.translated(0, -h));
    ++m_generation;
    m_out = true;
    setHidden(false);
    setAlpha(1);
    raise();
    bar->raise(); // the drawer slides out from behind the bar
    setFrame(in);
    setInset(h);
    if (animated)
        ui::animate(SlideSeconds, [this, out] { setFrame(out); });
    else
        setFrame(out);
}

void ToolbarDrawer::hideDrawer(bool animated)
{
    if (!m_out)
        return;
    m_out = false;
    setInset(0);
    const int generation = ++m_generation;
    const QRectF in = frame().translated(0, -Toolbar::Height);
    auto done = [self = QPointer<ToolbarDrawer>(this), generation](bool) {
        if (self && generation == self->m_generation)
            self->setHidden(true);
    };
    if (animated)
        ui::animate(SlideSeconds, [this, in] { setFrame(in); }, done);
    else {
        setFrame(in);
        done(true);
    }
}

void ToolbarDrawer::layoutSubviews()
{
    // Follow the bar's width while out (the window may be resized).
    if (m_out && m_bar && parentWidget() == m_bar->parentWidget()) {
        const QRectF barFrame = m_bar->frame();
        const QRectF want(barFrame.left(), barFrame.bottom(), barFrame.width(), Toolbar::Height);
        if (frame() != want && !frame().isEmpty() && qAbs(frame().top() - want.top()) < 0.5)
            setFrame(want);
    }
    ui::Toolbar::layoutSubviews();
}

void ToolbarDrawer::setInset(qreal extra)
{
    if (!m_scrollView || extra == m_insetAdded)
        return;
    ui::EdgeInsets inset = m_scrollView->contentInset();
    inset.top += extra - m_insetAdded;
    m_insetAdded = extra;
    m_scrollView->setContentInset(inset);
}

} // namespace views
