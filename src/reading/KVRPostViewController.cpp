#include "reading/KVRPostViewController.h"

#include "common/AppDimensions.h"
#include "common/KVRGestureRecognizers.h"
#include "common/KVRLoadingDataView.h"
#include "common/KVRSharedMethods.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/text/bidi.h"
#include "platform/text/font_loading.h"
#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh_control.h"
#include "platform/views/navigation_progress_bar.h"
#include "platform/views/tip_bubble.h"
#include "platform/views/toolbar_drawer.h"
#include "reading/KVRPostCells.h"
#include "reading/KVRThreadPreviousStateManager.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>


namespace {

const QString kTextCell = QStringLiteral("TextCell");
const QString kPostCell = QStringLiteral("PostCell");
constexpr qreal kFooterWidth = 320;
constexpr qreal kFooterHeight = 50;
constexpr double kSecondScrollDelay = 0.3;
constexpr double kDrawerFadeSeconds = 0.2;

} // namespace

KVRPostViewController::KVRPostViewController(QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Plain, parent)
{
}

KVRPostViewController::KVRPostViewController(const QVariantMap &threadReference, QObject *parent)
    : KVRPostViewController(parent)
{
    setDetailItem(threadReference);
}

KVRPostViewController::~KVRPostViewController()
{
    *m_alive = false;
    destroyTimer();
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_threadDataSource) {
        m_threadDataSource->cancel();
        m_threadDataSource->setDelegate(nullptr);
        // A single-post view still open keeps reading the thread's posts.
        if (m_threadDataSource.use_count() == 1) {
            // A thread's posts and their rendered comments can be many megabytes: freed off the main thread.
            QList<KVRPostObjectPtr> comments = m_threadDataSource->comments();
            QList<KVRAttributedComment> rendered = m_threadDataSource->attributedComments();
            m_threadDataSource->setComments({});
            m_threadDataSource->setIdentifiers({});
            m_threadDataSource->setAttributedComments({});
            foundation::dispatchBackground(
                [comments = std::move(comments), rendered = std::move(rendered)] {});
        }
        m_threadDataSource.reset();
    }
    m_api.reset();
    // The drawer, the callout and the title-bar recogniser live in the navigation controller's views.
    delete m_tapRecon.data();
    if (m_drawer)
        m_drawer->deleteLater();
    if (m_subjectCallout && m_subjectCallout->parentWidget() != view())
        m_subjectCallout->deleteLater();
}

// ---- Opening ---------------------------------------------------------------------------------------------

void KVRPostViewController::setDetailItem(const QVariantMap &detailItem)
{
    if (detailItem == m_detailItem && !m_detailItem.isEmpty())
        return;
    m_detailItem = detailItem;
    m_board = detailItem.value(QStringLiteral("board")).toString();
    m_thread = detailItem.value(QStringLiteral("number")).toString();
    setTitle(KVRSharedMethods::stringFromHTMLSubjectCommentLimitText(detailItem.value(QStringLiteral("subtitle")),
                                                                     QVariant(), true));
}

QString KVRPostViewController::titleForWindow()
{
    const QString shown = ui::TableViewController::titleForWindow();
    if (m_board.isEmpty())
        return shown;
    const QString board = QStringLiteral("/%1/").arg(m_board);
    // The title is the poster's subject: isolated, so that a direction control in it cannot turn the
    // board and the application's name around.
    return shown.isEmpty() ? board : board + QStringLiteral(" \u2014 ") + text::isolatedText(shown);
}

void KVRPostViewController::setTitle(const QString &title)
{
    ui::TableViewController::setTitle(KVRSharedMethods::stringByRemovingLinesFromString(title));
}

void KVRPostViewController::prepareAhead()
{
    ui::prefetchImagesNamed({QStringLiteral("Menu.png"), QStringLiteral("LoadingImage.png"), QStringLiteral("Download.png"),
                             QStringLiteral("WatcherAdd.png"), QStringLiteral("Link.png"), QStringLiteral("Down.png"),
                             QStringLiteral("Plus.png"), QStringLiteral("Information.png")});
    KVRBasePostCell::measureHeaderLineInBackground();
    foundation::dispatchBackground([] {
        KVRSharedMethods::stringFromHTMLSubjectCommentLimitText(QStringLiteral("<b>Aa</b> &amp; <i>0</i>"), QVariant(),
                                                                true);
    });
}

void KVRPostViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    ui::TableView *table = tableView();
    // Rows take the calculated heights (worked out from the rendered comments without laying out a cell)
    // and the table keeps them until a row reloads or the width changes.
    table->registerClass<KVRPostTextViewCell>(kTextCell);
    table->registerClass<KVRPostImageViewCell>(kPostCell);

    m_commentPrefix = QString();
    m_navigationController = navigationController();

    if (!m_subject.isEmpty()) {
        m_subjectCallout = new views::TipBubble(m_subject);
        if (m_navigationController) {
            auto *press = new KVRLongPressGestureRecognizer([](ui::GestureRecognizer *r) {
                KVRSettingsManager::sharedManager()->postCalloutNotification(static_cast<int>(r->state()));
            });
            press->setParent(m_navigationController->navigationBar());
            m_navigationController->navigationBar()->addGestureRecognizer(press);
            m_tapRecon = press;
        }
    }

    auto *footer = new ui::View(QRectF(0, 0, kFooterWidth, kFooterHeight));
    auto *button = new ui::Button(ui::ButtonType::System);
    button->setTitle(foundation::tr(QStringLiteral("LOAD_MORE_COMMENTS")), ui::StateNormal);
    button->setFrame(footer->bounds());
    button->setAutoresizingMask(ui::FlexibleWidth);
    QPointer<KVRPostViewController> self(this);
    button->addAction(ui::ControlEvent::TouchUpInside, [self] {
        if (self)
            self->loadMoreComments();
    });
    footer->addSubview(button);
    m_tableFooter = footer;
    m_tableFooterButton = button;
    m_loadBatchSize = kLoadBatchSize;
    m_loadedComments = kLoadBatchSize;
    tryToLoadCachedThreadState();
    table->setTableFooterView(footer);

    // Quitting (the last window closed, or a quit asked of the application) leaves the thread too.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { saveReadingPosition(); });

    auto &centre = foundation::NotificationCenter::defaultCenter();
    centre.addObserver(this, KVRNotification::UpdateThreadRefresh, [this](const foundation::Notification &) {
        updateTimer();
    });
    centre.addObserver(this, KVRNotification::ChangeTheme, [this](const foundation::Notification &n) {
        completeSimpleThemeChange(n);
    });
    centre.addObserver(this, KVRNotification::UpdateThread, [this](const foundation::Notification &) {
        setNeedsUpdate();
    });
    centre.addObserver(this, KVRNotification::ShowSubjectCallout, [this](const foundation::Notification &n) {
        showSubjectCallout(n);
    });

    m_loadingView = new KVRLoadingDataView(foundation::tr(QStringLiteral("LOADING")));
    m_loadingView->setType(KVRLoadingDataView::Both);
    table->setEmptyView(m_loadingView);
    m_loadingView->setupViews();
    // A first load that failed leaves nothing else on screen to refresh with.
    m_loadingView->setRetryAction(foundation::tr(QStringLiteral("TRY_AGAIN")), [self] {
        if (self)
            self->loadPosts();
    });

    // The drawer itself is made in a later pass (see giveDrawerPictures): it is hidden until the menu
    // button drops it, and its bar of buttons is a good part of a frame to make.
    // Picture-only buttons: their names show as tooltips. The drawer's pictures are drawn off the main
    // thread (see giveDrawerPictures); the menu button shows at once and has its picture from the start.
    auto item = [this](const char *image, const char *name, std::function<void(ui::BarButtonItem *)> action) {
        const QString picture = QString::fromLatin1(image);
        const bool now = picture == QLatin1String("Menu.png");
        auto *b = new ui::BarButtonItem(now ? ui::imageNamed(picture) : QImage(), ui::BarButtonItemStyle::Plain,
                                        std::move(action), this);
        b->setAccessibilityLabel(foundation::tr(QString::fromLatin1(name)));
        if (!now)
            m_drawerPictures.emplace_back(b, picture);
        return b;
    };
    m_downloadButton = item("Download.png", "DOWNLOAD_ALL_MEDIA", [this](ui::BarButtonItem *b) { downloadMedia(b); });
    m_watchButton = item("WatcherAdd.png", "WATCH_THREAD", [this](ui::BarButtonItem *) { addToWatcher(); });
    m_shareButton = item("Link.png", "SHARE", [this](ui::BarButtonItem *) { shareLink(); });
    m_downButton = item("Down.png", "JUMP_TO_END", [this](ui::BarButtonItem *) { scrollDown(); });
    m_addButton = item("Plus.png", "REPLY", [this](ui::BarButtonItem *b) { makeReply(b); });
    m_menuButton = item("Menu.png", "THREAD_OPTIONS", [this](ui::BarButtonItem *b) { showDrawer(b); });
    m_informationButton = item("Information.png", "THREAD_INFORMATION", [this](ui::BarButtonItem *) { showInformation(); });
    navigationItem()->setRightBarButtonItem(m_menuButton);
    auto *space = new ui::BarButtonItem(ui::BarButtonSystemItem::FlexibleSpace, {}, this);
    m_drawerItems = {m_informationButton, space, m_downloadButton, space, m_watchButton, space, m_downButton,
                     space, m_shareButton, space, m_addButton};
    enableDrawerButtons(false);

    table->setSeparatorInset(ui::EdgeInsets{});
    table->setSeparatorStyle(ui::TableViewSeparatorStyle::SingleLine);

    // Drawn on a worker, like the drawer's pictures: the first image row comes after the posts do.
    {
        std::vector<QString> pictures{QStringLiteral("LoadingImage.png")};
        for (const auto &[button, picture] : m_drawerPictures)
            pictures.push_back(picture);
        QPointer<KVRPostViewController> self(this);
        foundation::dispatchBackground([self, pictures] {
            for (const QString &picture : pictures)
                ui::imageNamed(picture); // kept by the picture cache for the main thread
            // In a pass of the event loop of its own (a timer's), not with whatever else is queued for the
            // pass that shows the screen: the drawer's buttons take the pictures there.
            foundation::dispatchMainAsync([self] {
                if (self)
                    QTimer::singleShot(1, self, [self] { self->giveDrawerPictures(); });
            });
        });
    }

    m_api = std::make_unique<KVR4ChanAPI>();
    m_api->setDelegate(this);

    setThemeWithColourSchemeSender(int(KVRSettingsManager::sharedManager()->currentTheme()), nullptr);

    m_imageLabelEdges = KVRSettingsManager::sharedManager()->thumbnailSize() + 24;
    m_textLabelEdges = 16;
    updateLabelWidth();

    loadPosts();
    // The header line's height is measured on a worker (at start-up already, unless the font changed).
    KVRBasePostCell::measureHeaderLineInBackground();
    prepareCellFonts();
}

void KVRPostViewController::tryToLoadCachedThreadState()
{
    qint64 loaded = m_loadedComments;
    qint64 position = m_cachedPosition;
    if (KVRThreadPreviousStateManager::getLoadedCountCurrentPositionForThreadBoard(&loaded, &position, m_thread,
                                                                                   m_board)) {
        // A stored count below one batch (or a damaged one) still shows a whole batch.
        m_loadedComments = std::max(loaded, m_loadBatchSize);
        m_cachedPosition = position;
        m_scrollToCachedPosition = true;
    } else {
        m_loadedComments = m_loadBatchSize;
    }
}

// ---- Loading ---------------------------------------------------------------------------------------------

views::NavigationProgressBar *KVRPostViewController::progressBar() const
{
    if (m_leftStack)
        return nullptr;
    return views::NavigationProgressBar::forNavigationController(navigationController());
}

void KVRPostViewController::loadPosts(QObject *sender)
{
    Q_UNUSED(sender)
    // A view that has left its stack sends no more requests.
    if (m_leftStack)
        return;
    if (m_loadingView) {
        m_loadingView->setMessage(foundation::tr(QStringLiteral("LOADING")));
        m_loadingView->startAnimating();
    }
    destroyTimer();
    // Posts still being measured for their first screen are shown before the next load starts.
    if (m_firstScreenStage)
        showReceivedPosts();
    // Asked for again, a thread that answered "gone" gets its chance to be back.
    m_threadGone = false;
    if (ui::RefreshControl *rc = refreshControl())
        rc->beginRefreshing();
    if (!m_threadDataSource) {
        m_threadDataSource = std::make_shared<KVRThreadDataSource>(m_board, m_thread);
        m_threadDataSource->setDelegate(this);
    }
    m_loading = true;
    m_threadDataSource->loadPosts();
}

bool KVRPostViewController::refreshByKey()
{
    if (isViewLoaded() && !m_leftStack && !refreshControl()) {
        loadPosts();
        return true;
    }
    return ui::TableViewController::refreshByKey();
}

void KVRPostViewController::refreshIfNotEmpty()
{
    // A load under way arms the next timer itself when it ends.
    if (m_leftStack || m_loading || m_threadGone)
        return;
    // Switching automatic refresh off posts nothing, so a timer armed before may still run once.
    if (!KVRSettingsManager::sharedManager()->automaticThreadRefresh())
        return;
    if (postCount() > 0 || m_lastLoadFailed)
        loadPosts();
}

void KVRPostViewController::updateTimer()
{
    foundation::log(QStringLiteral("UPDATE TIMER"));
    destroyTimer();
    if (m_leftStack || m_threadGone)
        return;
    const auto settings = KVRSettingsManager::sharedManager()->snapshot();
    if (!settings->automaticThreadRefresh)
        return;
    const qint64 interval = settings->threadRefreshInterval;
    QPointer<KVRPostViewController> self(this);
    m_refreshTimer = std::make_unique<foundation::Timer>(double(interval), false, [self](foundation::Timer &) {
        if (self)
            self->refreshIfNotEmpty();
    });
    foundation::log(QStringLiteral("%1\n%2").arg(interval).arg(QStringLiteral("refresh timer (%1 s, one-shot)").arg(interval)));
}

void KVRPostViewController::destroyTimer()
{
    if (!m_refreshTimer)
        return;
    m_refreshTimer->invalidate();
    // The timer may be the one whose action runs now: free it from the event loop, not from inside it.
    m_refreshTimer.release()->deleteLater();
}

void KVRPostViewController::makeRefreshControlIfNeeded()
{
    if (refreshControl())
        return;
    auto *rc = new ui::RefreshControl();
    rc->setBackgroundColor(KVRColours::backgroundColour());
    rc->setTintColor(KVRColours::labelTextColor());
    QPointer<KVRPostViewController> self(this);
    rc->addAction(ui::ControlEvent::ValueChanged, [self] {
        if (self)
            self->loadPosts();
    });
    setRefreshControl(rc);
}

void KVRPostViewController::completeRefresh()
{
    if (views::NavigationProgressBar *bar = progressBar())
        bar->finishProgress();
    if (ui::RefreshControl *rc = refreshControl())
        rc->endRefreshing();
}

void KVRPostViewController::dataSourceRequestedPosts(KVRThreadDataSource *)
{
    if (views::NavigationProgressBar *bar = progressBar()) {
        bar->setProgress(0, false);
        bar->showProgress();
        bar->setIndeterminate(true);
    }
}

void KVRPostViewController::dataSourceWillBeginToParsePosts(KVRThreadDataSource *)
{
    if (views::NavigationProgressBar *bar = progressBar()) {
        bar->setIndeterminate(false);
        bar->showProgress();
    }
}

void KVRPostViewController::dataSourceParsedPostTotalPosts(KVRThreadDataSource *, qint64 parsed, qint64 total)
{
    if (total <= 0)
        return;
    if (views::NavigationProgressBar *bar = progressBar())
        bar->setProgress(double(float(parsed) / float(total)), false);
}

void KVRPostViewController::dataSourceParsedAllPosts(KVRThreadDataSource *)
{
    if (views::NavigationProgressBar *bar = progressBar())
        bar->setProgress(1, false);
    if (!m_leftStack)
        makeRefreshControlIfNeeded();
    completeRefresh();
}

void KVRPostViewController::dataSourceReceivedPosts(KVRThreadDataSource *)
{
    invalidateHeights();
    m_firstScreenStage = 0;
    // A thread's first posts: the rows of its first screen are laid out a few at a time over the next
    // turns of the event loop (their fonts loading with them), and the table then takes them at once. Laid
    // out in one turn, a screen of comments held the window for more than a frame. Later loads add rows
    // to a table already showing, and are shown at once.
    if (rowCount() > 0 && tableView()->numberOfRowsInSection(0) == 0 && isViewLoaded()) {
        m_roughFilled = 0;
        const int first = m_scrollToCachedPosition && m_cachedPosition >= 0 && m_cachedPosition < rowCount()
            ? int(m_cachedPosition) : 0;
        m_firstScreenTextCells = m_firstScreenImageCells = 0;
        m_firstScreenStage = ++m_stageCounter;
        const quint64 stage = m_firstScreenStage;
        QTimer::singleShot(0, this, [this, stage, first] { measureFirstScreen(stage, first, 0); });
        return;
    }
    showReceivedPosts();
}

void KVRPostViewController::setFirstScreenPassBudget(qint64 nanoseconds)
{
    m_firstScreenPassBudgetNs = std::max<qint64>(0, nanoseconds);
}

void KVRPostViewController::measureFirstScreen(quint64 stage, int row, qreal filled)
{
    if (stage != m_firstScreenStage || !m_threadDataSource)
        return;
    QElapsedTimer clock;
    clock.start();
    const qint64 budgetNs = m_firstScreenPassBudgetNs;
    if (syncLabelWidths())
        filled = 0; // every row is measured again at the new width
    // The fonts every row draws in first, each not loaded yet in a turn of its own; and the header line's
    // height, which every row's height takes, measured on a worker meanwhile.
    if (KVRBasePostCell::isMeasuringHeaderLine() || loadOneColdFont(-1)) {
        foundation::inLaterTurn(this, [this, stage, row, filled] { measureFirstScreen(stage, row, filled); });
        return;
    }
    const int rows = int(rowCount());
    const int posts = int(postCount());
    const qreal screen = std::max<qreal>(tableView()->height(), 1);
    // Shown in a pass of its own, not after a pass's measuring: the table's layout and its first paint
    // of a screen of rows are a good part of a frame already.
    if ((row >= rows || filled >= screen) && m_roughFilled >= posts) {
        showReceivedPosts(true);
        return;
    }
    // Each row's lines are drawn once off screen too: the table's first paint then finds their glyphs
    // drawn already instead of drawing a whole screen of text for the first time in one frame.
    const qreal ratio = tableView()->devicePixelRatioF();
    QImage scratch(QSize(std::max(1, int(std::ceil(tableView()->width()))), 160) * ratio,
                   QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(ratio);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    const QList<int> &types = m_threadDataSource->postTypes();
    // At least one row a turn, whatever the budget.
    for (bool first = true; row < rows && filled < screen && (first || clock.nsecsElapsed() < budgetNs); first = false) {
        // A font the rows are drawn in that was not used before costs milliseconds to load: it gets a turn
        // of its own, the row being measured in a later one.
        if (loadOneColdFont(row, first))
            break;
        filled += calculatedHeightForRowAtIndexPathManual(ui::IndexPath::forRow(row, 0), true);
        if (auto measured = m_measuredLayouts.find(row); measured != m_measuredLayouts.end())
            measured->second.layout->draw(&painter, QPointF(0, 0));
        // The row's cell is made now too: the table then shows the whole screen from cells made already.
        const bool image = row < types.size() && types.at(row) == 1;
        int &cells = image ? m_firstScreenImageCells : m_firstScreenTextCells;
        tableView()->prepareReusableCells(image ? kPostCell : kTextCell, ++cells);
        ++row;
    }
    painter.end();
    // Then the quick guesses of the other rows, which the table's first reload asks of every row. At least
    // one batch a turn, whatever the budget: a turn whose setting up alone outlasts it (a loaded machine)
    // would otherwise come back for ever and the posts would never show.
    for (bool first = true; m_roughFilled < posts && (first || clock.nsecsElapsed() < budgetNs); first = false) {
        const int end = std::min(posts, m_roughFilled + 250);
        for (; m_roughFilled < end; ++m_roughFilled)
            roughHeightForRow(m_roughFilled);
    }
    foundation::inLaterTurn(this, [this, stage, row, filled] { measureFirstScreen(stage, row, filled); });
}

void KVRPostViewController::showReceivedPosts(bool finishInLaterPass)
{
    m_firstScreenStage = 0;
    m_loading = false;
    m_lastLoadFailed = false;
    enableDrawerButtons(true);
    KVRThreadDataSource *source = m_threadDataSource.get();
    // A thread opened by its address shows its own title once its opening post is here, as one opened
    // from the catalogue does from the start.
    if (source && !source->comments().isEmpty()) {
        const QString ownTitle = KVRSharedMethods::stringFromHTMLSubjectCommentLimitText(source->htmlTitle(), QVariant(), true);
        if (!isKnownTitle(m_detailItem.value(QStringLiteral("subtitle"))))
            setTitle(ownTitle);
        // The title bar's long press and a watched record show the thread's subject, not the placeholder.
        if (!m_subject.isEmpty() && !isKnownTitle(m_subject))
            m_subject = ownTitle;
        mendWatchedRecord();
    }
    // New posts come below: the reader stays on the row they were reading.
    reloadKeepingAnchor();
    if (m_loadingView)
        m_loadingView->stopAnimating();
    if (ui::RefreshControl *rc = refreshControl())
        rc->endRefreshing();

    std::weak_ptr<bool> alive = m_alive;
    m_finishingPosts = true;
    if (finishInLaterPass) {
        // The first screen's rows take this pass and its paint: the rest comes in a pass of its own, the
        // footer showing already what that leaves it showing.
        setFooterTitle();
        setFooterColour();
        foundation::inLaterTurn(this, [this] { finishReceivedPosts(); });
    } else {
        foundation::dispatchMainAsync([this, alive] {
            if (auto a = alive.lock(); a && *a)
                finishReceivedPosts();
        });
    }

    if (m_scrollToCachedPosition) {
        m_scrollToCachedPosition = false;
        // A stored row that no longer exists (or a damaged negative one) is not scrolled to.
        if (m_cachedPosition >= 0 && m_cachedPosition < rowCount()) {
            // Rows take their real heights as they come near the screen; the second scroll lands exactly.
            const ui::IndexPath target = ui::IndexPath::forRow(int(m_cachedPosition), 0);
            tableView()->scrollToRowAtIndexPath(target, ui::TableViewScrollPosition::Top, false);
            tableView()->layoutIfNeeded();
            tableView()->scrollToRowAtIndexPath(target, ui::TableViewScrollPosition::Top, false);
        }
    }
}

void KVRPostViewController::finishReceivedPosts()
{
    m_finishingPosts = false;
    setFooterTitle();
    reloadKeepingAnchor();
    setFooterColour();
    updateTimer();
    tryToScrollDown();
    computeHeightsInBackground();
}

void KVRPostViewController::dataSourceReceievedNoNewPosts(KVRThreadDataSource *)
{
    m_loading = false;
    m_lastLoadFailed = false;
    completeRefresh();
    if (m_loadingView && rowCount() > 0)
        m_loadingView->stopAnimating();
    updateTimer();
}

void KVRPostViewController::dataSourceFetchingPostsFailedWithError(KVRThreadDataSource *, const net::HttpError &error)
{
    // The load is over: the indicators stop, the posts already shown stay.
    m_loading = false;
    m_lastLoadFailed = true;
    if (views::NavigationProgressBar *bar = progressBar())
        bar->cancelProgress();
    if (ui::RefreshControl *rc = refreshControl())
        rc->endRefreshing();
    const bool gone = error.statusCode() == 404;
    const QString message = foundation::tr(gone                  ? QStringLiteral("THREAD_GONE")
                                           : error.unanswered() ? QStringLiteral("THREAD_NO_ANSWER")
                                                                : QStringLiteral("THREAD_LOAD_FAILED"));
    foundation::log(gone ? QStringLiteral("404'd") : QStringLiteral("Thread load failed: %1").arg(error.message));
    if (m_loadingView)
        m_loadingView->stopAnimatingWithMessage(message);
    // A thread opened by its address has no title of its own until its posts come: once the load has ended
    // without them the title says what happened, never "Loading…".
    if (rowCount() == 0 && !isKnownTitle(m_detailItem.value(QStringLiteral("subtitle"))))
        setTitle(gone ? foundation::tr(QStringLiteral("THREAD_NOT_FOUND"))
                      : foundation::tr(QStringLiteral("NO. %@")).replace(QStringLiteral("%@"), m_thread));
    // F5 and the table's "Refresh" work from the empty screen too.
    if (!m_leftStack)
        makeRefreshControlIfNeeded();
    if (rowCount() > 0 && !m_leftStack && isViewVisible())
        KVRSharedMethods::showMessageInTableViewControllerWithMessageDetail(this, foundation::tr(QStringLiteral("ERROR")), message);
    if (gone) {
        // A thread that is gone does not come back: stop asking for it.
        m_threadGone = true;
        destroyTimer();
        return;
    }
    // Keep refreshing by timer: a passing failure must not end automatic refresh for good.
    updateTimer();
}

void KVRPostViewController::dataSourceAnswerIsLate(KVRThreadDataSource *)
{
    // A reader waiting on an empty screen learns that the board has not answered yet; the load goes on
    // and its outcome replaces the note. Posts on screen stay readable meanwhile.
    if (m_loading && m_loadingView && rowCount() == 0)
        m_loadingView->setMessage(foundation::tr(QStringLiteral("STILL_TRYING")));
}

void KVRPostViewController::dataSourceSpoilerRevealedAtIndex(KVRThreadDataSource *, qint64 row)
{
    if (row < 0 || row >= rowCount())
        return;
    if (size_t(row) < m_heightCache.size())
        m_heightCache[size_t(row)] = -1;
    if (size_t(row) < m_roughCache.size())
        m_roughCache[size_t(row)] = -1;
    tableView()->reloadRowsAtIndexPaths({ui::IndexPath::forRow(int(row), 0)}, ui::TableViewRowAnimation::Fade);
}

// ---- Batches and scrolling ------------------------------------------------------------------------------

qint64 KVRPostViewController::postCount() const
{
    return m_threadDataSource ? m_threadDataSource->comments().size() : 0;
}

qint64 KVRPostViewController::rowCount() const
{
    return std::max<qint64>(0, std::min(postCount(), m_loadedComments));
}

bool KVRPostViewController::shouldEnableFooterButton() const
{
    return m_loadedComments < postCount();
}

void KVRPostViewController::loadMoreComments()
{
    if (!shouldEnableFooterButton()) {
        loadPosts();
        return;
    }
    m_loadedComments += m_loadBatchSize;
    loadMoreCommentsToNumber(m_loadedComments);
}

void KVRPostViewController::loadMoreCommentsToNumber(qint64 count)
{
    loadMoreCommentsToNumberOnlyIfLessThan(count, false);
}

void KVRPostViewController::loadMoreCommentsToNumberOnlyIfLessThan(qint64 count, bool onlyIfLessThan)
{
    if (onlyIfLessThan && m_loadedComments >= count)
        return;
    // Asked for the rows it shows already, the table has nothing to change (a reload of thousands of rows
    // is not free).
    if (count == m_loadedComments && isViewLoaded() && !m_firstScreenStage
        && tableView()->numberOfRowsInSection(0) == rowCount())
        return;
    m_loadedComments = count;
    // The rows above keep the reader's place: the new rows come below what they were reading.
    reloadKeepingAnchor();
    setFooterColour();
    if (!shouldEnableFooterButton() && m_tableFooterButton)
        m_tableFooterButton->setTitle(foundation::tr(QStringLiteral("REFRESH")), ui::StateNormal);
}

void KVRPostViewController::setFooterTitle()
{
    if (m_tableFooterButton)
        m_tableFooterButton->setTitle(shouldEnableFooterButton() ? foundation::tr(QStringLiteral("LOAD_MORE_COMMENTS"))
                                                                 : foundation::tr(QStringLiteral("REFRESH")),
                                      ui::StateNormal);
}

void KVRPostViewController::setFooterColour()
{
    if (!m_tableFooterButton)
        return;
    m_tableFooterButton->setBackgroundColor(rowCount() % 2 == 1 ? KVRColours::darkThreadCellColour()
                                                                : KVRColours::threadCellColour());
}

void KVRPostViewController::scrollDown()
{
    const int rows = tableView()->numberOfRowsInSection(0);
    if (rows <= 0)
        return;
    tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(rows - 1, 0), ui::TableViewScrollPosition::Bottom, true);
    // Rows near the end take their real heights as they come into view; scroll once more after that.
    std::weak_ptr<bool> alive = m_alive;
    foundation::dispatchMainAfter(kSecondScrollDelay, [this, alive] {
        auto a = alive.lock();
        if (!a || !*a)
            return;
        const int n = tableView()->numberOfRowsInSection(0);
        if (n > 0)
            tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(n - 1, 0), ui::TableViewScrollPosition::Bottom,
                                                true);
    });
}

void KVRPostViewController::tryToScrollDown()
{
    if (m_shouldScrollToBottom && rowCount() > 0) {
        m_shouldScrollToBottom = false;
        scrollDown();
    }
}

ui::IndexPath KVRPostViewController::indexPathForImageInThreadAtIndex(qint64 index) const
{
    if (!m_threadDataSource || index < 0)
        return ui::IndexPath::forRow(-1, 0);
    const QList<int> &types = m_threadDataSource->postTypes();
    qint64 seen = 0;
    for (qsizetype row = 0; row < types.size(); ++row) {
        if (types.at(row) != 1)
            continue;
        if (seen == index)
            return ui::IndexPath::forRow(int(row), 0);
        ++seen;
    }
    // Beyond the thread's image posts: no row.
    return ui::IndexPath::forRow(-1, 0);
}

void KVRPostViewController::setNeedsUpdate()
{
    m_needsUpdate = true;
}

void KVRPostViewController::cancel()
{
    // A failed load keeps telling why until the next load starts.
    if (m_loadingView && !m_lastLoadFailed)
        m_loadingView->setMessage(foundation::tr(QStringLiteral("LOADING")));
    m_cancelled = true;
}

void KVRPostViewController::createdNewReply()
{
    foundation::log(QStringLiteral("New reply created."));
    m_shouldScrollToBottom = true;
    loadPosts();
}

// ---- Colour scheme ---------------------------------------------------------------------------------------

void KVRPostViewController::setThemeWithColourSchemeSender(int scheme, const foundation::Notification *sender)
{
    cancel();
    m_oldThemeTextColour = m_themeTextColour;
    m_themeTextColour = KVRColours::getTextColoursAndThemeWithScheme(scheme);
    m_nameTextColour = KVRColours::nameColour();
    if (views::NavigationProgressBar *bar = progressBar())
        bar->setPrimaryColor(m_themeTextColour);
    if (ui::RefreshControl *rc = refreshControl()) {
        rc->setBackgroundColor(KVRColours::backgroundColour());
        rc->setTintColor(KVRColours::labelTextColor());
    }
    if (m_tableFooterButton)
        m_tableFooterButton->setTintColor(m_themeTextColour);
    setFooterColour();
    if (sender)
        m_needsThemeChange = true;
}

void KVRPostViewController::completeSimpleThemeChange(const foundation::Notification &notification)
{
    setThemeWithColourSchemeSender(int(KVRSettingsManager::sharedManager()->currentTheme()), &notification);
}

void KVRPostViewController::changeColourOfPosts()
{
    if (!m_threadDataSource || m_threadDataSource->attributedComments().isEmpty())
        return;
    const QRgb old = m_oldThemeTextColour.rgba();
    text::Attributes recolour;
    recolour.setForeground(m_themeTextColour);
    QList<KVRAttributedComment> comments = m_threadDataSource->attributedComments();
    for (KVRAttributedComment &comment : comments) {
        if (!comment)
            continue;
        auto changed = std::make_shared<text::AttributedString>(*comment);
        bool any = false;
        const auto &runs = comment->runs();
        for (size_t i = 0; i < runs.size(); ++i) {
            const text::Attributes &a = runs[i].attributes;
            if (a.has(text::Attribute::Foreground) && a.foreground().rgba() == old) {
                changed->addAttributes(recolour, comment->runRange(i));
                any = true;
            }
        }
        if (any)
            comment = std::move(changed);
    }
    m_threadDataSource->setAttributedComments(comments);
    tableView()->reloadSections({0}, ui::TableViewRowAnimation::Fade);
}

// ---- Life of the view ------------------------------------------------------------------------------------

void KVRPostViewController::viewWillAppear(bool animated)
{
    ui::TableViewController::viewWillAppear(animated);
    if (m_drawer)
        m_drawer->setAlpha(1);
}

void KVRPostViewController::viewDidAppear(bool animated)
{
    ui::TableViewController::viewDidAppear(animated);
    if (m_needsUpdate) {
        m_needsUpdate = false;
        m_api->cleanThread();
        // The thread's own client keeps the freshness mark; without forgetting it an unchanged thread
        // would keep the comments rendered under the previous settings.
        if (m_threadDataSource)
            m_threadDataSource->api().cleanThread();
        tableView()->reloadData();
        loadPosts();
    }
    if (m_needsThemeChange) {
        m_needsThemeChange = false;
        changeColourOfPosts();
    }
}

void KVRPostViewController::viewWillDisappear(bool animated)
{
    ui::TableViewController::viewWillDisappear(animated);
    // On the desktop a reader also leaves a thread by closing the window: remember where they were, as
    // going back does. (Covered by another screen, the position is the same one.)
    saveReadingPosition();
    if (m_subjectCallout)
        m_subjectCallout->dismissAnimated(false);
    removePopupMenu();
    if (views::NavigationProgressBar *bar = progressBar())
        bar->cancelProgress();
    // The drawer lies over the navigation controller's content: it goes with the view, whether the view
    // was popped or covered by another one, so its buttons never act on a thread no longer shown.
    if (m_drawer && m_drawer->isDrawerVisible()) {
        QPointer<views::ToolbarDrawer> drawer = m_drawer;
        ui::animate(kDrawerFadeSeconds, [drawer] {
            if (drawer)
                drawer->setAlpha(0);
        }, [drawer](bool) {
            if (drawer) {
                drawer->hideDrawer(false);
                drawer->setAlpha(1);
            }
        });
    }
}

void KVRPostViewController::viewDidLayoutSubviews()
{
    ui::TableViewController::viewDidLayoutSubviews();
    tableView()->setSeparatorInset(ui::EdgeInsets{});
}

void KVRPostViewController::didMoveToParentViewController(ui::ViewController *parent)
{
    ui::TableViewController::didMoveToParentViewController(parent);
    if (parent) {
        if (auto *nav = navigationController())
            m_navigationController = nav;
    } else if (!m_leftStack) {
        // Gone from the stack: nothing more is loaded, refreshed or drawn over the stack's bar.
        m_leftStack = true;
        cancel();
        if (m_threadDataSource)
            m_threadDataSource->cancel();
        destroyTimer();
        delete m_tapRecon.data();
        if (m_drawer)
            m_drawer->hideDrawer(false);
        if (m_subjectCallout)
            m_subjectCallout->dismissAnimated(false);
    }
    saveReadingPosition();
}

KVRPostViewController::ReadingAnchor KVRPostViewController::readingAnchor()
{
    ReadingAnchor anchor;
    if (!isViewLoaded())
        return anchor;
    std::vector<ui::IndexPath> rows = tableView()->indexPathsForVisibleRows();
    if (rows.empty())
        return anchor;
    // The first row the reader can see: a row of which only a sliver shows above does not count.
    ui::TableView *table = tableView();
    const qreal top = table->contentOffset().y() + table->contentInset().top;
    std::sort(rows.begin(), rows.end());
    anchor.row = rows.front().row;
    for (const ui::IndexPath &ip : rows)
        if (table->rectForRowAtIndexPath(ip).bottom() > top + 1) {
            anchor.row = ip.row;
            break;
        }
    anchor.offset = top - table->rectForRowAtIndexPath(ui::IndexPath::forRow(anchor.row, 0)).top();
    return anchor;
}

void KVRPostViewController::restoreReadingAnchor(const ReadingAnchor &anchor)
{
    if (anchor.row < 0 || anchor.row >= rowCount())
        return;
    ui::TableView *table = tableView();
    const ui::IndexPath ip = ui::IndexPath::forRow(anchor.row, 0);
    // Rows coming on screen take their real heights, which can move the anchor once more.
    for (int pass = 0; pass < 3; ++pass) {
        const qreal wanted = table->rectForRowAtIndexPath(ip).top() + anchor.offset - table->contentInset().top;
        if (std::abs(table->contentOffset().y() - wanted) < 0.5)
            break;
        table->setContentOffset(QPointF(table->contentOffset().x(), wanted), false);
        table->layoutIfNeeded();
    }
}

void KVRPostViewController::reloadKeepingAnchor()
{
    const ReadingAnchor anchor = readingAnchor();
    tableView()->reloadData();
    restoreReadingAnchor(anchor);
}

void KVRPostViewController::saveReadingPosition()
{
    const ReadingAnchor anchor = readingAnchor();
    if (anchor.row < 0)
        return;
    KVRThreadPreviousStateManager::setLoadedCountCurrentPositionForThreadBoard(m_loadedComments, anchor.row, m_thread,
                                                                               m_board);
    foundation::log(QStringLiteral("Saved"));
}

// ---- The drawer ------------------------------------------------------------------------------------------

void KVRPostViewController::giveDrawerPictures()
{
    if (m_loadingImage.isNull())
        m_loadingImage = ui::imageNamed(QStringLiteral("LoadingImage.png"));
    if (m_drawerPictures.empty() || !isViewLoaded())
        return;
    // The bar is laid out once for all the pictures, not once per picture: a drawer not made yet is made
    // with them.
    std::vector<ui::BarButtonItem *> items;
    if (m_drawer) {
        items = m_drawer->items();
        m_drawer->setItems({});
    }
    for (const auto &[button, picture] : m_drawerPictures)
        if (button)
            button->setImage(ui::imageNamed(picture));
    m_drawerPictures.clear();
    if (m_drawer)
        m_drawer->setItems(items);
    else
        drawer();
}

views::ToolbarDrawer *KVRPostViewController::drawer()
{
    if (!m_drawer && isViewLoaded() && !m_drawerItems.empty()) {
        m_drawer = new views::ToolbarDrawer(tableView());
        m_drawer->setItems(m_drawerItems);
    }
    return m_drawer;
}

void KVRPostViewController::showDrawer(ui::BarButtonItem *)
{
    giveDrawerPictures();
    if (!drawer())
        return;
    ui::NavigationController *nav = navigationController();
    foundation::log(QStringLiteral("%1").arg(nav ? nav->metaObject()->className() : "no navigation controller"));
    if (m_drawer->isDrawerVisible())
        m_drawer->hideDrawer(true);
    else if (nav)
        m_drawer->showFromNavigationBar(nav->navigationBar(), true);
}
