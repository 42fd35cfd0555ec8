/*
 * Shows one board's threads as a paged, searchable table. Each page is requested from the API
 * client and converted off the main thread, which drops hidden and filtered threads. The result is
 * taken only if its generation and page number still match the load under way. A load starts in
 * viewDidLoad and restarts on a pull, F5 or the empty view's retry; it then goes on from the
 * bottom whenever the footer comes into sight after scrolling settles. A failed later page waits
 * behind a retry footer. Rows come from cached header lines and cached heights, which are dropped
 * when the colour scheme, width or text size changes.
 */
#include "browsing/KVRThreadViewController.h"
#include "service/KVRIdentifiers.h"

#include "posting/KVRReportViewController.h"

#include "media/KVRThreadPhotoList.h"

#include "browsing/KVRBoardScreens.h"
#include "browsing/KVRCatalogueCollectionViewController.h"
#include "browsing/KVRThreadViewCell.h"
#include "common/KVRGestureRecognizers.h"
#include "common/KVRLoadingDataView.h"
#include "common/KVRSharedMethods.h"
#include "common/KVRUitilities.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/image/view_loading.h"
#include "platform/net/http_types.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/window.h"
#include "reading/KVRPostViewController.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace {
// Reuse identifier under which KVRThreadViewCell is registered in viewDidLoad; cells dequeued with
// it are cast to that class.
const QString kThreadCell = QStringLiteral("ThreadCell");
// Cell property holding the thread a row shows now. Async callbacks compare it with the thread
// they were started for, so a reused row ignores results meant for its old thread.
const char *const kThreadIDProperty = "threadID";

// Same 14-point fallback as the cell's applyFontSize; the row-height measure uses this font for
// titles.
QFont titleFont(double size)
{
    QFont font = QApplication::font();
    font.setPointSizeF(size > 0 ? size : 14);
    return font;
}
} // namespace

// What a page answer becomes off the main thread: its threads in order, hidden and filtered ones left out.
struct KVRThreadViewController::PageResult {
    // Threads that passed, in the order the answer listed them.
    QList<KVRThreadObjectPtr> threads;
    // Numbers of hidden or filtered threads, logged on the main thread.
    QStringList ignored;
};

KVRThreadViewController::KVRThreadViewController(const QString &board, qint64 pageLimit, QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Plain, parent)
    , m_board(board)
    // A board without a page count still has its first page.
    , m_maxPages(std::max<qint64>(1, pageLimit))
{
    setTitle(QStringLiteral("/%1/").arg(board));
    // Each scroll event restarts this single-shot timer. When no scroll comes for kScrollSettleMs
    // it reports that scrolling has stopped, and that is when the bottom check runs.
    m_scrollSettle.setSingleShot(true);
    m_scrollSettle.setInterval(kScrollSettleMs);
    connect(&m_scrollSettle, &QTimer::timeout, this, [this] { setIsScrolling(false); });
}

KVRThreadViewController::~KVRThreadViewController()
{
    foundation::log(QStringLiteral("DEALLOCATED!"));
}

// ---- Set-up ----------------------------------------------------------------------------------------------

void KVRThreadViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    ui::TableView *table = tableView();

    // Board f, and any string that is not a board code, never loads: the screen shows an error and
    // then removes itself.
    if (m_board == QLatin1String("f") || !kvrid::isBoardCode(m_board)) {
        m_unsupported = true;
        KVRSharedMethods::showMessageInTableViewControllerWithMessageDetail(
            this, foundation::tr(QStringLiteral("ERROR")),
            foundation::tr(QStringLiteral("THIS_BOARD_IS_UNSUPPORTED\nHOW_DID_YOU_END_UP_HERE?")));
        // Leave once the push that shows this screen is over.
        QPointer<KVRThreadViewController> self(this);
        // Deferred until the push has finished so that navigationController() is set. The weak
        // pointer makes the job do nothing if the screen is already gone.
        foundation::dispatchMainAsync([self] {
            if (!self)
                return;
            if (ui::NavigationController *nav = self->navigationController()) {
                // On top it is popped with animation; under other screens it is cut out of the
                // stack without animation.
                if (nav->topViewController() == self) {
                    nav->popViewController(true);
                } else {
                    std::vector<ui::ViewController *> stack = nav->viewControllers();
                    stack.erase(std::remove(stack.begin(), stack.end(), self.data()), stack.end());
                    nav->setViewControllers(stack, false);
                }
            }
        });
        // Returning here leaves m_api unset and adds no footer. Because loadThreads and
        // setupRefreshControl also check m_unsupported, nothing loads later either.
        return;
    }

    m_searchBar = new ui::SearchBar;
    m_searchBar->setDelegate(this);
    m_searchBar->sizeToFit();
    // 320 is only a starting width; the flexible-width mask stretches the field to the table.
    m_searchBar->setFrame(QRectF(0, 0, 320, ui::SearchBar::Height));
    m_searchBar->setAutoresizingMask(ui::FlexibleWidth);
    table->setTableHeaderView(m_searchBar);
    table->registerClass<KVRThreadViewCell>(kThreadCell);

    // The title width has to be known before the first row heights are asked for.
    updateLabelWidth();

    if (m_fromCatalogueView) {
        // The catalogue this screen replaces is the one right under it, and only that one goes.
        QPointer<KVRThreadViewController> self(this);
        foundation::dispatchMainAsync([self] {
            ui::NavigationController *nav = self ? self->navigationController() : nullptr;
            if (!nav)
                return;
            std::vector<ui::ViewController *> stack = nav->viewControllers();
            // Nothing changes when this screen is first in the stack or not in it at all.
            const auto me = std::find(stack.begin(), stack.end(), self.data());
            if (me == stack.begin() || me == stack.end())
                return;
            // Only the screen directly beneath, and only if it is a catalogue, is removed.
            if (qobject_cast<KVRCatalogueCollectionViewController *>(*(me - 1))) {
                stack.erase(me - 1);
                nav->setViewControllers(stack, false);
            }
        });
    }

    // A one-page board gets no footer. Every footer helper checks m_footer first.
    if (m_maxPages > 1) {
        m_footer = new ui::View(QRectF(0, 0, kFooterWidth, kFooterHeight));
        m_footer->setAutoresizingMask(ui::FlexibleWidth);
        m_spinner = new ui::ActivityIndicatorView(ui::ActivityIndicatorStyle::Gray);
        m_spinner->setFrame(m_footer->bounds());
        m_spinner->setAutoresizingMask(ui::FlexibleWidth);
        // The spinner stays visible when stopped, so alpha 0 is what hides it. It fades in only
        // for a load from the bottom.
        m_spinner->setHidesWhenStopped(false);
        m_spinner->setAlpha(0);
        m_loadedAllPagesLabel = new ui::Label;
        m_loadedAllPagesLabel->setFrame(m_footer->bounds());
        m_loadedAllPagesLabel->setAutoresizingMask(ui::FlexibleWidth);
        m_loadedAllPagesLabel->setTextAlignment(ui::TextAlignment::Center);
        m_retryButton = new ui::Button(ui::ButtonType::System);
        m_retryButton->setTitle(foundation::tr(QStringLiteral("PAGE_LOAD_FAILED")), ui::StateNormal);
        m_retryButton->setFrame(m_footer->bounds());
        m_retryButton->setAutoresizingMask(ui::FlexibleWidth);
        QPointer<KVRThreadViewController> self(this);
        m_retryButton->addAction(ui::ControlEvent::TouchUpInside, [self] {
            // A retry is ignored while a page is already in flight.
            if (!self || self->isLoadingPage())
                return;
            self->showFooter(Footer::Spinner);
            // m_page was set back to the failed page by the failure handler, so this asks for that
            // same page again.
            self->loadPage();
            self->m_spinner->setAlpha(1);
            self->m_spinner->startAnimating();
        });
        m_footer->addSubview(m_spinner);
        m_footer->addSubview(m_loadedAllPagesLabel);
        m_footer->addSubview(m_retryButton);
        table->setTableFooterView(m_footer);
        // The footer starts in spinner mode but invisible (alpha 0) until a page is loaded from
        // the bottom.
        showFooter(Footer::Spinner);
    }

    m_loadingView = new KVRLoadingDataView(foundation::tr(QStringLiteral("LOADING")));
    // The loading view is the table's empty view. It shows only while there are no rows, either
    // for the load or for a search.
    table->setEmptyView(m_loadingView);
    placeEmptyViewUnderField();
    m_loadingView->setupViews();
    {
        QPointer<KVRThreadViewController> self(this);
        // The empty view's retry restarts the whole load from page 1, unless a page is already in
        // flight.
        m_loadingView->setRetryAction(foundation::tr(QStringLiteral("RETRY")), [self] {
            if (self && !self->isLoadingPage())
                self->loadThreads();
        });
    }

    foundation::NotificationCenter::defaultCenter().addObserver(
        this, KVRNotification::ChangeTheme, [this](const foundation::Notification &n) { completeSimpleThemeChange(n); });
    // The scheme is applied before the first load, so header lines are built with its colours.
    setThemeWithColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));

    navigationItem()->setTitle(QStringLiteral("/%1/").arg(m_board));
    auto *catalogueButton = new ui::BarButtonItem(ui::imageNamed(QStringLiteral("CatalogueView.png")),
                                                  ui::BarButtonItemStyle::Plain, [this](ui::BarButtonItem *) { switchView(); }, this);
    catalogueButton->setAccessibilityLabel(foundation::tr(QStringLiteral("CATALOGUE")));
    navigationItem()->setRightBarButtonItems(
        {new ui::BarButtonItem(ui::BarButtonSystemItem::Add, [this](ui::BarButtonItem *) { makePost(); }, this),
         catalogueButton});
    table->setSeparatorInset(ui::EdgeInsets{});
    // Loading starts only after the table, footer, empty view and theme are all in place.
    loadThreads();
}

void KVRThreadViewController::viewWillAppear(bool animated)
{
    ui::TableViewController::viewWillAppear(animated);
    // Coming back from a thread, the row that opened it is deselected.
    if (const auto selected = tableView()->indexPathForSelectedRow())
        tableView()->deselectRowAtIndexPath(*selected, animated);
}

void KVRThreadViewController::viewDidLayoutSubviews()
{
    ui::TableViewController::viewDidLayoutSubviews();
    const qreal before = m_threadLabelWidth;
    updateLabelWidth();
    // A new width makes cached heights and wrapped titles stale. The reload asks for heights
    // again, and calculatedHeightAtIndexPath drops its cache when it sees the new width.
    if (before != m_threadLabelWidth && isViewLoaded() && tableView()->totalNumberOfRows() > 0)
        tableView()->reloadData();
}

void KVRThreadViewController::updateLabelWidth()
{
    // Clamped at zero so a very narrow table never gives a negative title width.
    m_threadLabelWidth = std::max<qreal>(0, tableView()->bounds().width() - kThreadLabelEdges);
}

void KVRThreadViewController::didMoveToParentViewController(ui::ViewController *parent)
{
    ui::TableViewController::didMoveToParentViewController(parent);
    // Only the first removal from a parent does this work; adding to a parent, and any later
    // removal, return here.
    if (parent || m_left)
        return;
    m_left = true;
    foundation::log(QStringLiteral("POP!"));
    m_scrollSettle.stop();
    // Cancelling stops the client's tries. Bumping the generation makes pageConverted drop any
    // page still being converted in the background.
    if (m_api)
        m_api->cancel();
    ++m_generation;
}

// ---- Loading -------------------------------------------------------------------------------------------

void KVRThreadViewController::startNewGeneration()
{
    // The client's next load replaces the one under way: an earlier load's tries stop and its answer
    // never comes; pages it already got and still converts are dropped by their generation.
    if (!m_api) {
        // The client is made on the first load and kept for later ones.
        m_api = std::make_unique<KVR4ChanAPI>();
        m_api->setDelegate(this);
    }
    ++m_generation;
    // 0 means no page is in flight. firstPageLanded false keeps bottom loads from starting until
    // page 1 of this load arrives.
    m_pageInFlight = 0;
    m_firstPageLanded = false;
}

void KVRThreadViewController::loadThreads()
{
    // No loads on an unsupported board or after the screen has left its parent.
    if (m_unsupported || m_left)
        return;
    startNewGeneration();
    m_currentlyLoadedIDs.clear();
    if (m_footer)
        showFooter(Footer::Spinner);
    // A full load shows its progress with the refresh control and the empty view, not the footer
    // spinner.
    stopSpinner();
    // A pull has already started refreshing; a key press or retry starts it here.
    if (ui::RefreshControl *rc = refreshControl(); rc && !rc->isRefreshing())
        rc->beginRefreshing();
    if (m_loadingView) {
        m_loadingView->setMessage(foundation::tr(QStringLiteral("LOADING")));
        m_loadingView->startAnimating();
    }
    m_page = 1;
    // Asks for page 1; loadPage moves m_page on to 2 once the request is sent.
    loadPage();
}

bool KVRThreadViewController::refreshByKey()
{
    // Without a refresh control (none exists until the client has reported a try), the load is
    // restarted directly here; once one exists, the base class handles the key.
    if (isViewLoaded() && !m_left && !m_unsupported && !refreshControl()) {
        loadThreads();
        return true;
    }
    return ui::TableViewController::refreshByKey();
}

void KVRThreadViewController::loadPage()
{
    // One page at a time: nothing is sent without a client or while isLoadingPage reports a page
    // under way.
    if (!m_api || isLoadingPage())
        return;
    // Example: with 10 pages and m_page 10, page 10 is requested and m_page becomes 11; the next
    // call finds 11 > 10 and shows the all-loaded footer.
    if (m_page <= m_maxPages) {
        requestPage(m_page);
        ++m_page;
        return;
    }
    // The label's text is set only on the switch to that footer.
    if (m_footer && m_footerShown != Footer::AllLoaded) {
        m_loadedAllPagesLabel->setText(foundation::tr(QStringLiteral("LOADED_ALL_PAGES")));
        showFooter(Footer::AllLoaded);
    }
}

void KVRThreadViewController::requestPage(qint64 page)
{
    // The answer carries no page number, so the page asked for is remembered to match the answer
    // to its request.
    m_pageInFlight = page;
    m_api->loadThreadsListForBoardPageNumber(m_board, page);
}

void KVRThreadViewController::receivedThreads(const QVariantList &entries)
{
    foundation::log(QStringLiteral("receieved"));
    // Generation and page are read now, on the main thread, because conversion finishes later and
    // the screen may have started another load by then.
    const quint64 generation = m_generation;
    const qint64 page = m_pageInFlight;
    // An answer with no page waiting for it is dropped.
    if (page <= 0)
        return;
    auto *settings = KVRSettingsManager::sharedManager();
    // Settings are read here and copied into the job. The background code uses only these copies,
    // and self is dereferenced only back on the main thread.
    const QStringList hidden = settings->hiddenThreadsForBoard(m_board).value_or(QStringList());
    const QStringList filters = settings->filtersForBoard(m_board);
    const QString board = m_board;
    QPointer<KVRThreadViewController> self(this);
    foundation::dispatchBackground([self, entries, hidden, filters, board, generation, page] {
        auto result = std::make_shared<PageResult>();
        const QSet<QString> hiddenSet(hidden.begin(), hidden.end());
        for (const QVariant &entry : entries) {
            const QVariantList posts = entry.toMap().value(QStringLiteral("posts")).toList();
            // Entries with no posts, or whose first post is not a map, are skipped.
            if (posts.isEmpty() || posts.first().typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap op = posts.first().toMap();
            const QString number = op.value(QStringLiteral("no")).toString();
            // Thread numbers go into addresses: digits only.
            if (!kvrid::isPostNumber(number)) {
                foundation::log(QStringLiteral("Left out a thread of /%1/ with the number \"%2\"").arg(board, number));
                continue;
            }
            // This title is what the filters are matched against and what a search looks in later.
            const QString title = KVRSharedMethods::stringFromHTMLSubjectCommentLimitText(
                op.value(QStringLiteral("sub")), op.value(QStringLiteral("com")), false);
            // Hidden and filtered threads are recorded only for the log.
            if (hiddenSet.contains(number) || KVRSharedMethods::commentMatchesFiltersAttempt(title, filters, true)) {
                result->ignored << number;
                continue;
            }
            result->threads << std::make_shared<const KVRThreadObject>(
                KVRThreadObject::fromDictionary(op, board, title));
        }
        // The result goes back to the main thread, where the generation check decides whether it
        // is used.
        foundation::dispatchMainAsync([self, generation, page, result] {
            if (self)
                self->pageConverted(generation, page, result);
        });
    });
}

void KVRThreadViewController::pageConverted(quint64 generation, qint64 page, const std::shared_ptr<PageResult> &result)
{
    // Stale results are dropped: a newer load has bumped the generation, another page was asked
    // for since, or the screen has left.
    if (generation != m_generation || page != m_pageInFlight || m_left)
        return;
    // Clearing this lets the next page be asked for.
    m_pageInFlight = 0;
    for (const QString &number : std::as_const(result->ignored))
        foundation::log(QStringLiteral("Ignored duplicate thread with ID: %1").arg(number));
    // The first page of a load replaces the list; later pages follow it.
    if (page == 1) {
        m_firstPageLanded = true;
        // Header lines are rebuilt for the new list, so names and ages shown are the latest.
        m_headers.clear();
        m_threads.clear();
        m_currentlyLoadedIDs.clear();
    }
    for (const KVRThreadObjectPtr &thread : std::as_const(result->threads)) {
        // A thread number already listed from an earlier page of this load is skipped, so each
        // thread shows once.
        if (m_currentlyLoadedIDs.contains(thread->threadID())) {
            foundation::log(QStringLiteral("Ignored duplicate thread with ID: %1").arg(thread->threadID()));
            continue;
        }
        m_currentlyLoadedIDs.append(thread->threadID());
        m_threads.append(thread);
    }
    if (isSearchActive())
        filterContentForSearchText(m_searchText);
    if (ui::RefreshControl *rc = refreshControl())
        rc->endRefreshing();
    if (m_loadingView)
        m_loadingView->stopAnimating();
    tableView()->reloadData();
    showWhetherAnythingMatches();
    stopSpinner();
    if (m_footer && m_footerShown == Footer::Retry)
        showFooter(Footer::Spinner);
    // If this page did not fill the view, the footer stays in sight and the next page follows.
    checkBottomSoon();
}

void KVRThreadViewController::fetchingThreadsFailedWithError(const net::HttpError &error)
{
    const qint64 failed = m_pageInFlight;
    foundation::log(QStringLiteral("%1\n%2").arg(error.message).arg(m_page));
    // With no page in flight there is nothing to roll back.
    if (failed <= 0)
        return;
    m_pageInFlight = 0;
    // The failed page is the next one asked for, from the bottom or by a refresh.
    m_page = failed;
    const QString message =
        KVRSharedMethods::messageForNetworkError(error, foundation::tr(QStringLiteral("NETWORK_BOARD_NOT_FOUND")));
    // The branch depends on whether any rows have been shown yet.
    if (m_loadingView && m_threads.isEmpty()) {
        // An empty board says why it is empty, once, in its own place, with the button to try again.
        if (ui::RefreshControl *rc = refreshControl())
            rc->endRefreshing();
        m_loadingView->stopAnimatingWithMessage(message + QLatin1Char('\n') +
                                                foundation::tr(QStringLiteral("PULL_TO_RETRY")));
        // Reloading with no rows brings up the empty view and its message.
        tableView()->reloadData();
    } else {
        // A list that already has rows keeps them, and the error shows as a message over it.
        KVRSharedMethods::showMessageInTableViewControllerWithMessageDetail(this, foundation::tr(QStringLiteral("ERROR")),
                                                                           message);
        if (ui::RefreshControl *rc = refreshControl())
            rc->endRefreshing();
        if (m_loadingView)
            m_loadingView->stopAnimating();
    }
    stopSpinner();
    // Only page 2 or later gets the retry footer. Example: page 3 fails, m_page goes back to 3 and
    // the footer shows the retry button. A failed page 1 relies on the empty view and the pull
    // instead.
    if (m_footer)
        showFooter(failed > 1 ? Footer::Retry : Footer::Spinner);
    // The retry stays disarmed until the reader scrolls more than a point away from where the
    // failure happened, so the scroll that led to the failure does not repeat it at once.
    m_failedAtOffset = tableView()->contentOffset().y();
    m_retryArmed = false;
}

void KVRThreadViewController::attemptedToFetchThreads()
{
    // The pull-to-refresh control is added once the client has made its first try;
    // setupRefreshControl adds it at most once.
    setupRefreshControl();
}

void KVRThreadViewController::answerIsLate()
{
    // An empty index says the board has not answered yet; the page's tries go on and their outcome
    // replaces the note. A later page is shown late by the footer's spinner.
    if (m_loadingView && m_threads.isEmpty() && m_pageInFlight > 0)
        m_loadingView->setMessage(foundation::tr(QStringLiteral("STILL_TRYING")));
}

void KVRThreadViewController::cancelCurrentOperation()
{
    foundation::log(QStringLiteral("cancelled"));
    // A cancelled operation leaves the screen empty and ready to load again.
    reset();
}

void KVRThreadViewController::reset()
{
    m_page = 1;
    m_threads.clear();
    m_searchResults.clear();
    // With no page in flight, pageConverted drops any page still being converted.
    m_pageInFlight = 0;
    if (isViewLoaded())
        tableView()->reloadData();
    showWhetherAnythingMatches();
    setupRefreshControl();
}

void KVRThreadViewController::setupRefreshControl()
{
    // Added at most once, only after the view exists, and never for an unsupported board.
    if (refreshControl() || !isViewLoaded() || m_unsupported)
        return;
    auto *rc = new ui::RefreshControl;
    rc->setBackgroundColor(KVRColours::backgroundColour());
    rc->setTintColor(KVRColours::labelTextColor());
    QPointer<KVRThreadViewController> self(this);
    // A pull restarts from page 1.
    rc->addAction(ui::ControlEvent::ValueChanged, [self] {
        if (self)
            self->loadThreads();
    });
    setRefreshControl(rc);
}

void KVRThreadViewController::showFooter(Footer footer)
{
    if (!m_footer)
        return;
    // At most one of the three footer views is visible; None hides all of them.
    m_footerShown = footer;
    m_spinner->setHidden(footer != Footer::Spinner);
    m_loadedAllPagesLabel->setHidden(footer != Footer::AllLoaded);
    m_retryButton->setHidden(footer != Footer::Retry);
}

void KVRThreadViewController::stopSpinner()
{
    if (!m_spinner)
        return;
    m_spinner->stopAnimating();
    // Alpha 0 hides it, because the spinner does not hide itself when stopped.
    m_spinner->setAlpha(0);
}

// ---- The bottom of the list ----------------------------------------------------------------------------

void KVRThreadViewController::scrollViewDidScroll(ui::ScrollView *)
{
    // The retry is armed once the offset has moved more than a point from where the page failed.
    if (m_footerShown == Footer::Retry && std::abs(tableView()->contentOffset().y() - m_failedAtOffset) > 1)
        m_retryArmed = true;
    setIsScrolling(true);
    // Every scroll event restarts the settle timer, so the bottom check waits for a pause in
    // scrolling.
    m_scrollSettle.start();
}

void KVRThreadViewController::scrollViewDidEndDraggingWillDecelerate(ui::ScrollView *, bool decelerate)
{
    // A drag with no momentum has already stopped.
    if (!decelerate)
        setIsScrolling(false);
}

void KVRThreadViewController::scrollViewDidEndDecelerating(ui::ScrollView *)
{
    // Momentum has run out, so the bottom check can run now.
    setIsScrolling(false);
}

void KVRThreadViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView *)
{
    // Programmatic scrolling counts as settled when its animation ends.
    setIsScrolling(false);
}

void KVRThreadViewController::checkBottomSoon()
{
    // A page that does not fill the view leaves the footer in sight: the next one follows, as a drag past
    // the end would ask for it on a touch screen.
    QPointer<KVRThreadViewController> self(this);
    foundation::dispatchMainAsync([self] {
        // Runs after the reload has been laid out, and only if no scroll is under way to run the
        // check later itself.
        if (self && !self->m_isScrolling && self->isViewLoaded()) {
            // Forces layout so the content size and footer frame reflect the new rows before the
            // check.
            self->tableView()->layoutIfNeeded();
            self->setIsScrolling(false);
        }
    });
}

bool KVRThreadViewController::isFooterShowing() const
{
    if (!m_footer || m_footerShown == Footer::None)
        return false;
    // The const_cast is there because tableView() is not const.
    auto *self = const_cast<KVRThreadViewController *>(this);
    ui::TableView *table = self->tableView();
    const qreal b = table->contentInset().bottom + 1;
    // Both edges are shrunk by the bottom inset plus a point, so a footer that just touches the
    // visible area does not count.
    const QRectF visible = table->visibleContentRect().adjusted(0, b, 0, -b);
    return visible.intersects(m_footer->frame());
}

void KVRThreadViewController::setIsScrolling(bool scrolling)
{
    m_isScrolling = scrolling;
    // The bottom check runs only when scrolling has stopped, no search is active, the screen is
    // still in place and a client exists.
    if (!m_spinner || isSearchActive() || scrolling || m_left || !m_api)
        return;
    ui::TableView *table = tableView();
    if (!isFooterShowing())
        return;
    const qreal t = table->contentInset().top;
    const qreal b = table->contentInset().bottom;
    const qreal o = table->contentOffset().y();
    const qreal h = table->contentSize().height();
    const qreal f = table->bounds().height();
    const qreal s = m_footer->frame().height();
    // This reduces to o - b + s/2 + 1 < h - f. Example: content 2000 high, view 800, footer 44, no
    // insets: an offset below 1177 returns here, so a load needs the footer half in view.
    if (t + o - b + s * 0.5 + 1 < t + h - f) {
        foundation::log(QStringLiteral("Not enough."));
        return;
    }
    // Before the first page of a load has landed there is nothing to follow; after it, a page that left no
    // rows (all hidden or filtered) is followed by the next.
    if (table->totalNumberOfRows() == 0 && !m_firstPageLanded)
        return;
    // Past the last page there is nothing left to load.
    if (m_footerShown == Footer::AllLoaded)
        return;
    // The failed page is asked for again when the reader scrolls back down to it, as the footer says.
    if (m_footerShown == Footer::Retry) {
        // A failed page is asked for again only after the reader has scrolled away and back.
        if (!m_retryArmed || isLoadingPage())
            return;
        m_retryArmed = false;
        showFooter(Footer::Spinner);
    }
    // A spinner already running, or a page in flight, means a request is under way.
    if (m_spinner->isAnimating() || isLoadingPage())
        return;
    foundation::log(QStringLiteral("Loading a page from the bottom."));
    // Taken before loadPage moves m_page on. When no page was left, loadPage only shows the
    // all-loaded footer and the spinner stays off.
    const bool more = m_page <= m_maxPages;
    loadPage();
    if (!more)
        return;
    QPointer<ui::ActivityIndicatorView> spinner = m_spinner;
    spinner->startAnimating();
    // A weak pointer guards the fade in case the spinner is gone before the animation runs.
    ui::animate(0.2, [spinner] { if (spinner) spinner->setAlpha(1); });
}

// ---- Search ------------------------------------------------------------------------------------------------

void KVRThreadViewController::searchBarTextDidChange(ui::SearchBar *, const QString &text)
{
    // The text is kept so pages that arrive later are searched too.
    m_searchText = text;
    filterContentForSearchText(text);
    tableView()->reloadData();
    showWhetherAnythingMatches();
}

void KVRThreadViewController::showWhetherAnythingMatches()
{
    if (!isViewLoaded())
        return;
    // Nothing matches only if threads exist, a search is active and it found none. An empty board
    // keeps its own loading or error message instead.
    const bool nothing = isSearchActive() && m_searchResults.isEmpty() && !m_threads.isEmpty();
    placeEmptyViewUnderField();
    // The loading view is the list's empty view: while threads are here it only ever shows for a search.
    if (m_loadingView && !m_threads.isEmpty()) {
        if (nothing) {
            // A note replaces the loading message while keeping the view itself.
            m_loadingView->stopAnimatingWithNote(foundation::tr(QStringLiteral("NO_RESULTS_FOUND")));
        } else {
            m_loadingView->stopAnimating();
            // The message is reset so the next empty list says it is loading.
            m_loadingView->setMessage(foundation::tr(QStringLiteral("LOADING")));
        }
    }
}

// Whatever the empty list says (that it loads, why it failed, that nothing matches) starts under the search
// field: the field, and what is typed into it, stay on screen.
void KVRThreadViewController::placeEmptyViewUnderField()
{
    ui::TableView *table = tableView();
    qreal fieldBottom = 0;
    if (m_searchBar && table->isAncestorOf(m_searchBar))
        fieldBottom = qMax(0, m_searchBar->mapTo(table, QPoint(0, m_searchBar->height())).y());
    table->setEmptyViewTopInset(fieldBottom);
}

void KVRThreadViewController::searchBarTextDidBeginEditing(ui::SearchBar *bar)
{
    // While searching, Cancel beside the field ends the search.
    bar->setShowsCancelButton(true, true);
}

void KVRThreadViewController::searchBarCancelButtonClicked(ui::SearchBar *bar)
{
    // Clearing the text and calling the change handler brings back every thread.
    bar->setText(QString());
    bar->setShowsCancelButton(false, true);
    bar->resignFirstResponder();
    searchBarTextDidChange(bar, QString());
}

void KVRThreadViewController::filterContentForSearchText(const QString &text)
{
    m_searchResults.clear();
    for (const KVRThreadObjectPtr &thread : std::as_const(m_threads))
        if (thread->title().contains(text, Qt::CaseInsensitive))
            m_searchResults.append(thread);
    foundation::log(QStringLiteral("Search results: %1").arg(m_searchResults.size()));
}

// ---- Switching to the catalogue ----------------------------------------------------------------------------

void KVRThreadViewController::makePost()
{
    // The form gets this screen as its delegate, so a new thread comes back through
    // newThreadCreatedOnBoardSubjectCommentIdentifier.
    m_createThreadController = KVRBoardScreens::presentNewThreadForm(this, this, m_board, limits());
}

void KVRThreadViewController::newThreadCreatedOnBoardSubjectCommentIdentifier(const QString &board,
                                                                              const std::optional<QString> &subject,
                                                                              const std::optional<QString> &comment,
                                                                              const QString &identifier)
{
    // The new thread opens in a thread view, with the subject it was posted with as its title.
    KVRPostViewController *view = KVRBoardScreens::threadViewOfNewThread(board, subject, comment, identifier, limits());
    view->setSubject(subject.value_or(QString()));
    KVRBoardScreens::pushThreadView(this, view);
}

void KVRThreadViewController::switchView()
{
    // Without a navigation stack there is no screen to replace.
    if (!navigationController())
        return;
    // The catalogue gets the board, page count and limits this screen was given.
    auto *catalogue = new KVRCatalogueCollectionViewController;
    catalogue->setBoard(m_board);
    catalogue->setMaxPages(m_maxPages);
    catalogue->setMaxFileSize(m_maxFileSize);
    catalogue->setMaxWebMSize(m_maxWebMSize);
    catalogue->setMaxCommentChars(m_maxCommentChars);
    // This screen, and only this one, makes way for the catalogue.
    KVRBoardScreens::replaceScreen(this, catalogue);
}

// ---- Colour scheme -----------------------------------------------------------------------------------------

void KVRThreadViewController::setThemeWithColourScheme(int scheme)
{
    if (m_searchBar)
        m_searchBar->setBarTintColor(KVRColours::threadCellColour());
    // Returns the text colour for the scheme; the header lines and titles use it.
    m_themeTextColour = KVRColours::getTextColoursAndThemeWithScheme(scheme);
    if (ui::RefreshControl *rc = refreshControl()) {
        rc->setBackgroundColor(KVRColours::backgroundColour());
        rc->setTintColor(KVRColours::labelTextColor());
    }
    if (m_spinner) {
        m_spinner->setTintColor(KVRColours::labelTextColor());
        m_spinner->setColor(KVRColours::labelTextColor());
    }
    if (m_loadedAllPagesLabel)
        m_loadedAllPagesLabel->setTextColor(KVRColours::placeholderLabelColour());
    if (m_retryButton)
        m_retryButton->setTintColor(m_themeTextColour);
    m_nameLabelColour = KVRColours::nameColour();
    // Header lines carry colours, so all of them are built again with the new ones.
    m_headers.clear();
    if (isViewLoaded() && tableView()->totalNumberOfRows() > 0)
        tableView()->reloadData();
}

void KVRThreadViewController::completeSimpleThemeChange(const foundation::Notification &)
{
    setThemeWithColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
}

// ---- Rows --------------------------------------------------------------------------------------------------

int KVRThreadViewController::tableViewNumberOfRowsInSection(ui::TableView *, int)
{
    // Rows come from shownThreads, the same list threadAtRow and rowOfThread read, so indices
    // always agree.
    return int(shownThreads().size());
}

KVRThreadObjectPtr KVRThreadViewController::threadAtRow(int row) const
{
    const QList<KVRThreadObjectPtr> &list = shownThreads();
    // Returns null for a row outside the list.
    return row >= 0 && row < list.size() ? list.at(row) : nullptr;
}

int KVRThreadViewController::rowOfThread(const QString &threadID) const
{
    const QList<KVRThreadObjectPtr> &list = shownThreads();
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i)->threadID() == threadID)
            return i;
    // -1 means the thread is not shown now; callers then leave rows alone.
    return -1;
}

ui::TableViewCell *KVRThreadViewController::tableViewCellForRowAtIndexPath(ui::TableView *tableView,
                                                                           const ui::IndexPath &indexPath)
{
    // The static_cast holds because this identifier is registered for KVRThreadViewCell only.
    auto *cell = static_cast<KVRThreadViewCell *>(tableView->dequeueReusableCell(kThreadCell, indexPath));
    if (const KVRThreadObjectPtr thread = threadAtRow(indexPath.row))
        fillCell(cell, *thread);
    return cell;
}

const text::AttributedString &KVRThreadViewController::headerForThread(const KVRThreadObject &thread)
{
    // Header lines are built once per thread and scheme; rows scrolling back into view reuse them.
    const QString threadID = thread.threadID();
    auto header = m_headers.constFind(threadID);
    if (header == m_headers.cend()) {
        text::AttributedString line = KVRSharedMethods::attributedTextFromNameRelativeTimePostNumberNameColourTextColourCapCode(
            thread.name(), thread.relativeTime(), threadID, m_nameLabelColour, m_themeTextColour, thread.capcodeValue());
        KVRSharedMethods::appendImageAttchmentsFromCapcodeLockedStickyToAttributedString(
            thread.capcodeValue(), thread.locked(), thread.stickied(), line);
        // The returned reference points into m_headers and holds only until the cache is changed
        // or cleared, so callers use it at once.
        header = m_headers.insert(threadID, line);
    }
    return *header;
}

void KVRThreadViewController::fillCell(KVRThreadViewCell *cell, const KVRThreadObject &thread)
{
    const QString threadID = thread.threadID();
    // Every async callback started below checks this value before touching the row.
    cell->setProperty(kThreadIDProperty, threadID);

    // One long-press recogniser per row, carrying the thread it shows now.
    ui::GestureRecognizer *press = nullptr;
    // A reused row keeps the recogniser added at its first fill.
    for (ui::GestureRecognizer *r : cell->gestureRecognizers())
        if (qobject_cast<KVRLongPressGestureRecognizer *>(r))
            press = r;
    if (!press) {
        QPointer<KVRThreadViewController> self(this);
        auto *recognizer = new KVRLongPressGestureRecognizer([self](ui::GestureRecognizer *r) {
            if (self)
                self->longPressCellWithThreadID(r, r->data().toString());
        });
        recognizer->setParent(cell);
        cell->addGestureRecognizer(recognizer);
        press = recognizer;
    }
    // Updated on every fill, so a long press on a reused row reports the thread it shows now.
    press->setData(threadID);

    cell->nameLabel()->setAttributedText(headerForThread(thread));

    ui::ImageView *flag = cell->flagImageView();
    if (!thread.countryCode().isEmpty()) {
        // The callbacks act only while the row still shows this thread.
        QPointer<KVRThreadViewCell> weak(cell);
        // True only while the cell still exists and still shows the thread the load was started
        // for.
        auto stillShows = [weak, threadID] { return weak && weak->property(kThreadIDProperty).toString() == threadID; };
        KVRSharedMethods::getCountryFlagForCountryCodeImageURLImageViewTrollCompletionFailure(
            thread.countryCode(), thread.countryURL(), flag, m_board == QLatin1String("pol"),
            [weak, stillShows](const QImage &) {
                // A loaded flag moves the name 32 points right to make room.
                if (stillShows())
                    weak->setFlagLeft(KVRThreadViewCell::kFlagLeftWithFlag);
            },
            [weak, stillShows] {
                // A failed flag load puts the name back at 8 points.
                if (stillShows())
                    weak->setFlagLeft(KVRThreadViewCell::kFlagLeftWithoutFlag);
            });
    } else {
        // No country: a flag load still running for the row's previous thread is cancelled and its
        // image cleared.
        image::cancelImageLoad(flag);
        flag->setImage(QImage());
        cell->setFlagLeft(KVRThreadViewCell::kFlagLeftWithoutFlag);
    }

    // Called on every fill, so a text-size change takes effect as rows are filled again.
    cell->applyFontSize();
    cell->title()->setText(thread.title());
    cell->title()->setTextColor(m_themeTextColour);
    cell->title()->setVerticalAlignment(KVRTitleLabel::Top);

    // The words for the counts come from KVRUitilities, chosen by count.
    cell->repliesImagesCount()->setText(QStringLiteral("%1 %2, %3 %4.")
                                            .arg(thread.replies())
                                            .arg(KVRUitilities::repliesStringWithCount(thread.replies()))
                                            .arg(thread.images())
                                            .arg(KVRUitilities::imagesStringWithCount(thread.images())));

    KVRButton *thumbnail = cell->thumbnailImageView();
    // A missing or invalid thumbnail address shows the missing-picture image and cannot be
    // clicked.
    if (thread.thumbnailURL().isValid() && !thread.thumbnailURL().isEmpty()) {
        // A picture that cannot be had (a deleted file) shows as missing rather than loading for ever.
        QPointer<KVRThreadViewCell> weak(cell);
        image::setImageWithRequest(thumbnail, ui::StateNormal, image::ImageRequest(thread.thumbnailURL()),
                                   ui::imageNamed(QStringLiteral("LoadingThumbnail.png")), nullptr,
                                   [weak, threadID](const image::LoadError &) {
                                       // The missing-picture image is set only if the row still
                                       // shows this thread.
                                       if (weak && weak->property(kThreadIDProperty).toString() == threadID)
                                           weak->thumbnailImageView()->setImage(
                                               ui::imageNamed(QStringLiteral("Thread404.png")), ui::StateNormal);
                                   });
        // imageTapped reads the thread number from the button to find the picture to open at.
        thumbnail->setData(threadID);
        // A click on the picture opens the board's pictures at this thread's.
        thumbnail->setUserInteractionEnabled(!thread.imageURL().isEmpty());
        // Set on every fill: a reused cell has dropped its actions, and one action is never set twice.
        thumbnail->removeAllActions();
        // The weak pointer keeps the action from passing a deleted button to imageTapped.
        QPointer<KVRButton> button(thumbnail);
        thumbnail->addAction(ui::ControlEvent::TouchUpInside, [this, button] {
            if (button)
                imageTapped(button);
        });
    } else {
        thumbnail->setImage(ui::imageNamed(QStringLiteral("Thread404.png")), ui::StateNormal);
        thumbnail->setUserInteractionEnabled(false);
    }
    cell->setNeedsLayout();
}

void KVRThreadViewController::tableViewWillDisplayCellForRowAtIndexPath(ui::TableView *, ui::TableViewCell *cell,
                                                                         const ui::IndexPath &)
{
    // Rows are separated edge to edge.
    cell->setSeparatorInset(ui::EdgeInsets{});
}

qreal KVRThreadViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    const qreal measured = calculatedHeightAtIndexPath(indexPath);
    // Example: a 260-point measure gives 200, and a 40-point measure gives 70.
    return std::clamp<qreal>(measured, 70, 200);
}

qreal KVRThreadViewController::calculatedHeightAtIndexPath(const ui::IndexPath &indexPath)
{
    const KVRThreadObjectPtr thread = threadAtRow(indexPath.row);
    // A row without a thread keeps the least height.
    if (!thread)
        return 70;
    const double fontSize = KVRSettingsManager::sharedManager()->fontSize();
    // A new width or text size invalidates every cached height at once.
    if (m_heightsWidth != m_threadLabelWidth || m_heightsFontSize != fontSize) {
        m_heights.clear();
        m_heightsWidth = m_threadLabelWidth;
        m_heightsFontSize = fontSize;
    }
    const auto cached = m_heights.constFind(thread->threadID());
    if (cached != m_heights.cend())
        return *cached;
    const QFontMetricsF metrics(titleFont(fontSize));
    const QRectF r = metrics.boundingRect(QRectF(0, 0, std::max<qreal>(1, m_threadLabelWidth), 1e7),
                                          Qt::TextWordWrap | Qt::AlignLeft, thread->title());
    // Example: a title 34 high and a header with no extra height give 34 + 49 = 83.
    qreal height = std::ceil(r.height()) + 49;
    // Icons or wrapping in the header add only what goes beyond its one text line. The width
    // depends on whether the thread has a flag.
    height += KVRThreadViewCell::extraHeaderHeight(
        headerForThread(*thread), KVRThreadViewCell::headerWidthForTitleWidth(m_threadLabelWidth, !thread->countryCode().isEmpty()));
    m_heights.insert(thread->threadID(), height);
    return height;
}

// ---- Opening and the thread's options ----------------------------------------------------------------------

QVariantMap KVRThreadViewController::prepareThreadReference(const QString &board, const KVRThreadObject &thread)
{
    // The post view builds its screen from these keys: board, thread number, scheme, title text,
    // HTML title and thumbnail address.
    QVariantMap reference;
    reference.insert(QStringLiteral("board"), board);
    reference.insert(QStringLiteral("number"), thread.threadID());
    reference.insert(QStringLiteral("colourScheme"), KVRSettingsManager::sharedManager()->currentTheme());
    reference.insert(QStringLiteral("subtitle"), KVRSharedMethods::safeObjectWithObject(thread.title()));
    reference.insert(QStringLiteral("htmlTitle"), KVRSharedMethods::safeObjectWithObject(thread.htmlTitle()));
    // An empty thumbnail address goes in as an empty QVariant, not as an empty string.
    reference.insert(QStringLiteral("thumbnailURL"),
                     KVRSharedMethods::safeObjectWithObject(thread.thumbnailURL().isEmpty()
                                                                ? QVariant()
                                                                : QVariant(thread.thumbnailURL().toString())));
    return reference;
}

void KVRThreadViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    const KVRThreadObjectPtr thread = threadAtRow(indexPath.row);
    ui::NavigationController *nav = navigationController();
    // Nothing opens for a stale row or when there is no navigation stack.
    if (!thread || !nav)
        return;
    auto *view = new KVRPostViewController(prepareThreadReference(m_board, *thread));
    // The title is set from the subject here, not by the post view.
    view->setHasSetTitle(true);
    view->setSubject(thread->subject());
    nav->pushViewController(view, ui::areAnimationsEnabled());
}

void KVRThreadViewController::longPressCellWithThreadID(ui::GestureRecognizer *recognizer, const QString &threadID)
{
    // The menu opens once per press, at its start, and never while a search is active.
    if (recognizer->state() != ui::GestureRecognizerState::Began || isSearchActive())
        return;
    showOptionsMenuForThreadID(threadID);
}

void KVRThreadViewController::showOptionsMenuForThreadID(const QString &threadID)
{
    // A thread that is no longer shown gets no menu.
    if (rowOfThread(threadID) < 0)
        return;
    auto *sheet = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("THREAD_OPTIONS")),
                                                                QString(), ui::AlertControllerStyle::ActionSheet);
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    QPointer<KVRThreadViewController> self(this);
    sheet->addAction(foundation::tr(QStringLiteral("HIDE")), ui::AlertActionStyle::Destructive,
                     [self, threadID](ui::AlertAction *) {
                         if (self)
                             self->hideThreadWithThreadIdentifier(threadID);
                     });
    sheet->addAction(foundation::tr(QStringLiteral("REPORT")), ui::AlertActionStyle::Default,
                     [self, threadID](ui::AlertAction *) {
                         if (self)
                             KVRReportViewController::presentOver(self, self->m_board, threadID);
                     });
    presentViewController(sheet, true);
}

void KVRThreadViewController::hideThreadWithThreadIdentifier(const QString &threadID)
{
    // Stored first, so the next load leaves the thread out while converting.
    KVRSettingsManager::sharedManager()->hideThreadBoard(threadID, m_board);
    // The row is found before removal, because afterwards the thread is no longer in the list.
    const int row = rowOfThread(threadID);
    auto without = [&threadID](QList<KVRThreadObjectPtr> &list) {
        list.removeIf([&threadID](const KVRThreadObjectPtr &t) { return t->threadID() == threadID; });
    };
    without(m_threads);
    without(m_searchResults);
    // The animated delete runs only if the thread had a row in the list shown now.
    if (row >= 0) {
        tableView()->beginUpdates();
        tableView()->deleteRowsAtIndexPaths({ui::IndexPath{0, row}}, ui::TableViewRowAnimation::Automatic);
        tableView()->endUpdates();
    }
    QPointer<KVRThreadViewController> self(this);
    // Half a second later the whole table reloads, after the delete animation, so every row
    // matches the lists.
    foundation::dispatchMainAfter(0.5, [self] {
        if (self && self->isViewLoaded())
            self->tableView()->reloadData();
    });
}

void KVRThreadViewController::imageTapped(KVRButton *button)
{
    const QString threadID = button->data().toString();
    KVRThreadObjectPtr tapped;
    // Searches all loaded threads, not just search results. If none matches, tapped stays null.
    for (const KVRThreadObjectPtr &thread : std::as_const(m_threads))
        if (thread && thread->threadID() == threadID)
            tapped = thread;
    // The photo list is made once as a child of this screen and reused for later clicks.
    if (!m_photoList)
        m_photoList = new KVRThreadPhotoList(this);
    // The browser gets every loaded thread and opens at the clicked one.
    m_photoList->openOverThreads(m_threads, tapped.get());
}
