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
    if (m_bar != bar) {
        if (m_bar)
            m_bar->removeEventFilter(this);
        // The bar is resized with the window whether or not the drawer can be seen (a sheet over it, say),
        // and a bar resized while hidden hears of it when it shows again: the drawer follows either way.
        bar->installEventFilter(this);
    }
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
        ui::animate(SlideSeconds, [this, out] { setFrame(out); }, [self = QPointer<ToolbarDrawer>(this)](bool) {
            if (self)
                self->followBar(); // the bar may have changed width during the slide
        });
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
    followBar();
    ui::Toolbar::layoutSubviews();
}

bool ToolbarDrawer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_bar && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        followBar();
    return ui::Toolbar::eventFilter(watched, event);
}

void ToolbarDrawer::followBar()
{
    if (!m_out || !m_bar || parentWidget() != m_bar->parentWidget())
        return;
    const QRectF barFrame = m_bar->frame();
    const QRectF now = frame();
    if (now.left() == barFrame.left() && now.width() == barFrame.width())
        return;
    setFrame(QRectF(barFrame.left(), now.top(), barFrame.width(), Toolbar::Height));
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
