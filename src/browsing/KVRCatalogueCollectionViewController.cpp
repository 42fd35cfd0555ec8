/*
 * The catalogue screen of one board. It asks KVR4ChanAPI for the catalogue, then builds thread
 * objects on a background thread, leaving out threads with a bad number, threads the reader hid
 * and titles caught by the board's filters. It shows them as tiles in a balanced-column grid.
 * m_threads holds the whole list; while m_searchResults has a value the grid shows that instead,
 * and threadForIndexPath reads from whichever is shown. m_answerGeneration makes a later answer
 * win over an earlier one, and m_leftStack stops all loading once the screen has left its
 * navigation stack. The grid's header carries the search field and the sort button, a selected
 * tile pushes the thread, and a held press offers hide and report.
 */
#include "browsing/KVRCatalogueCollectionViewController.h"

#include "posting/KVRReportViewController.h"

#include "browsing/KVRBoardScreens.h"
#include "browsing/KVRCatalogueCollectionViewCell.h"
#include "browsing/KVRSearchCollectionReusableView.h"
#include "browsing/KVRThreadViewController.h"
#include "common/KVRButton.h"
#include "common/KVRLoadingDataView.h"
#include "common/KVRSharedMethods.h"
#include "common/KVRThemedLabel.h"
#include "theme/LightAndDark.h"
#include "platform/foundation/bundle.h"
#include "model/KVRJSONReading.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/image/view_loading.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_field.h"
#include "platform/ui/toolbar.h"
#include "media/KVRThreadPhotoList.h"
#include "platform/text/html_renderer.h"
#include "reading/KVRPostViewController.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QLineEdit>
#include <QSet>
#include <QTimer>
#include <algorithm>

namespace {

// The tiles' reuse identifier: viewDidLoad registers KVRCatalogueCollectionViewCell under it, and
// collectionViewCellForItemAtIndexPath casts what it dequeues on that basis.
const QString kCatalogueCell = QStringLiteral("CatalogueCell");
const QString kHeaderView = QStringLiteral("HeaderView");


} // namespace

// Every column has the fixed width kCellWidth; each item's height is asked of
// collectionViewLayoutHeightForItemAtIndexPath and the header's of
// collectionViewLayoutHeightForHeaderInSection.
YBCollectionViewBalancedColumnLayout *KVRCatalogueCollectionViewController::catalogueLayout()
{
    auto *layout = new YBCollectionViewBalancedColumnLayout;
    layout->setInterItemSpacingY(kInterItemSpacing);
    layout->setCellWidth(uint(kCellWidth));
    // The search field lives in the header: it stays while no thread matches what is typed.
    layout->setKeepsHeadersOfEmptySections(true);
    return layout;
}

// The layout is made and handed to the base class before any member of this screen exists.
KVRCatalogueCollectionViewController::KVRCatalogueCollectionViewController(QObject *parent)
    : ui::CollectionViewController(catalogueLayout(), parent)
{
}

KVRCatalogueCollectionViewController::~KVRCatalogueCollectionViewController()
{
    // The theme observer's lambda captures this, so it must be removed before the screen goes, or
    // a later theme change would call into a destroyed object.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // Comments of a whole board can be many megabytes: freed off the main thread.
    foundation::dispatchBackground([threads = std::move(m_threads), results = std::move(m_searchResults)] {});
}

// Set this before the view loads: loadCatalogue, called from viewDidLoad, does nothing while
// m_board is empty. The title is the translated text with its "%@" replaced by the board code.
void KVRCatalogueCollectionViewController::setBoard(const QString &board)
{
    m_board = board;
    setTitle(foundation::tr(QStringLiteral("/%@/_CATALOGUE")).replace(QLatin1String("%@"), board));
}

// ---- set-up ----------------------------------------------------------------------------------------------

void KVRCatalogueCollectionViewController::viewDidLoad()
{
    // The API and its delegate are set up, and the header and tile classes registered, before
    // loadCatalogue and before the grid dequeues anything.
    ui::CollectionViewController::viewDidLoad();
    ui::CollectionView *grid = collectionView();
    // The screen deselects (and recolours) the item the user came back from itself, once it has appeared.
    setClearsSelectionOnViewWillAppear(false);

    // The screen owns its API object; as delegate it gets receivedCatalogue,
    // fetchingCatalogueFailedWithError and answerIsLate.
    m_api = std::make_unique<KVR4ChanAPI>();
    m_api->setDelegate(this);

    foundation::NotificationCenter::defaultCenter().addObserver(this, KVRNotification::ChangeTheme,
                                                                [this](const foundation::Notification &) {
                                                                    completeSimpleThemeChange();
                                                                });

    grid->registerSupplementaryClass(YBCollectionViewBalancedColumnHeaderKind, kHeaderView,
                                     [] { return new KVRSearchCollectionReusableView; });
    grid->registerClass<KVRCatalogueCollectionViewCell>(kCatalogueCell);

    // This button opens the paged board index in this screen's place (switchView).
    auto *switchButton = new ui::BarButtonItem(ui::imageNamed(QStringLiteral("ThreadView.png")), ui::BarButtonItemStyle::Plain,
                                               [this](ui::BarButtonItem *) { switchView(); }, this);
    switchButton->setAccessibilityLabel(foundation::tr(QStringLiteral("PAGED")));
    auto *addButton = new ui::BarButtonItem(ui::BarButtonSystemItem::Add, [this](ui::BarButtonItem *) { makePost(); }, this);
    navigationItem()->setRightBarButtonItems({addButton, switchButton});

    // The loading view must exist before the first answer: failLoading and answerIsLate only write
    // to it when it is there.
    showLoadingView();
    // Colours are set before any tile is made; setThemeWithColourScheme needs the view loaded,
    // which it is by now.
    completeSimpleThemeChange();
    loadCatalogue();
}

void KVRCatalogueCollectionViewController::viewDidAppear(bool animated)
{
    ui::CollectionViewController::viewDidAppear(animated);
    if (m_fromThreadView) {
        // The board index the user switched from gives its place to this screen: going back leads to
        // what was under it. Only that one screen goes, after the push that brought this one has ended.
        m_fromThreadView = false;
        // The removal waits one turn of the event loop so it runs after the push has ended; the
        // QPointer covers a screen destroyed in between.
        QPointer<KVRCatalogueCollectionViewController> self(this);
        QTimer::singleShot(0, this, [self] {
            ui::NavigationController *nav = self ? self->navigationController() : nullptr;
            if (!nav)
                return;
            auto stack = nav->viewControllers();
            const auto me = std::find(stack.begin(), stack.end(), self.data());
            // Nothing is removed when this screen is gone from the stack, sits at its bottom, or
            // has anything other than a KVRThreadViewController right under it.
            if (me == stack.end() || me == stack.begin() || !qobject_cast<KVRThreadViewController *>(*(me - 1)))
                return;
            stack.erase(me - 1);
            nav->setViewControllers(stack, false);
        });
    }
    ui::CollectionView *grid = collectionView();
    // Selection is cleared here rather than on appearing, so the tile the reader came back from
    // fades from the highlight colour back to the normal one.
    for (const ui::IndexPath &ip : grid->indexPathsForSelectedItems()) {
        grid->deselectItemAtIndexPath(ip, animated);
        collectionViewSetColourOfCellAtIndexPathColourAnimated(grid, ip, m_normalCellColour, true);
    }
}

void KVRCatalogueCollectionViewController::didMoveToParentViewController(ui::ViewController *parent)
{
    ui::CollectionViewController::didMoveToParentViewController(parent);
    // Runs once, on the first removal from a parent; m_leftStack then blocks loadCatalogue,
    // refresh and every answer handler.
    if (parent || m_leftStack)
        return;
    // Off the stack: late answers are dropped and nothing is asked again.
    m_leftStack = true;
    foundation::log(QStringLiteral("POP!"));
    if (m_api)
        m_api->cancel();
}

// Null before the view loads, and also until the first load ends, because setupRefreshControl is
// only called from endLoading.
ui::RefreshControl *KVRCatalogueCollectionViewController::refreshControl()
{
    return isViewLoaded() ? collectionView()->refreshControl() : nullptr;
}

// ---- loading ---------------------------------------------------------------------------------------------

void KVRCatalogueCollectionViewController::showLoadingView()
{
    // Made once and set as the grid's empty view; later calls only put back the loading message
    // and restart the animation.
    if (!m_loadingView) {
        m_loadingView = new KVRLoadingDataView(foundation::tr(QStringLiteral("LOADING")));
        collectionView()->setEmptyView(m_loadingView);
        // The header with its search field stays on screen above whatever the empty grid says: the
        // reader can type in it while the catalogue loads, or when nothing matches.
        collectionView()->setEmptyViewTopInset(kHeaderHeight);
        m_loadingView->setupViews();
        QPointer<KVRCatalogueCollectionViewController> self(this);
        // A retry pressed while a load is already running is ignored.
        m_loadingView->setRetryAction(foundation::tr(QStringLiteral("RETRY")), [self] {
            if (self && !self->m_loading)
                self->refresh();
        });
    }
    m_loadingView->setMessage(foundation::tr(QStringLiteral("LOADING")));
    m_loadingView->startAnimating();
    collectionView()->layoutIfNeeded();
}

void KVRCatalogueCollectionViewController::loadCatalogue()
{
    // Nothing is asked after leaving the stack, before viewDidLoad made the API, or without a
    // board.
    if (m_leftStack || !m_api || m_board.isEmpty())
        return;
    // m_loading stays true until endLoading, which both the success path and the failure path
    // call.
    m_loading = true;
    m_api->loadCatalogueForBoard(m_board);
}

void KVRCatalogueCollectionViewController::refresh()
{
    if (m_leftStack)
        return;
    // The spinner starts only when the pull gesture has not already started it.
    if (ui::RefreshControl *rc = refreshControl(); rc && !rc->isRefreshing())
        rc->beginRefreshing();
    // An empty grid shows that it loads again (a failure replaced the loading view by its message).
    if (m_threads.isEmpty())
        showLoadingView();
    loadCatalogue();
}

bool KVRCatalogueCollectionViewController::refreshByKey()
{
    // Before the first load ends there is no refresh control, so the key starts a reload here;
    // once one exists the key goes to the base class.
    if (isViewLoaded() && !m_leftStack && !refreshControl()) {
        refresh();
        return true;
    }
    return ui::CollectionViewController::refreshByKey();
}

void KVRCatalogueCollectionViewController::setupRefreshControl()
{
    // Idempotent: the control is made once, after the first load, so the first load cannot be
    // pulled again.
    if (refreshControl())
        return;
    auto *rc = new ui::RefreshControl();
    rc->setTintColor(KVRColours::labelTextColor());
    rc->setBackgroundColor(KVRColours::backgroundColour());
    QPointer<KVRCatalogueCollectionViewController> self(this);
    rc->addAction(ui::ControlEvent::ValueChanged, [self] {
        if (self)
            self->refresh();
    });
    collectionView()->setRefreshControl(rc);
}

// The end shared by every outcome: clears m_loading, stops the spinner and makes or ends the
// refresh control.
void KVRCatalogueCollectionViewController::endLoading()
{
    m_loading = false;
    if (m_loadingView)
        m_loadingView->stopAnimating();
    setupRefreshControl();
    if (ui::RefreshControl *rc = refreshControl())
        rc->endRefreshing();
}

void KVRCatalogueCollectionViewController::failLoading(const QString &message)
{
    // endLoading comes first, so m_loading is false before the message is placed and the grid
    // reloads.
    endLoading();
    // What is on screen stays and a passing overlay says the refresh failed; an empty grid says it once,
    // in its own place, wrapped to the window, with a button to try again.
    if (m_threads.isEmpty() && m_loadingView) {
        m_loadingView->stopAnimatingWithMessage(message + QLatin1Char('\n')
                                                + foundation::tr(QStringLiteral("PULL_TO_RETRY")));
    } else {
        KVRSharedMethods::showMessageInTableViewControllerWithMessageDetail(this, foundation::tr(QStringLiteral("ERROR")),
                                                                           message);
    }
    // Reloads so an empty grid shows its empty view with the message, and a full grid keeps its
    // tiles.
    collectionView()->reloadData();
}

void KVRCatalogueCollectionViewController::receivedCatalogue(const QVariantList &answer)
{
    if (m_leftStack)
        return;
    // An empty answer counts as a failure, with its own message.
    if (answer.isEmpty()) {
        // Nothing to show: said at once; the reader tries again by hand.
        failLoading(foundation::tr(QStringLiteral("UNABLE_TO_LOAD_CATALOGUE")));
        return;
    }

    KVRSettingsManager *settings = KVRSettingsManager::sharedManager();
    // Settings and the board code are read here on the main thread and copied into the background
    // work, which touches no member.
    const QStringList filters = settings->filtersForBoard(m_board);
    const std::optional<QStringList> hidden = settings->hiddenThreadsForBoard(m_board);
    const QString board = m_board;
    // Each answer takes a new number, and showCatalogue drops any answer whose number is no longer
    // the latest. For example, answer A gets 5 and a refresh's answer B gets 6; if A's background
    // work ends after B's, A arrives with 5 ≠ 6 and is dropped.
    const quint64 generation = ++m_answerGeneration;
    // Tiles as tall as their titles have them measured (laid out) here too.
    const std::optional<QFont> titleFont = settings->dynamicCatalogueCellHeight()
        ? std::optional(KVRCatalogueCollectionViewCell::titleFont()) : std::nullopt;
    QPointer<KVRCatalogueCollectionViewController> self(this);
    // Every tile's title is rendered from its opening post, a few hundred of them of any length: off the
    // main thread. A later answer replaces this one, and a catalogue left takes nothing.
    foundation::dispatchBackground([self, answer, filters, hidden, board, generation, titleFont] {
        auto threads = std::make_shared<QList<KVRThreadObjectPtr>>();
        threads->reserve(answer.size());
        // The hidden thread numbers become a set, so each thread is looked up once rather than
        // scanned for.
        const QSet<QString> hiddenSet = hidden ? QSet<QString>(hidden->begin(), hidden->end()) : QSet<QString>();
        for (const QVariant &entry : answer) {
            const QVariantMap thread = entry.toMap();
            // The number as text, used for the hidden-thread lookup and in the log line.
            const QString number = KVRSharedMethods::objectForKeyInDictionary(QStringLiteral("no"), thread).toString();
            // Thread numbers go into addresses and requests: a thread without a proper one is left out.
            if (!KVR4ChanAPI::isPostNumber(kvrjson::text(thread, QStringLiteral("no")))) {
                foundation::log(QStringLiteral("Left out a thread of /%1/ with the number \"%2\"").arg(board, number));
                continue;
            }
            if (hiddenSet.contains(number))
                continue;
            const QString title = KVRSharedMethods::stringFromHTMLSubjectCommentLimitText(
                KVRSharedMethods::objectForKeyInDictionary(QStringLiteral("sub"), thread),
                KVRSharedMethods::objectForKeyInDictionary(QStringLiteral("com"), thread), false);
            // Filters are matched against the rendered title; a match leaves the thread out.
            if (KVRSharedMethods::commentMatchesFiltersAttempt(title, filters, true))
                continue;
            threads->append(std::make_shared<const KVRThreadObject>(KVRThreadObject::fromDictionary(thread, board, title)));
        }
        std::shared_ptr<const KVRCatalogueCollectionViewCell::TitleLayouts> layouts;
        if (titleFont) {
            QStringList titles;
            titles.reserve(threads->size());
            for (const KVRThreadObjectPtr &thread : std::as_const(*threads))
                titles << thread->title();
            layouts = KVRCatalogueCollectionViewCell::layOutTitles(titles, *titleFont);
        }
        // Back on the main thread; self is checked there, since the screen may have been destroyed
        // while the work ran.
        foundation::dispatchMainAsync([self, generation, threads, layouts]() mutable {
            if (!self)
                return;
            if (layouts) {
                // takeTitleLayouts asserts the main thread; titles already in the shared cache
                // keep their earlier layouts.
                KVRCatalogueCollectionViewCell::takeTitleLayouts(*layouts);
                // Those not taken are freed off the main thread.
                foundation::dispatchBackground([layouts = std::move(layouts)] {});
            }
            self->showCatalogue(generation, std::move(*threads));
        });
    });
}

void KVRCatalogueCollectionViewController::showCatalogue(quint64 generation, QList<KVRThreadObjectPtr> threads)
{
    // Stale answers, and any answer after leaving the stack, are dropped.
    if (m_leftStack || generation != m_answerGeneration)
        return;
    // What was typed before any thread was here searched nothing: it filters the list that landed. Results
    // made over an earlier list stay until a new search.
    const bool searchedNothing = isSearching() && m_threads.isEmpty();
    // The list replaced (a refresh) is freed off the main thread, as the screen's own is.
    foundation::dispatchBackground([replaced = std::exchange(m_threads, std::move(threads))] {});

    // endLoading comes before showSearchResults, which only touches the loading view once
    // m_loading is false.
    endLoading();
    // The new list is not sorted by the screen. Marking it LastReply means picking that entry in
    // the sort sheet changes nothing, because sortWithFormat returns for the current method.
    m_currentSortMethod = LastReply;
    if (searchedNothing)
        m_searchResults = threadsMatching(m_searchTerm);
    // The reload keeps the field the reader may be typing in, and says when nothing matches.
    showSearchResults(headerSearchBar());
}

void KVRCatalogueCollectionViewController::answerIsLate()
{
    // An empty grid says the board has not answered yet; the tries go on and their outcome replaces the
    // note. Tiles on screen stay, with the refresh still turning.
    if (m_loading && !m_leftStack && m_threads.isEmpty() && m_loadingView)
        m_loadingView->setMessage(foundation::tr(QStringLiteral("STILL_TRYING")));
}

void KVRCatalogueCollectionViewController::fetchingCatalogueFailedWithError(const net::HttpError &error)
{
    if (m_leftStack)
        return;
    // Logs the status code, then the message, on the next line.
    foundation::log(QStringLiteral("%1\n%2").arg(error.statusCode()).arg(error.message));
    // The text comes from messageForNetworkError, which is also given the board-not-found text; it
    // is shown as the empty grid's note or as an overlay.
    failLoading(KVRSharedMethods::messageForNetworkError(error, foundation::tr(QStringLiteral("NETWORK_BOARD_NOT_FOUND"))));
}

// ---- the grid --------------------------------------------------------------------------------------------

bool KVRCatalogueCollectionViewController::isSearching() const
{
    // An empty result list still counts as searching: the grid then shows no tiles at all.
    return m_searchResults.has_value();
}

int KVRCatalogueCollectionViewController::collectionViewNumberOfItemsInSection(ui::CollectionView *, int)
{
    // The grid has one section; its count follows the shown list.
    return int(isSearching() ? m_searchResults->size() : m_threads.size());
}

KVRThreadObjectPtr KVRCatalogueCollectionViewController::threadForIndexPath(const ui::IndexPath &indexPath) const
{
    const QList<KVRThreadObjectPtr> &list = isSearching() ? *m_searchResults : m_threads;
    // Out of range gives null; cell, size and selection code each check for it.
    return indexPath.row >= 0 && indexPath.row < list.size() ? list.at(indexPath.row) : nullptr;
}

QSizeF KVRCatalogueCollectionViewController::sizeOfCellAtIndexPath(const ui::IndexPath &indexPath)
{
    // With the dynamic-height setting off, every tile has the same fixed size.
    if (!KVRSettingsManager::sharedManager()->dynamicCatalogueCellHeight())
        return {kCellWidth, kFixedCellHeight};
    const KVRThreadObjectPtr thread = threadForIndexPath(indexPath);
    const QString title = thread ? thread->title() : QString();
    // Measured in the font the title label really uses; a title keeps its height until that font changes.
    const QFont font = KVRCatalogueCollectionViewCell::titleFont();
    // A change of font (the FontSize setting) drops every height measured in the old one.
    if (font != m_measuredFont) {
        m_measuredFont = font;
        m_titleHeights.clear();
    }
    auto it = m_titleHeights.constFind(title);
    if (it == m_titleHeights.constEnd())
        it = m_titleHeights.insert(title, KVRCatalogueCollectionViewCell::titleHeight(title, font));
    // heightForTitle of an empty title gives the tile's fixed parts: 147 + 8 + 12 + 8 + 0 + 8 =
    // 183. The cached title height is added to that, so a title 51 points tall makes a tile 234
    // high.
    return {kCellWidth, KVRCatalogueCollectionViewCell::heightForTitle(QString(), font) + *it};
}

std::optional<double> KVRCatalogueCollectionViewController::collectionViewLayoutHeightForItemAtIndexPath(
    ui::CollectionView *, YBCollectionViewBalancedColumnLayout *, const ui::IndexPath &indexPath)
{
    return sizeOfCellAtIndexPath(indexPath).height();
}

std::optional<double> KVRCatalogueCollectionViewController::collectionViewLayoutHeightForHeaderInSection(
    ui::CollectionView *, YBCollectionViewBalancedColumnLayout *, int)
{
    return kHeaderHeight;
}

QString KVRCatalogueCollectionViewController::threadInfoStringWithRepliesImages(qint64 replies, qint64 images)
{
    // For example, 12 replies and 3 images give "R: 12 / I: 3".
    return QStringLiteral("R: %1 / I: %2").arg(replies).arg(images);
}

ui::CollectionViewCell *KVRCatalogueCollectionViewController::collectionViewCellForItemAtIndexPath(ui::CollectionView *grid,
                                                                                                   const ui::IndexPath &indexPath)
{
    // The static cast holds only because kCatalogueCell is registered to
    // KVRCatalogueCollectionViewCell alone.
    auto *cell = static_cast<KVRCatalogueCollectionViewCell *>(grid->dequeueReusableCell(kCatalogueCell, indexPath));
    const KVRThreadObjectPtr thread = threadForIndexPath(indexPath);
    cell->setup();
    // Made once per tile: the press asks which item the tile shows when it happens.
    connect(cell, &KVRCatalogueCollectionViewCell::longPressed, this, &KVRCatalogueCollectionViewController::longPressCell,
            Qt::UniqueConnection);
    // An index with no thread gets a bare tile.
    if (!thread)
        return cell;

    // The font is set on every fill, so a reused tile follows a changed FontSize setting, as the
    // size code does.
    cell->subjectLabel()->setFont(KVRCatalogueCollectionViewCell::titleFont());
    cell->subjectLabel()->setText(thread->title());
    cell->repliesImagesLabel()->setText(threadInfoStringWithRepliesImages(thread->replies(), thread->images()));

    KVRButton *thumbnail = cell->imageThumbnail();
    thumbnail->setContentMode(ui::ContentMode::Center);
    if (!thread->thumbnailURL().isEmpty()) {
        image::setImageWithRequest(thumbnail, ui::StateNormal, image::ImageRequest(thread->thumbnailURL()),
                                   ui::imageNamed(QStringLiteral("CatalogueLoading.png")));
        // The thread rides on the button; imageTapped reads it back to open the photo browser at
        // that picture.
        thumbnail->setData(QVariant::fromValue(thread));
        thumbnail->setUserInteractionEnabled(true);
        QPointer<KVRCatalogueCollectionViewController> self(this);
        // The old action is removed first, so a reused tile's thumbnail has only one.
        thumbnail->removeAllActions();
        thumbnail->addAction(ui::ControlEvent::TouchUpInside, [self](ui::Control *sender) {
            if (self)
                self->imageTapped(static_cast<KVRButton *>(sender));
        });
    } else {
        // Without a picture a click on it is a click on the tile: it opens the thread.
        thumbnail->setUserInteractionEnabled(false);
        image::cancelImageLoad(thumbnail, ui::StateNormal);
        thumbnail->setImage(ui::imageNamed(QStringLiteral("Catalogue404.png")), ui::StateNormal);
    }

    // The colours come from the last theme change; the highlight colour is applied only on a press
    // or a selection.
    cell->setBackgroundColor(m_normalCellColour);
    cell->repliesImagesLabel()->setTextColor(m_themeTextColour);
    cell->subjectLabel()->setTextColor(m_themeTextColour);
    return cell;
}

ui::CollectionReusableView *KVRCatalogueCollectionViewController::collectionViewViewForSupplementaryElementOfKind(
    ui::CollectionView *grid, const QString &kind, const ui::IndexPath &indexPath)
{
    // Only the balanced layout's header kind gets a view.
    if (kind != YBCollectionViewBalancedColumnHeaderKind)
        return nullptr;
    auto *header = static_cast<KVRSearchCollectionReusableView *>(grid->dequeueReusableSupplementaryView(kind, kHeaderView, indexPath));
    header->setTag(KVRSearchCollectionReusableView::Tag);
    // A header view builds its toolbar once; when it is reused it keeps the same search field and
    // sort button.
    if (!header->toolBar()) {
        auto *toolBar = new ui::Toolbar(header);
        auto *searchBar = new ui::SearchBar();
        searchBar->setPlaceholder(foundation::tr(QStringLiteral("SEARCH")));
        // The field sits on the toolbar's own background, one bar from edge to edge.
        searchBar->setSearchBarStyle(ui::SearchBarStyle::Minimal);
        // This screen handles the field's typing, search and cancel events.
        searchBar->setDelegate(this);
        auto *searchItem = new ui::BarButtonItem(searchBar, toolBar);
        auto *sortButton = new ui::BarButtonItem(ui::imageNamed(QStringLiteral("Sort.png")), ui::BarButtonItemStyle::Plain,
                                                 [this](ui::BarButtonItem *) { switchSort(); }, toolBar);
        sortButton->setAccessibilityLabel(foundation::tr(QStringLiteral("SORT")));
        toolBar->setItems({searchItem, sortButton});
        header->setToolBar(toolBar);
        header->setSearchBar(searchBar);
        header->setSortButton(sortButton);
        header->setNeedsLayout();
        KVRColours::setTextFieldColour(searchBar);
    }
    return header;
}

KVRSearchCollectionReusableView *KVRCatalogueCollectionViewController::headerView()
{
    if (!isViewLoaded())
        return nullptr;
    // The header is found among the grid's children by its tag and visibility; it is null while it
    // is scrolled out of view.
    for (auto *header : collectionView()->findChildren<KVRSearchCollectionReusableView *>())
        if (header->tag() == KVRSearchCollectionReusableView::Tag && header->isVisible())
            return header;
    return nullptr;
}

bool KVRCatalogueCollectionViewController::focusSearchField()
{
    if (!isViewLoaded())
        return false;
    // Its header is made only while the top of the grid shows: go there first.
    if (!headerSearchBar()) {
        ui::CollectionView *grid = collectionView();
        // Scrolls to the very top, including the top inset, and lays out at once so the header
        // exists before it is looked up again.
        grid->setContentOffset(QPointF(grid->contentOffset().x(), -grid->contentInset().top), false);
        grid->layoutIfNeeded();
    }
    ui::SearchBar *bar = headerSearchBar();
    return bar && bar->becomeFirstResponder();
}

ui::SearchBar *KVRCatalogueCollectionViewController::headerSearchBar()
{
    KVRSearchCollectionReusableView *header = headerView();
    return header ? header->searchBar() : nullptr;
}

// ---- touches and colours ---------------------------------------------------------------------------------

QColor KVRCatalogueCollectionViewController::highlightColourForColour(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    // Perceived brightness weights red, green and blue as 299, 587 and 114, on a 0–255 scale. For
    // example, white gives 255 and is darkened, while pure blue gives about 29 and is lightened.
    const double brightness = (rgb.redF() * 255 * 299 + rgb.greenF() * 255 * 587 + rgb.blueF() * 255 * 114) / 1000;
    return brightness >= 125 ? darkerColor(colour) : lighterColor(colour);
}

void KVRCatalogueCollectionViewController::collectionViewSetColourOfCellAtIndexPathColourAnimated(ui::CollectionView *grid,
                                                                                                 const ui::IndexPath &indexPath,
                                                                                                 const QColor &colour, bool animated)
{
    // A tile not on screen has no cell; it takes its colour when it is next filled.
    ui::CollectionViewCell *cell = grid->cellForItemAtIndexPath(indexPath);
    if (!cell)
        return;
    if (animated)
        ui::animate(0.2, [cell, colour] { cell->setBackgroundColor(colour); });
    else
        cell->setBackgroundColor(colour);
}

void KVRCatalogueCollectionViewController::collectionViewDidHighlightItemAtIndexPath(ui::CollectionView *grid, const ui::IndexPath &ip)
{
    collectionViewSetColourOfCellAtIndexPathColourAnimated(grid, ip, m_highlightCellColour, true);
}

void KVRCatalogueCollectionViewController::collectionViewDidUnhighlightItemAtIndexPath(ui::CollectionView *grid, const ui::IndexPath &ip)
{
    collectionViewSetColourOfCellAtIndexPathColourAnimated(grid, ip, m_normalCellColour, true);
}

void KVRCatalogueCollectionViewController::collectionViewDidDeselectItemAtIndexPath(ui::CollectionView *grid, const ui::IndexPath &ip)
{
    collectionViewSetColourOfCellAtIndexPathColourAnimated(grid, ip, m_normalCellColour, true);
}

// ---- opening a thread ------------------------------------------------------------------------------------

void KVRCatalogueCollectionViewController::prepareForIndexWithThreadObject(QVariantMap &reference, const ui::IndexPath &,
                                                                            const KVRThreadObject &thread) const
{
    // The thread view reads these keys; thumbnailURL is a null variant when the thread has no
    // picture.
    reference.insert(QStringLiteral("board"), m_board);
    reference.insert(QStringLiteral("number"), thread.threadID());
    reference.insert(QStringLiteral("colourScheme"), KVRSettingsManager::sharedManager()->currentTheme());
    reference.insert(QStringLiteral("subtitle"), thread.title());
    reference.insert(QStringLiteral("htmlTitle"), thread.htmlTitle());
    reference.insert(QStringLiteral("thumbnailURL"), thread.thumbnailURL().isEmpty() ? QVariant::fromValue(nullptr)
                                                                                       : QVariant(thread.thumbnailURL()));
}

void KVRCatalogueCollectionViewController::collectionViewDidSelectItemAtIndexPath(ui::CollectionView *grid, const ui::IndexPath &ip)
{
    // A click on a bare tile (no thread) does nothing.
    const KVRThreadObjectPtr thread = threadForIndexPath(ip);
    if (!thread)
        return;
    // The highlight stays on while the thread is open; viewDidAppear clears it on the way back.
    collectionViewSetColourOfCellAtIndexPathColourAnimated(grid, ip, m_highlightCellColour, false);
    openThread(thread, ip);
}

void KVRCatalogueCollectionViewController::openThread(const KVRThreadObjectPtr &thread, const ui::IndexPath &indexPath)
{
    // The thread view gets the board's limits, so posting from it knows them.
    KVRPostViewController *view = KVRBoardScreens::threadView(limits());
    QVariantMap reference;
    prepareForIndexWithThreadObject(reference, indexPath, *thread);
    view->setDetailItem(reference);
    view->setThreadLocked(thread->locked());
    view->setThreadStickied(thread->stickied());
    KVRBoardScreens::pushThreadView(this, view);
}

void KVRCatalogueCollectionViewController::makePost()
{
    // The form's controller is kept; this screen is its delegate and pushes the new thread when it
    // is made.
    m_createThreadController = KVRBoardScreens::presentNewThreadForm(this, this, m_board, limits());
}

void KVRCatalogueCollectionViewController::newThreadCreatedOnBoardSubjectCommentIdentifier(
    const QString &board, const std::optional<QString> &subject, const std::optional<QString> &comment,
    const QString &identifier)
{
    KVRBoardScreens::pushThreadView(this,
                                    KVRBoardScreens::threadViewOfNewThread(board, subject, comment, identifier, limits()));
}

// ---- switching to the board index ------------------------------------------------------------------------

void KVRCatalogueCollectionViewController::switchView()
{
    // Without a navigation controller there is no place to swap screens.
    if (!navigationController())
        return;
    // The index gets the board and its page count; the catalogue screen itself is replaced and not
    // kept.
    auto *index = new KVRThreadViewController(m_board, m_maxPages);
    // The limits go along, so a thread or a new post made from the index knows them too.
    index->setMaxFileSize(m_maxFileSize);
    index->setMaxWebMSize(m_maxWebMSize);
    index->setMaxCommentChars(m_maxCommentChars);
    // The board index takes this screen's place: going back from it leads to what was under the catalogue.
    KVRBoardScreens::replaceScreen(this, index);
}

// ---- colour scheme ---------------------------------------------------------------------------------------

void KVRCatalogueCollectionViewController::completeSimpleThemeChange()
{
    // The scheme number is passed on but not used: the colours come from KVRColours.
    setThemeWithColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
}

void KVRCatalogueCollectionViewController::setThemeWithColourScheme(int)
{
    // Before the view loads there is nothing to colour; viewDidLoad calls this again.
    if (!isViewLoaded())
        return;
    collectionView()->setBackgroundColor(KVRColours::backgroundColour());
    m_themeTextColour = KVRColours::labelTextColor();
    m_normalCellColour = KVRColours::threadCellColour();
    // The highlight is worked out from the cell colour, so it stays readable in light and dark
    // themes alike.
    m_highlightCellColour = highlightColourForColour(m_normalCellColour);
    KVRColours::setTextFieldColour(headerSearchBar());
    if (ui::RefreshControl *rc = refreshControl()) {
        rc->setTintColor(m_themeTextColour);
        rc->setBackgroundColor(KVRColours::backgroundColour());
    }
    // Reloads so every visible tile and the header take the new colours.
    collectionView()->reloadData();
}

// ---- search ----------------------------------------------------------------------------------------------

void KVRCatalogueCollectionViewController::searchBarTextDidBeginEditing(ui::SearchBar *searchBar)
{
    foundation::log(QStringLiteral("BEGUN"));
    searchBar->setShowsCancelButton(true, true);
}

void KVRCatalogueCollectionViewController::searchBarTextDidChange(ui::SearchBar *searchBar, const QString &text)
{
    // Clearing a field that was not searching changes nothing and skips the reload.
    if (text.isEmpty() && !m_searchResults)
        return;
    // The tiles shown are always those that match what the field holds: none when nothing matches.
    m_searchTerm = text;
    // An emptied field ends the search, and all threads show again.
    if (text.isEmpty())
        m_searchResults.reset();
    else
        m_searchResults = threadsMatching(text);
    showSearchResults(searchBar);
}

void KVRCatalogueCollectionViewController::showSearchResults(ui::SearchBar *searchBar)
{
    // Nothing matching says so under the field. With no threads at all the note is the load's own (that
    // it loads, or why it failed), and typing leaves it as it is.
    const bool nothing = m_searchResults && m_searchResults->isEmpty() && !m_threads.isEmpty();
    // The loading view is touched only after a list has landed and no load runs, so a load's
    // spinner or failure text is never overwritten.
    if (m_loadingView && !m_loading && !m_threads.isEmpty()) {
        if (nothing) {
            m_loadingView->stopAnimatingWithNote(foundation::tr(QStringLiteral("NO_RESULTS_FOUND")));
        } else {
            m_loadingView->stopAnimating();
            m_loadingView->setMessage(foundation::tr(QStringLiteral("LOADING")));
        }
    }
    // The reload passes the header through the grid's reuse: the reader keeps typing in the same field.
    QPointer<ui::SearchBar> field(searchBar);
    // Focus is read before the reload, since the reload can take the header's field out of the
    // focus chain.
    const bool typing = field && field->searchField()->lineEdit()->hasFocus();
    collectionView()->reloadData();
    if (typing && !field->searchField()->lineEdit()->hasFocus())
        field->becomeFirstResponder();
}

QList<KVRThreadObjectPtr> KVRCatalogueCollectionViewController::threadsMatching(const QString &term) const
{
    // A case-insensitive substring match on the rendered title; an empty term matches every
    // thread.
    QList<KVRThreadObjectPtr> matches;
    for (const KVRThreadObjectPtr &thread : m_threads)
        if (thread->title().contains(term, Qt::CaseInsensitive))
            matches.append(thread);
    return matches;
}

void KVRCatalogueCollectionViewController::searchBarSearchButtonClicked(ui::SearchBar *searchBar)
{
    foundation::log(QStringLiteral("search clicked."));
    searchWithTerm(searchBar->text());
}

void KVRCatalogueCollectionViewController::searchBarCancelButtonClicked(ui::SearchBar *searchBar)
{
    // Cancel clears the field, its focus and the search, so the full list shows again.
    searchBar->setText(QString());
    searchBar->setShowsCancelButton(false, true);
    searchBar->resignFirstResponder();
    m_searchTerm.clear();
    m_searchResults.reset();
    // Passing null means focus is not restored after the reload.
    showSearchResults(nullptr);
}

void KVRCatalogueCollectionViewController::searchWithTerm(const QString &term)
{
    // The grid shows the threads that match the term, none when none does; the overlay then says so
    // while the reader can go on typing.
    m_searchTerm = term;
    m_searchResults = threadsMatching(term);
    // The overlay appears only when threads exist and none match.
    if (m_searchResults->isEmpty() && !m_threads.isEmpty())
        KVRSharedMethods::showMessageInTableViewControllerWithMessageDetail(this, foundation::tr(QStringLiteral("ERROR")),
                                                                           foundation::tr(QStringLiteral("NO_RESULTS_FOUND")));
    showSearchResults(headerSearchBar());
}

// ---- sort ------------------------------------------------------------------------------------------------

QString KVRCatalogueCollectionViewController::sortKeyForMethod(qint32 method)
{
    // Any unknown method falls to the last-post date.
    switch (method) {
    case CreationDate: return QStringLiteral("creationDate");
    case ReplyCount: return QStringLiteral("replies");
    case ImageCount: return QStringLiteral("images");
    default: return QStringLiteral("lastPostDate");
    }
}

void KVRCatalogueCollectionViewController::switchSort()
{
    auto *sheet = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("SORT")), QString(),
                                                                ui::AlertControllerStyle::ActionSheet);
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    // keys is indexed by the method itself, so this holds only while LastReply through ImageCount
    // are 0 to 3, in this order.
    const char *keys[] = {"LAST_REPLY", "CREATION_DATE", "REPLY_COUNT", "IMAGE_COUNT"};
    QPointer<KVRCatalogueCollectionViewController> self(this);
    for (qint32 method = LastReply; method <= ImageCount; ++method)
        sheet->addAction(foundation::tr(QString::fromLatin1(keys[method])), ui::AlertActionStyle::Default, [self, method](ui::AlertAction *) {
            if (self)
                self->sortWithFormat(method);
        });
    presentViewController(sheet, true);
}

void KVRCatalogueCollectionViewController::sortWithFormat(qint32 format)
{
    // Choosing the current method, or a value outside the four, does nothing.
    if (format == m_currentSortMethod || format < LastReply || format > ImageCount)
        return;
    // Sorts in descending order by the chosen field; stable_sort keeps threads with equal values
    // in their current order.
    const auto newestFirst = [format](const KVRThreadObjectPtr &a, const KVRThreadObjectPtr &b) {
        switch (format) {
        case CreationDate: return a->creationDate() > b->creationDate();
        case ReplyCount: return a->replies() > b->replies();
        case ImageCount: return a->images() > b->images();
        default: return a->lastPostDate() > b->lastPostDate();
        }
    };
    // Only the shown list is sorted: while searching that is the results, and m_threads keeps its
    // order.
    QList<KVRThreadObjectPtr> &list = isSearching() ? *m_searchResults : m_threads;
    std::stable_sort(list.begin(), list.end(), newestFirst);
    m_currentSortMethod = format;
    ui::CollectionView *grid = collectionView();
    // The grid is reloaded both inside the batch and once it completes.
    grid->performBatchUpdates([grid] { grid->reloadData(); }, [grid](bool) { grid->reloadData(); });
}

// ---- thread options --------------------------------------------------------------------------------------

void KVRCatalogueCollectionViewController::longPressCell(KVRCatalogueCollectionViewCell *cell)
{
    if (!cell || !isViewLoaded())
        return;
    // A tile no longer in the grid has no index path, and so no menu.
    if (const auto ip = collectionView()->indexPathForCell(cell))
        showOptionsMenuAtIndexPath(*ip);
}

void KVRCatalogueCollectionViewController::showOptionsMenuAtIndexPath(const ui::IndexPath &indexPath)
{
    // One sheet at a time: a held press and the context menu of the same click raise one menu.
    if (isSearching() || m_optionsSheet || indexPath.row < 0 || indexPath.row >= m_threads.size())
        return;
    // The number is captured now; hiding uses it to find the thread again, whatever the grid does
    // while the sheet is open.
    const QString threadID = m_threads.at(indexPath.row)->threadID();
    auto *sheet = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("THREAD_OPTIONS")), QString(),
                                                                ui::AlertControllerStyle::ActionSheet);
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    QPointer<KVRCatalogueCollectionViewController> self(this);
    sheet->addAction(foundation::tr(QStringLiteral("HIDE")), ui::AlertActionStyle::Destructive, [self, indexPath, threadID](ui::AlertAction *) {
        if (self)
            self->hideThreadAtIndexPathThreadIdentifier(indexPath, threadID);
    });
    sheet->addAction(foundation::tr(QStringLiteral("REPORT")), ui::AlertActionStyle::Default, [self, threadID](ui::AlertAction *) {
        if (self)
            KVRReportViewController::presentOver(self, self->m_board, threadID);
    });
    // Kept so the check above refuses a second sheet while this one exists.
    m_optionsSheet = sheet;
    // Shown from the tab bar controller when there is one, otherwise from this screen.
    if (ui::TabBarController *tabs = tabBarController())
        tabs->presentViewController(sheet, true);
    else
        presentViewController(sheet, true);
}

void KVRCatalogueCollectionViewController::hideThreadAtIndexPathThreadIdentifier(const ui::IndexPath &indexPath,
                                                                                const QString &threadIdentifier)
{
    // The hide is stored first, so the next load leaves the thread out even when it can no longer
    // be found below.
    KVRSettingsManager::sharedManager()->hideThreadBoard(threadIdentifier, m_board);
    // The grid may have changed while the sheet was open (a reload, a sort): the thread is looked up by its
    // number, and the item at the old position is used only when it still shows that thread.
    int row = indexPath.row;
    if (row < 0 || row >= m_threads.size() || m_threads.at(row)->threadID() != threadIdentifier) {
        row = -1;
        for (int i = 0; i < m_threads.size(); ++i)
            if (m_threads.at(i)->threadID() == threadIdentifier) {
                row = i;
                break;
            }
    }
    // Not found: only the stored hide takes effect, and the grid is left as it is.
    if (row < 0)
        return;
    m_threads.removeAt(row);
    // The thread is also taken out of the results, so they never show a hidden thread.
    if (isSearching())
        m_searchResults->removeIf([&](const KVRThreadObjectPtr &t) { return t->threadID() == threadIdentifier; });
    ui::CollectionView *grid = collectionView();
    // While searching, row is a position in m_threads and not in the grid, so the whole grid
    // reloads instead of deleting that item.
    if (isSearching())
        grid->reloadData();
    else
        grid->deleteItemsAtIndexPaths({ui::IndexPath::forItem(row, 0)});
    QPointer<ui::CollectionView> guard(grid);
    // A full reload half a second later, once the deletion has played; the guard covers a grid
    // destroyed in the meantime.
    QTimer::singleShot(500, grid, [guard] {
        if (guard)
            guard->reloadData();
    });
}

// ---- photo browser ---------------------------------------------------------------------------------------

void KVRCatalogueCollectionViewController::imageTapped(KVRButton *button)
{
    // The thread stored on the thumbnail when the tile was filled; null when there is no button.
    const KVRThreadObjectPtr tapped = button ? button->data().value<KVRThreadObjectPtr>() : nullptr;
    // The photo browser is made on the first tap, owned by this screen, and reused afterwards.
    if (!m_photoList)
        m_photoList = new KVRThreadPhotoList(this);
    // All the board's threads with a picture, also while searching.
    m_photoList->openOverThreads(m_threads, tapped.get());
}

const QList<QZPhotoPtr> &KVRCatalogueCollectionViewController::images() const
{
    // Before any browser exists, an empty list is returned.
    static const QList<QZPhotoPtr> none;
    return m_photoList ? m_photoList->images() : none;
}

const QList<QZPhotoPtr> &KVRCatalogueCollectionViewController::thumbnails() const
{
    static const QList<QZPhotoPtr> none;
    return m_photoList ? m_photoList->thumbnails() : none;
}
