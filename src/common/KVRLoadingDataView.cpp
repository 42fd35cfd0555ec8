/*
 * A placeholder that fills its view while data loads. It shows an activity indicator, a circular
 * progress view or both, above a wrapping message, with an optional retry button below the
 * message. setupViews builds the subviews according to m_type and stacks them from the top.
 * fitMessage centres them horizontally and sizes the label and button to the current width; it
 * runs after each layout, message change or retry change. The start and stop methods switch which
 * parts show, and a theme-change notification recolours every subview that exists.
 */
#include "common/KVRLoadingDataView.h"

#include "platform/foundation/notification_center.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/views/circular_progress_view.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <algorithm>

namespace {

// Gap above the anchor view, and between the anchor and the message.
constexpr qreal kGap = 15;
// Room the message keeps from the view's sides, and between it and the retry button.
constexpr qreal kSideMargin = 16;
constexpr qreal kButtonGap = 8;
constexpr qreal kButtonPadding = 24;

// Places `view` with its top at `top`, keeping its left edge and size.
void moveTop(ui::View *view, qreal top)
{
    // Moving the frame keeps its height and width, so only the vertical position changes.
    QRectF frame = view->frame();
    frame.moveTop(top);
    view->setFrame(frame);
}

void centre(ui::View *view, const QPointF &centre)
{
    QRectF frame = view->frame();
    frame.moveCenter(centre);
    view->setFrame(frame);
}

} // namespace

KVRLoadingDataView::KVRLoadingDataView(QWidget *parent)
    : ui::View(parent)
{
}

KVRLoadingDataView::KVRLoadingDataView(const QString &message, QWidget *parent)
    : ui::View(parent)
    , m_message(message)
{
    // The registration ends with the view.
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, KVRNotification::ChangeTheme, [this](const foundation::Notification &) { completeSimpleThemeChange(); });
    // Runs before any subview exists, so here it only sets m_themeTextColour, which setupViews
    // uses, and the background. The parent-only constructor neither registers nor sets the colour.
    setThemeWithColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
}

void KVRLoadingDataView::setupViews()
{
    setBackgroundColor(KVRColours::backgroundColour());
    // Each subview is first centred on this point; moveTop below replaces the vertical position,
    // so only the horizontal centring lasts.
    const QPointF middle = bounds().center();
    ui::View *anchor = nullptr;

    // Both builds both views. The indicator is built first, so it becomes the anchor.
    const bool wantsIndicator = m_type == ActivityIndicator || m_type == Both;
    const bool wantsProgress = m_type == CircularProgress || m_type == Both;
    if (wantsIndicator) {
        m_indicatorView = new ui::ActivityIndicatorView(ui::ActivityIndicatorStyle::Gray, this);
        m_indicatorView->startAnimating();
        m_indicatorView->sizeToFit();
        centre(m_indicatorView, middle);
        m_indicatorView->setColor(m_themeTextColour);
        m_indicatorView->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
        m_indicatorView->show();
        anchor = m_indicatorView;
    }
    if (wantsProgress) {
        m_progressView = new views::CircularProgressView(QRectF(0, 0, 50, 50), this);
        m_progressView->setProgress(0);
        centre(m_progressView, middle);
        m_progressView->setProgressTintColor(m_themeTextColour);
        m_progressView->setTrackTintColor(KVRColours::labelTextColorWithAlpha(0.3));
        m_progressView->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
        // With Both the progress view starts hidden and takes the indicator's frame below, so
        // whichever of the two shows sits in the same place.
        m_progressView->setVisible(m_type != Both);
        if (!anchor)
            anchor = m_progressView;
    }

    m_messageLabel = new ui::Label(this);
    m_messageLabel->setNumberOfLines(0);
    m_messageLabel->setTextAlignment(ui::TextAlignment::Center);
    m_messageLabel->setTextColor(KVRColours::labelTextColor());
    m_messageLabel->setText(m_message);
    m_messageLabel->sizeToFit();
    centre(m_messageLabel, middle);
    // The label copies the anchor's resizing mask so that it stays centred with the anchor when
    // the view resizes.
    if (anchor)
        m_messageLabel->setAutoresizingMask(anchor->autoresizingMask());
    m_messageLabel->show();

    if (anchor) {
        moveTop(anchor, kGap);
        // Example: a 20-high indicator sits from y 15 to 35, and the message starts at 50.
        moveTop(m_messageLabel, anchor->frame().bottom() + kGap);
    } else {
        // An unknown type has only its message, 15 points from the top.
        moveTop(m_messageLabel, kGap);
    }
    if (m_type == Both)
        m_progressView->setFrame(anchor->frame());
    fitMessage();
}

void KVRLoadingDataView::startAnimating()
{
    if (m_messageLabel)
        m_messageLabel->setHidden(false);
    if (m_retryButton)
        m_retryButton->setHidden(true);
    if (m_indicatorView)
        m_indicatorView->startAnimating();
    // Whatever the type, the progress view is reset to zero without animation and hidden.
    if (m_progressView) {
        m_progressView->setProgress(0, false);
        m_progressView->setHidden(true);
    }
}

void KVRLoadingDataView::stopAnimating()
{
    if (m_messageLabel)
        m_messageLabel->setHidden(true);
    if (m_retryButton)
        m_retryButton->setHidden(true);
    if (m_indicatorView)
        m_indicatorView->stopAnimating();
}

void KVRLoadingDataView::setMessage(const QString &message)
{
    m_message = message;
    if (m_messageLabel)
        m_messageLabel->setText(message);
    fitMessage();
}

void KVRLoadingDataView::stopAnimatingWithMessage(const QString &message)
{
    // Shows the retry button when one has been set up.
    stopShowing(message, true);
}

// The same, but with the retry button hidden.
void KVRLoadingDataView::stopAnimatingWithNote(const QString &message)
{
    stopShowing(message, false);
}

void KVRLoadingDataView::stopShowing(const QString &message, bool retry)
{
    if (m_indicatorView)
        m_indicatorView->stopAnimating();
    if (m_progressView)
        m_progressView->setHidden(true);
    if (m_retryButton)
        m_retryButton->setHidden(!retry);
    if (m_messageLabel)
        m_messageLabel->setHidden(false);
    // The message is set last so that fitMessage runs with the button's new visibility and places
    // the button under the new text.
    setMessage(message);
}

void KVRLoadingDataView::setRetryAction(const QString &title, std::function<void()> action)
{
    // An empty title removes the button and its action. The QPointer then reads null, so later
    // calls skip the button.
    if (title.isEmpty()) {
        delete m_retryButton.data();
        m_retryAction = nullptr;
        return;
    }
    m_retryAction = std::move(action);
    if (!m_retryButton) {
        m_retryButton = new ui::Button(ui::ButtonType::System, this);
        // A new button starts hidden; only stopAnimatingWithMessage shows it.
        m_retryButton->setHidden(true);
        // The button calls m_retryAction when tapped, so a later setRetryAction swaps the action
        // without making a new button.
        m_retryButton->addAction(ui::ControlEvent::TouchUpInside, [this] {
            if (m_retryAction)
                m_retryAction();
        });
    }
    m_retryButton->setTitle(title, ui::StateNormal);
    m_retryButton->setTintColor(m_themeTextColour);
    fitMessage();
}

void KVRLoadingDataView::layoutSubviews()
{
    ui::View::layoutSubviews();
    // Runs after the base layout so that it uses the new bounds.
    fitMessage();
}

void KVRLoadingDataView::fitMessage()
{
    if (!m_messageLabel)
        return;
    const qreal width = bounds().width();
    // Only the horizontal position is set; each anchor keeps the top that setupViews gave it.
    for (ui::View *anchor : {static_cast<ui::View *>(m_indicatorView.data()), static_cast<ui::View *>(m_progressView.data())}) {
        if (anchor) {
            QRectF f = anchor->frame();
            f.moveLeft((width - f.width()) / 2);
            anchor->setFrame(f);
        }
    }
    // At least 1, so a view narrower than both margins still gives a positive wrap width. Example:
    // a view 320 wide leaves 288.
    const qreal room = std::max<qreal>(1, width - 2 * kSideMargin);
    // The label wraps within the view: a long message takes more lines, never a clipped one.
    const QSizeF size = m_messageLabel->sizeThatFits(QSizeF(room, 0));
    // Example: with 288 room, a message that fits in 200 gets x = (320 - 200) / 2 = 60 and keeps
    // its top.
    const qreal w = std::min(size.width(), room);
    const qreal top = m_messageLabel->frame().top();
    m_messageLabel->setFrame(QRectF((width - w) / 2, top, w, size.height()));
    // Sized when it shows: measuring its title while the view only says "Loading" cost the opening
    // screen a font load.
    if (m_retryButton && !m_retryButton->isHidden()) {
        const QSizeF b = m_retryButton->sizeThatFits(QSizeF());
        // Example: a title 60 wide gives an 84-wide button at x = 118, 8 points below the message.
        const qreal bw = std::min(b.width() + kButtonPadding, room);
        m_retryButton->setFrame(QRectF((width - bw) / 2, m_messageLabel->frame().bottom() + kButtonGap, bw,
                                       b.height()));
    }
}

void KVRLoadingDataView::setProgressAnimated(double progress, bool animated)
{
    // Ignored when only the indicator was built.
    if (m_progressView)
        m_progressView->setProgress(progress, animated);
}

// The scheme argument is unused; every colour comes from what KVRColours holds now.
void KVRLoadingDataView::setThemeWithColourScheme(int /*scheme*/)
{
    m_themeTextColour = KVRColours::labelTextColor();
    if (m_messageLabel)
        m_messageLabel->setTextColor(m_themeTextColour);
    if (m_indicatorView)
        m_indicatorView->setColor(m_themeTextColour);
    if (m_progressView) {
        m_progressView->setProgressTintColor(m_themeTextColour);
        m_progressView->setTrackTintColor(KVRColours::labelTextColorWithAlpha(0.3));
    }
    if (m_retryButton)
        m_retryButton->setTintColor(m_themeTextColour);
    setBackgroundColor(KVRColours::backgroundColour());
}

void KVRLoadingDataView::completeSimpleThemeChange()
{
    // Reads the theme when the notification arrives, after the settings have changed.
    setThemeWithColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
}
