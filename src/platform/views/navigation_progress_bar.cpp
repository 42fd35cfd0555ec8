#include "platform/views/navigation_progress_bar.h"

#include "platform/ui/animation.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"

#include <QPainter>
#include <QTimerEvent>

namespace views {

namespace {
constexpr int kSweepIntervalMs = 16;
constexpr double kSweepStep = 0.012; // of the bar's width per tick
constexpr double kSegment = 0.3;     // the indeterminate segment's share of the width
} // namespace

NavigationProgressBar *NavigationProgressBar::forNavigationController(ui::NavigationController *controller)
{
    if (!controller)
        return nullptr;
    ui::NavigationBar *bar = controller->navigationBar();
    if (auto *existing = bar->findChild<NavigationProgressBar *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto *progress = new NavigationProgressBar();
    bar->addSubview(progress);
    const QRectF bounds = bar->bounds();
    progress->setFrame(QRectF(0, bounds.height() - Height, bounds.width(), Height));
    progress->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    progress->setHidden(true);
    return progress;
}

NavigationProgressBar::NavigationProgressBar(QWidget *parent)
    : ui::View(parent)
{
    setUserInteractionEnabled(false);
}

void NavigationProgressBar::setProgress(double progress, bool animated)
{
    Q_UNUSED(animated) // the bar is too thin for a tween to be seen; it jumps
    m_progress = qBound(0.0, progress, 1.0);
    update();
}

void NavigationProgressBar::setIndeterminate(bool indeterminate)
{
    if (m_indeterminate == indeterminate)
        return;
    m_indeterminate = indeterminate;
    m_phase = 0;
    updateSweep();
    update();
}

void NavigationProgressBar::showProgress()
{
    m_showing = true;
    setAlpha(1);
    setHidden(false);
    raise();
    updateSweep();
}

void NavigationProgressBar::finishProgress()
{
    // Gone as soon as what it stood for is done: a fade would keep the screen moving for a quarter of a
    // second after it is ready to read.
    cancelProgress();
}

void NavigationProgressBar::cancelProgress()
{
    m_showing = false;
    m_progress = 0;
    m_indeterminate = false;
    updateSweep();
    setHidden(true);
}

void NavigationProgressBar::setPrimaryColor(const QColor &colour)
{
    m_colour = colour;
    update();
}

void NavigationProgressBar::updateSweep()
{
    // The sweep only ticks while it can be seen, and never with animations off (tests).
    const bool run = m_showing && m_indeterminate && ui::areAnimationsEnabled();
    if (run && !m_sweep.isActive())
        m_sweep.start(kSweepIntervalMs, this);
    else if (!run)
        m_sweep.stop();
}

void NavigationProgressBar::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_sweep.timerId())
        return ui::View::timerEvent(event);
    m_phase += kSweepStep;
    if (m_phase > 1 + kSegment)
        m_phase = 0;
    update();
}

void NavigationProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor colour = m_colour.isValid() ? m_colour : tintColor();
    const qreal w = width(), h = height();
    if (m_indeterminate) {
        const qreal left = (m_phase - kSegment) * w;
        painter.fillRect(QRectF(left, 0, kSegment * w, h), colour);
    } else {
        painter.fillRect(QRectF(0, 0, m_progress * w, h), colour);
    }
}

} // namespace views
