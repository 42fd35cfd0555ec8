/*
 * Shows a modal progress overlay that covers a parent widget, swallows mouse presses on it, and
 * draws a centred rounded box holding a spinner, a progress ring, a custom view or nothing, above
 * two wrapping labels. The overlay tracks the parent's resizes through an event filter.
 * layoutSubviews sizes the box from whichever indicator the mode picks and from the label texts,
 * and paintEvent draws only the box. show and hide share m_hideGeneration: each show or new hide
 * bumps it, so any delayed or animated hide started earlier sees a stale number and does nothing.
 */
#include "platform/views/progress_hud.h"

#include "platform/foundation/dispatch.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/animation.h"
#include "platform/ui/label.h"
#include "platform/views/circular_progress_view.h"

#include <QDateTime>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>

namespace views {

namespace {
// kMargin pads the box on each side and also keeps it at least two margins from the overlay's
// edges (see maxWidth in layoutSubviews).
constexpr qreal kMargin = 20;   // inside the box
constexpr qreal kPadding = 4;   // between its parts
// Both the spinner and the ring are placed as squares of this side, whatever size they would
// report themselves.
constexpr qreal kIndicatorSide = 37;
// Used for the fade in and out and for the zoom of the box on show.
constexpr double kAnimationSeconds = 0.3;
} // namespace

ProgressHUD::ProgressHUD(QWidget *view)
    : ui::View(view)
    , m_color(0, 0, 0, 204)
    , m_contentColor(Qt::white)
{
    m_label = new ui::Label(this);
    m_label->setTextAlignment(ui::TextAlignment::Center);
    m_label->setNumberOfLines(0);
    m_label->setSystemFontSize(16, true);
    m_detailsLabel = new ui::Label(this);
    m_detailsLabel->setTextAlignment(ui::TextAlignment::Center);
    m_detailsLabel->setNumberOfLines(0);
    m_detailsLabel->setSystemFontSize(12, true);
    m_spinner = new ui::ActivityIndicatorView(ui::ActivityIndicatorStyle::WhiteLarge, this);
    m_spinner->setHidesWhenStopped(false);
    m_ring = new CircularProgressView(this);
    // Pushes the default white to the labels, the spinner and the ring, which were just created
    // without it.
    setContentColor(m_contentColor);
    // The filter lets eventFilter follow the parent's resizes so the overlay keeps covering it.
    if (view)
        view->installEventFilter(this);
    // Starts hidden and fully transparent; show() raises the alpha to 1, at once or animated.
    coverSuperview();
    setAlpha(0);
    QWidget::hide();
    updateIndicators();
}

ProgressHUD::~ProgressHUD() = default;

ProgressHUD *ProgressHUD::showHUDAddedTo(QWidget *view, bool animated)
{
    // The new overlay is parented to `view` and owned by it through Qt; the caller gets a pointer,
    // not ownership.
    auto *hud = new ProgressHUD(view);
    hud->show(animated);
    return hud;
}

ProgressHUD *ProgressHUD::HUDForView(QWidget *view)
{
    if (!view)
        return nullptr;
    // Only direct children count, so an overlay inside a nested child of `view` is not found.
    const QList<ProgressHUD *> huds = view->findChildren<ProgressHUD *>(Qt::FindDirectChildrenOnly);
    // Searches from the last child backwards and prefers one that is showing; if none is, the last
    // child is returned even though it is hidden.
    for (auto it = huds.rbegin(); it != huds.rend(); ++it) {
        if ((*it)->isShowing())
            return *it;
    }
    return huds.isEmpty() ? nullptr : huds.last();
}

void ProgressHUD::setMode(Mode mode)
{
    m_mode = mode;
    updateIndicators();
}

QString ProgressHUD::labelText() const { return m_label->text(); }
QString ProgressHUD::detailsLabelText() const { return m_detailsLabel->text(); }

void ProgressHUD::setLabelText(const QString &text)
{
    m_label->setText(text);
    setNeedsLayout();
}

void ProgressHUD::setDetailsLabelText(const QString &text)
{
    m_detailsLabel->setText(text);
    setNeedsLayout();
}

void ProgressHUD::setCustomView(QWidget *view)
{
    if (m_customView == view)
        return;
    // Deletes the previous custom view even when the caller still holds it, so a view handed over
    // must not be used afterwards; QPointer makes this a no-op if it is already gone.
    delete m_customView.data();
    m_customView = view;
    if (view)
        view->setParent(this);
    updateIndicators();
}

double ProgressHUD::progress() const { return m_ring->progress(); }
void ProgressHUD::setProgress(double progress) { m_ring->setProgress(progress); }

void ProgressHUD::setColor(const QColor &c)
{
    m_color = c;
    update();
}

void ProgressHUD::setContentColor(const QColor &c)
{
    m_contentColor = c;
    m_label->setTextColor(c);
    m_detailsLabel->setTextColor(c);
    m_spinner->setColor(c);
    m_ring->setProgressTintColor(c);
    QColor track = c;
    // The ring's unfilled track is the content colour at a quarter opacity, e.g. white becomes
    // white at alpha 0.25.
    track.setAlphaF(0.25f);
    m_ring->setTrackTintColor(track);
}

void ProgressHUD::setMinSize(const QSizeF &size)
{
    m_minSize = size;
    setNeedsLayout();
}

void ProgressHUD::updateIndicators()
{
    m_spinner->setVisible(m_mode == Mode::Indeterminate);
    // The spinner only animates while the overlay is showing, so a mode change on a hidden overlay
    // does not start it.
    if (m_mode == Mode::Indeterminate && m_showing)
        m_spinner->startAnimating();
    else
        m_spinner->stopAnimating();
    m_ring->setVisible(m_mode == Mode::Determinate);
    // A custom view stays hidden in the other modes; it is only deleted when replaced.
    if (m_customView)
        m_customView->setVisible(m_mode == Mode::CustomView);
    setNeedsLayout();
}

void ProgressHUD::coverSuperview()
{
    if (QWidget *parent = parentWidget())
        setFrame(QRectF(QPointF(0, 0), QSizeF(parent->size())));
}

bool ProgressHUD::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        coverSuperview();
    return ui::View::eventFilter(watched, event);
}

void ProgressHUD::layoutSubviews()
{
    // Example: an overlay 320 wide gives maxWidth 320 - 80 = 240 for the indicator and each label;
    // below 80 it is 0.
    const qreal maxWidth = std::max<qreal>(0, width() - 4 * kMargin);
    QWidget *indicator = nullptr;
    QSizeF indicatorSize;
    switch (m_mode) {
    case Mode::Indeterminate: indicator = m_spinner; break;
    case Mode::Determinate: indicator = m_ring; break;
    case Mode::CustomView: indicator = m_customView; break;
    case Mode::Text: break;
    }
    if (indicator) {
        if (indicator == m_customView) {
            auto *kitView = qobject_cast<ui::View *>(indicator);
            // A ui::View custom view is asked to fit the square maxWidth; a plain widget gives its
            // size hint; if either is empty, its current size is used instead.
            indicatorSize = kitView ? kitView->sizeThatFits(QSizeF(maxWidth, maxWidth)) : QSizeF(indicator->sizeHint());
            if (indicatorSize.isEmpty())
                indicatorSize = QSizeF(indicator->size());
        } else {
            indicatorSize = QSizeF(kIndicatorSide, kIndicatorSide);
        }
    }
    const bool hasLabel = !m_label->text().isEmpty();
    const bool hasDetails = !m_detailsLabel->text().isEmpty();
    m_label->setVisible(hasLabel);
    m_detailsLabel->setVisible(hasDetails);
    // Labels wrap within maxWidth and are capped in height at 1e6; an empty text hides its label
    // and leaves it out of the stack.
    const QSizeF labelSize = hasLabel ? m_label->sizeThatFits(QSizeF(maxWidth, 0)).boundedTo(QSizeF(maxWidth, 1e6)) : QSizeF();
    const QSizeF detailsSize =
        hasDetails ? m_detailsLabel->sizeThatFits(QSizeF(maxWidth, 0)).boundedTo(QSizeF(maxWidth, 1e6)) : QSizeF();

    // Parts stack vertically with kPadding between them. Example: a 37x37 spinner and a 100x20
    // label give width 100 and height 37 + 4 + 20 = 61, so the box is 140x101 before minSize.
    qreal contentWidth = std::max({indicatorSize.width(), labelSize.width(), detailsSize.width()});
    qreal contentHeight = indicatorSize.height();
    if (hasLabel)
        contentHeight += (contentHeight > 0 ? kPadding : 0) + labelSize.height();
    if (hasDetails)
        contentHeight += (contentHeight > 0 ? kPadding : 0) + detailsSize.height();

    QSizeF box(contentWidth + 2 * kMargin, contentHeight + 2 * kMargin);
    // minSize can only enlarge the box; the content then stays centred in it.
    box = box.expandedTo(m_minSize);
    // The box is centred in the overlay; a box larger than the overlay gets a negative origin.
    const QPointF origin((width() - box.width()) / 2, (height() - box.height()) / 2);
    // A new message or picture after the overlay is shown changes the box: the old one must go too.
    if (m_boxFrame != QRectF(origin, box))
        update();
    m_boxFrame = QRectF(origin, box);

    // Content is centred vertically in the box. With the 101-high box above, the spinner starts 20
    // below the box top and the label at 20 + 37 + 4 = 61.
    qreal y = origin.y() + (box.height() - contentHeight) / 2;
    auto place = [&](QWidget *w, const QSizeF &size) {
        const QRectF frame(QPointF(origin.x() + (box.width() - size.width()) / 2, y), size);
        // ui::View children take a fractional frame; plain widgets get a rounded geometry.
        if (auto *kit = qobject_cast<ui::View *>(w))
            kit->setFrame(frame);
        else
            w->setGeometry(frame.toRect());
        y += size.height() + kPadding;
    };
    if (indicator)
        place(indicator, indicatorSize);
    if (hasLabel)
        place(m_label, labelSize);
    if (hasDetails)
        place(m_detailsLabel, detailsSize);
}

void ProgressHUD::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = m_boxFrame.center();
    // The zoom scales only the painted box around its centre; the indicator and labels stay at
    // their laid-out size and place.
    QRectF box(QPointF(0, 0), m_boxFrame.size() * m_boxScale);
    box.moveCenter(centre);
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    p.fillPath(path, m_color);
}

void ProgressHUD::mousePressEvent(QMouseEvent *event)
{
    // The overlay covers the view beneath it: touches on it go nowhere.
    event->accept();
}

void ProgressHUD::mouseReleaseEvent(QMouseEvent *event)
{
    // Accepting the release as well keeps it from reaching the parent, matching the press.
    event->accept();
}

void ProgressHUD::show(bool animated)
{
    // Bumping the number cancels both a hide waiting out minShowTime and a fade-out still running,
    // so a show during either is not undone.
    ++m_hideGeneration; // a pending delayed hide no longer applies
    m_showing = true;
    // The start of minShowTime and of the zoom animation.
    m_shownAtMs = QDateTime::currentMSecsSinceEpoch();
    coverSuperview();
    // Raised so it is above siblings added after it.
    raise();
    QWidget::show();
    updateIndicators();
    // Lays out before the first paint so the box does not appear at a stale frame.
    layoutIfNeeded();
    if (!animated) {
        setAlpha(1);
        m_boxScale = 1;
        return;
    }
    if (m_animationType == Animation::Zoom && ui::areAnimationsEnabled()) {
        // The box is painted from half size to full size over kAnimationSeconds; at 150 ms the
        // scale is 0.5 + 0.5 x 0.5 = 0.75.
        m_boxScale = 0.5;
        auto *timer = new QTimer(this);
        const qint64 start = m_shownAtMs;
        connect(timer, &QTimer::timeout, this, [this, timer, start] {
            // Elapsed time is measured from the show time, not from timer ticks, so late ticks
            // still reach full scale on time.
            const double t = std::min(1.0, (QDateTime::currentMSecsSinceEpoch() - start) / (kAnimationSeconds * 1000));
            m_boxScale = 0.5 + 0.5 * t;
            update();
            // The timer is parented to the overlay and removes itself once full scale is reached.
            if (t >= 1)
                timer->deleteLater();
        });
        timer->start(16);
    } else {
        m_boxScale = 1;
    }
    ui::animate(kAnimationSeconds, [this] { setAlpha(1); });
}

void ProgressHUD::hide(bool animated, std::function<void()> completion)
{
    // Does nothing while hidden, so neither completion nor the completion block runs.
    if (!m_showing)
        return;
    const int generation = ++m_hideGeneration;
    // Example: minShowTime 1.5 with the overlay shown 0.4 s ago leaves 1.1 s, so the hide is
    // dispatched 1.1 s later.
    const double remaining = m_minShowTime - (QDateTime::currentMSecsSinceEpoch() - m_shownAtMs) / 1000.0;
    if (remaining > 0) {
        QPointer<ProgressHUD> self(this);
        // The QPointer skips the call if the overlay was deleted meanwhile, and the generation
        // skips it if show or another hide came after.
        foundation::dispatchMainAfter(remaining, [self, generation, animated, completion] {
            if (self && self->m_hideGeneration == generation)
                self->performHide(animated, completion, generation);
        });
        return;
    }
    performHide(animated, std::move(completion), generation);
}

void ProgressHUD::performHide(bool animated, std::function<void()> completion, int generation)
{
    m_showing = false;
    if (!animated) {
        finishHide(completion);
        return;
    }
    QPointer<ProgressHUD> self(this);
    // The finish only runs if no show or hide came during the fade; if one did, the overlay stays
    // visible and this completion is dropped.
    ui::animate(kAnimationSeconds, [this] { setAlpha(0); }, [self, generation, completion](bool) {
        if (self && self->m_hideGeneration == generation)
            self->finishHide(completion);
    });
}

void ProgressHUD::hide(bool animated, double afterDelaySeconds)
{
    // Captured without bumping: any show or hide called before the delay ends makes this delayed
    // hide a no-op.
    const int generation = m_hideGeneration;
    QPointer<ProgressHUD> self(this);
    foundation::dispatchMainAfter(afterDelaySeconds, [self, generation, animated] {
        if (self && self->m_hideGeneration == generation)
            self->hide(animated);
    });
}

void ProgressHUD::finishHide(std::function<void()> completion)
{
    setAlpha(0);
    QWidget::hide();
    m_spinner->stopAnimating();
    Q_EMIT wasHidden();
    // deleteLater defers deletion, so the callbacks below still run on a live object.
    if (m_removeOnHide) {
        removeFromSuperview();
        deleteLater();
    }
    if (completion)
        completion();
    if (m_completionBlock)
        m_completionBlock();
}

} // namespace views
