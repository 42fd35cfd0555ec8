/*
 * Shows a paged introduction. buildWithPages turns each page into a panel of image, title,
 * separator and description, and only the current panel is visible. A skip button, a next/done
 * button, swipes, keys and clicks on the page dots move between pages. finish tells the delegate
 * once per build whether the reader skipped or went past the last page, and after it next and
 * previous do nothing. bottomLayout decides the button width and whether the dots share the button
 * row or sit above it. Layout, painting and dot hit-testing all call it, so they agree.
 */
#include "intro_view.h"

#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace views {

namespace {
// All sizes are in points.
constexpr qreal kDotSize = 8;
constexpr qreal kDotGap = 9;
constexpr qreal kLeastDotGap = 4;
constexpr qreal kBottomBar = 56;
// The page control's own row, above the buttons, when it does not fit between them.
constexpr qreal kDotsRow = 24;
constexpr qreal kEdge = 10;
// This is the narrowest a button gets. kWidestButton is how far spare room widens it, though
// longer text may need more.
constexpr qreal kLeastButtonWidth = 70;
constexpr qreal kWidestButton = 120;
} // namespace

IntroView::IntroView(const QRectF &frame, QWidget *parent)
    : ui::View(frame, parent)
{
    // Strong focus lets the view take the keys keyPressEvent handles.
    setFocusPolicy(Qt::StrongFocus);
    m_leftSkip = new ui::Button(ui::ButtonType::System);
    m_next = new ui::Button(ui::ButtonType::System);
    m_leftSkip->setObjectName(QStringLiteral("intro-skip"));
    m_next->setObjectName(QStringLiteral("intro-next"));
    m_leftSkip->addAction(ui::ControlEvent::TouchUpInside, [this] { skip(); });
    m_next->addAction(ui::ControlEvent::TouchUpInside, [this] { goToNextPage(); });
    addSubview(m_leftSkip);
    addSubview(m_next);
    setButtonTitles(tr("Skip"), tr("Next"), tr("Done"));

    // A swipe left shows the next page, and a swipe right the previous one.
    auto *left = new ui::SwipeGestureRecognizer([this](ui::GestureRecognizer *) { goToNextPage(); }, this);
    left->setDirection(ui::SwipeLeft);
    addGestureRecognizer(left);
    auto *right = new ui::SwipeGestureRecognizer([this](ui::GestureRecognizer *) { goToPreviousPage(); }, this);
    right->setDirection(ui::SwipeRight);
    addGestureRecognizer(right);
}

void IntroView::buildWithPages(const std::vector<IntroPage> &pages)
{
    // Old panels go before new ones are built; deleting a panel's view takes its children with it.
    for (Panel &p : m_pages)
        delete p.view;
    m_pages.clear();
    for (const IntroPage &page : pages) {
        Panel panel;
        panel.page = page;
        panel.view = new ui::View;
        // The panel takes no interaction of its own, so swipes and dot clicks are left to this
        // view.
        panel.view->setUserInteractionEnabled(false);
        if (!page.image.isNull()) {
            panel.image = new ui::ImageView;
            panel.image->setImage(page.image);
            panel.image->setContentMode(ui::ContentMode::ScaleAspectFit);
            panel.view->addSubview(panel.image);
        }
        panel.title = new ui::Label(page.title);
        panel.title->setSystemFontSize(20, true);
        panel.title->setTextColor(page.titleColor);
        panel.title->setTextAlignment(ui::TextAlignment::Center);
        panel.title->setNumberOfLines(0);
        panel.separator = new ui::View;
        panel.separator->setBackgroundColor(page.separatorColor);
        panel.description = new ui::Label(page.description);
        panel.description->setSystemFontSize(14);
        panel.description->setTextColor(page.descriptionColor);
        panel.description->setTextAlignment(ui::TextAlignment::Center);
        panel.description->setNumberOfLines(0);
        panel.view->addSubview(panel.title);
        panel.view->addSubview(panel.separator);
        panel.view->addSubview(panel.description);
        // Index 0 keeps each panel below the buttons, which were added in the constructor.
        insertSubviewAtIndex(panel.view, 0);
        m_pages.push_back(panel);
    }
    // Resetting the flag lets a rebuilt intro finish again.
    m_finished = false;
    showPage(0);
}

QString IntroView::currentPageTitle() const
{
    // With no pages m_current is 0, so this returns an empty title.
    return m_current < pageCount() ? m_pages[size_t(m_current)].page.title : QString();
}

void IntroView::setSkipButtonTitleColor(const QColor &color)
{
    m_leftSkip->setTitleColor(color);
    m_next->setTitleColor(color);
}

void IntroView::setButtonTitles(const QString &skip, const QString &next, const QString &done)
{
    m_skipTitle = skip;
    m_nextTitle = next;
    m_doneTitle = done;
    updateButtons();
}

void IntroView::updateButtons()
{
    // With one page or none this counts as the last, which hides skip and shows the done title.
    const bool last = m_current + 1 >= pageCount();
    m_leftSkip->setTitle(m_skipTitle);
    m_leftSkip->setHidden(last);
    m_next->setTitle(last ? m_doneTitle : m_nextTitle);
}

void IntroView::showPage(int index)
{
    // The index is clamped to the pages: with 5 pages index 7 shows page 4, and with none it
    // becomes 0.
    m_current = qBound(0, index, qMax(0, pageCount() - 1));
    for (int i = 0; i < pageCount(); ++i)
        m_pages[size_t(i)].view->setHidden(i != m_current);
    updateButtons();
    setNeedsLayout();
    update();
}

void IntroView::goToNextPage()
{
    if (m_finished)
        return;
    // On the last page, next ends the intro instead of moving.
    if (m_current + 1 >= pageCount())
        finish(IntroFinishType::SwipedPastLastPage);
    else
        showPage(m_current + 1);
}

void IntroView::goToPreviousPage()
{
    if (!m_finished && m_current > 0)
        showPage(m_current - 1);
}

void IntroView::skip()
{
    finish(IntroFinishType::Skipped);
}

void IntroView::finish(IntroFinishType type)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_delegate)
        m_delegate->introDidFinish(this, type);
}

IntroView::Bottom IntroView::bottomLayout() const
{
    const QRectF b = bounds();
    const int n = pageCount();
    // The row's width is n dots and n−1 gaps: 4 pages at gap 9 give 59.
    const auto dotsWidth = [n](qreal gap) { return n * kDotSize + qMax(0, n - 1) * gap; };

    // Each button is wide enough for the longest of its words; where there is room they widen towards
    // the page control in the middle, as far as a set width.
    const QFontMetricsF metrics(m_leftSkip->titleLabel()->font());
    qreal fit = kLeastButtonWidth;
    for (const QString &title : {m_skipTitle, m_nextTitle, m_doneTitle})
        fit = qMax(fit, std::ceil(metrics.horizontalAdvance(title)) + 16);
    Bottom out;
    // With a width of 320 and 4 pages, the room is (320 − 68)/2 − 20 = 106, under 120, so the
    // width is max(70, 106) = 106, below the half-width cap of 145.
    out.buttonWidth = qMin(qMax(fit, qMin<qreal>((b.width() - n * (kDotSize + kDotGap)) / 2 - 20, kWidestButton)),
                           (b.width() - 3 * kEdge) / 2);

    // The dots, centred, keep clear of both buttons; where they cannot, they take a row of their own
    // above the buttons, closer together if the whole width is short for them.
    const qreal besideButtons = (b.width() - dotsWidth(kDotGap)) / 2 - (kEdge + out.buttonWidth + 8);
    if (besideButtons >= 0) {
        out.dotGap = kDotGap;
        out.height = kBottomBar;
        out.dotsCentreY = b.height() - kBottomBar / 2;
    } else {
        // The n > 1 test avoids dividing by zero. For example, 12 pages at width 200 give (200 −
        // 20 − 96)/11 ≈ 7.6, kept between 4 and 9.
        out.dotGap = n > 1 ? qBound(kLeastDotGap, (b.width() - 2 * kEdge - n * kDotSize) / (n - 1), kDotGap) : kDotGap;
        out.height = kBottomBar + kDotsRow;
        out.dotsCentreY = b.height() - kBottomBar - kDotsRow / 2;
    }
    return out;
}

QRectF IntroView::dotRect(int index, const Bottom &bottom) const
{
    const qreal total = pageCount() * kDotSize + qMax(0, pageCount() - 1) * bottom.dotGap;
    // The dots are centred across the whole width using the same gap bottomLayout chose.
    const qreal x = (bounds().width() - total) / 2 + index * (kDotSize + bottom.dotGap);
    return QRectF(x, bottom.dotsCentreY - kDotSize / 2, kDotSize, kDotSize);
}

void IntroView::layoutSubviews()
{
    const QRectF b = bounds();
    const Bottom bottom = bottomLayout();
    const qreal margin = 20;
    const qreal width = b.width() - 2 * margin;
    const qreal panelHeight = b.height() - bottom.height;
    for (Panel &p : m_pages) {
        p.view->setFrame(QRectF(0, 0, b.width(), panelHeight));
        // Heights are measured at the text width, so wrapped lines count.
        const qreal descH = p.description->sizeThatFits(QSizeF(width, b.height())).height();
        const qreal titleH = p.title->sizeThatFits(QSizeF(width, b.height())).height();
        // Panels are stacked upward from their bottom: description, 12 points, a 1-point separator
        // inset by a further margin, 12 points, title. The image fills the space above, with zero
        // height when none is left.
        qreal y = panelHeight - descH - 16;
        p.description->setFrame(QRectF(margin, y, width, descH));
        y -= 12;
        p.separator->setFrame(QRectF(margin * 2, y, width - 2 * margin, 1));
        y -= 12 + titleH;
        p.title->setFrame(QRectF(margin, y, width, titleH));
        if (p.image)
            p.image->setFrame(QRectF(margin, margin, width, qMax<qreal>(0, y - 2 * margin)));
    }
    // The buttons always sit in the bottom bar, 40 tall and 8 below its top. A dots row above them
    // is allowed for by the shorter panels.
    const qreal buttonsTop = b.height() - kBottomBar + 8;
    m_leftSkip->setFrame(QRectF(kEdge, buttonsTop, bottom.buttonWidth, kBottomBar - 16));
    m_next->setFrame(QRectF(b.width() - kEdge - bottom.buttonWidth, buttonsTop, bottom.buttonWidth, kBottomBar - 16));
}

void IntroView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    // Right, space and return move on, and on the last page they finish as past the last page.
    // Left goes back and Escape skips.
    case Qt::Key_Right:
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        goToNextPage();
        return;
    case Qt::Key_Left:
        goToPreviousPage();
        return;
    case Qt::Key_Escape:
        skip();
        return;
    default:
        ui::View::keyPressEvent(event);
    }
}

void IntroView::paintEvent(QPaintEvent *event)
{
    ui::View::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Bottom bottom = bottomLayout();
    for (int i = 0; i < pageCount(); ++i) {
        // The other pages' dots are ringed in the current dot's colour: their own colour may be the
        // background's, and a dot that cannot be seen tells nothing of the pages left.
        const bool current = i == m_current;
        painter.setPen(current ? QPen(Qt::NoPen) : QPen(m_currentDot, 1.5));
        painter.setBrush(current ? m_currentDot : m_otherDot);
        const QRectF dot = dotRect(i, bottom);
        // The ring is inset by half its 1.5 pen, so it stays within the same 8-point square as the
        // current dot.
        painter.drawEllipse(current ? dot : dot.adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

void IntroView::mouseReleaseEvent(QMouseEvent *event)
{
    // A click on a dot of the page control moves to that page.
    const Bottom bottom = bottomLayout();
    for (int i = 0; i < pageCount(); ++i) {
        const qreal gap = bottom.dotGap;
        // Each target is widened by half a gap on each side and 12 points up and down, so
        // neighbours meet without overlapping. At gap 9 a target is 17x32.
        if (dotRect(i, bottom).adjusted(-gap / 2, -12, gap / 2, 12).contains(event->position())) {
            showPage(i);
            return;
        }
    }
    // A click outside the dots goes to the base view.
    ui::View::mouseReleaseEvent(event);
}

} // namespace views
