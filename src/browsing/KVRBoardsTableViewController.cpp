/*
 * Shows the user's chosen boards as an editable table and fetches the service's full board list
 * through the API delegate. The chosen boards are variant maps in m_boards, mirrored to user
 * defaults and saved after every add, delete and move. reloadBoardsFromServer sets the fetch
 * flags, and receivedBoards, fetchingBoardsFailedWithError and answerIsLate change them;
 * updateEmptyState reads them to pick the placeholder text and to show or hide Try Again. Unless a
 * fetch was marked to keep the list, a good answer replaces the saved list with its work-safe
 * boards. Selecting a row opens the board through KVRBoardScreens, and theme notifications
 * recolour the bars and labels and fade the windows.
 */
#include "browsing/KVRBoardsTableViewController.h"
#include "service/KVRIdentifiers.h"

#include "browsing/KVRBoardCell.h"
#include "browsing/KVRBoardScreens.h"
#include "browsing/KVRThreadViewController.h"
#include "common/KVRSharedMethods.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_types.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/appearance.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/window.h"
#include "platform/views/toolbar_drawer.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace {
// The cell's reuse identifier, the defaults key under which the chosen boards are saved, and the
// map key holding a board's code.
const QString kBoardCell = QStringLiteral("BoardCell");
const QString kBoardsKey = QStringLiteral("4ChanBoards");
const QString kBoardKey = QStringLiteral("board");

// A row outside the list yields an empty map, so callers read an empty code and title instead of
// indexing out of range.
QVariantMap boardAt(const QVariantList &boards, int row)
{
    return row >= 0 && row < boards.size() ? boards.at(row).toMap() : QVariantMap();
}

// A board's integer value; a limit the list does not give falls back to the service's usual one.
qint64 boardInteger(const QVariantMap &board, const char *key, qint64 fallback)
{
    // For example, a board map with no "pages" entry yields DefaultPages; a present entry goes
    // through UserDefaults' integer conversion.
    const QVariant value = board.value(QString::fromLatin1(key));
    return value.isValid() ? foundation::UserDefaults::integerValue(value) : fallback;
}
} // namespace

KVRBoardsTableViewController::KVRBoardsTableViewController(QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Plain, parent)
{
    // The tab item is parented to the controller, and the screen's title is taken from it so the
    // two match.
    auto *item = new ui::TabBarItem(foundation::tr(QStringLiteral("BOARDS")), ui::imageNamed(QStringLiteral("Clover")),
                                    ui::imageNamed(QStringLiteral("Clover-Selected")), this);
    setTabBarItem(item);
    setTitle(item->title());
}

KVRBoardsTableViewController::~KVRBoardsTableViewController() = default;

bool KVRBoardsTableViewController::isValidBoardCode(const QString &code)
{
    return kvrid::isBoardCode(code);
}

void KVRBoardsTableViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    ui::TableView *table = tableView();

    // The placeholder is created before any call to updateEmptyState, which sets its text. The Try
    // Again button lives inside it and stays hidden until a fetch has failed.
    auto *empty = KVRSharedMethods::textPlaceholderWithStringView(foundation::tr(QStringLiteral("NO_BOARDS")), table);
    empty->setNumberOfLines(0);
    m_emptyLabel = empty;
    table->setEmptyView(empty);
    m_tryAgainButton = new ui::Button(ui::ButtonType::System, empty);
    m_tryAgainButton->setTitle(foundation::tr(QStringLiteral("TRY_AGAIN")), ui::StateNormal);
    m_tryAgainButton->setHidden(true);
    m_tryAgainButton->addAction(ui::ControlEvent::TouchUpInside, [this] { reloadBoardsFromServer(); });

    table->registerClass<KVRBoardCell>(kBoardCell);
    // The NSFW mark's visibility is decided in tableViewCellForRowAtIndexPath, so a full reload is
    // enough to apply a changed setting.
    foundation::NotificationCenter::defaultCenter().addObserver(
        table, KVRNotification::UpdateNSFWIndicators, [table](const foundation::Notification &) { table->reloadData(); });

    m_drawer = new views::ToolbarDrawer(table);
    navigationItem()->setLeftBarButtonItem(editButtonItem());
    table->setSeparatorInset(ui::EdgeInsets{});

    auto &centre = foundation::NotificationCenter::defaultCenter();
    centre.addObserver(this, KVRNotification::ChangeTheme,
                       [this](const foundation::Notification &n) { completeSimpleThemeChange(n); });
    centre.addObserver(this, KVRNotification::ReloadBoards,
                       [this](const foundation::Notification &) { reloadBoardsFromServer(); });
    updateColours();

    // The API must exist before loadSavedBoards, because reloadBoardsFromServer does nothing while
    // m_api is null.
    m_api = std::make_unique<KVR4ChanAPI>();
    m_api->setDelegate(this);

    // A saved key holding an empty array still counts as saved, so only a first run with no key
    // starts a fetch here.
    if (!loadSavedBoards())
        reloadBoardsFromServer();

    // Neither reload nor fade: the table has not been shown yet.
    pushThemeChangesWithTableReloadWithAnimation(false, false);

    navigationItem()->setRightBarButtonItem(
        new ui::BarButtonItem(ui::BarButtonSystemItem::Add, [this](ui::BarButtonItem *) { addBoard(); }, this));
    setupDrawer();
    table->setRowHeight(ui::TableView::AutomaticDimension);
    table->setEstimatedRowHeight(kEstimatedRowHeight);
    updateEmptyState();
}

void KVRBoardsTableViewController::setupDrawer()
{
    // Trash starts disabled and is enabled only once rows are selected in Edit mode; the flexible
    // space after it holds it at the drawer's leading edge.
    m_trashButton = new ui::BarButtonItem(ui::BarButtonSystemItem::Trash, [this](ui::BarButtonItem *) { deleteBoards(); },
                                          this);
    m_trashButton->setEnabled(false);
    auto *space = new ui::BarButtonItem(ui::BarButtonSystemItem::FlexibleSpace, {}, this);
    if (m_drawer)
        m_drawer->setItems({m_trashButton, space});
}

// ---- The stored list and the fetch ------------------------------------------------------------------------

bool KVRBoardsTableViewController::loadSavedBoards()
{
    // Clearing first means a missing key leaves an empty list. The answer tells whether the key
    // exists, not whether it holds any boards.
    m_boards.clear();
    auto &defaults = foundation::UserDefaults::standard();
    if (!defaults.hasKey(kBoardsKey))
        return false;
    m_boards = defaults.arrayForKey(kBoardsKey);
    return true;
}

void KVRBoardsTableViewController::saveBoardsList(const QVariantList &boards)
{
    auto &defaults = foundation::UserDefaults::standard();
    defaults.setObjectForKey(boards, kBoardsKey);
    // On the defaults' writer thread: an edit of the list need not wait for the disk's flush.
    defaults.synchronizeInBackground();
}

bool KVRBoardsTableViewController::hasStoredBoardList()
{
    // True only for a non-empty array under "AllBoards"; an empty or absent one means the add
    // screen has nothing to offer.
    return !foundation::UserDefaults::standard().arrayForKey(QStringLiteral("AllBoards")).isEmpty();
}

void KVRBoardsTableViewController::fillFromStoredBoardList()
{
    // Only fills when nothing has been saved yet and the full list is available. A saved list,
    // even an empty one, is never overwritten here.
    if (foundation::UserDefaults::standard().hasKey(kBoardsKey) || !hasStoredBoardList())
        return;
    QVariantList workSafe;
    for (const QVariant &board : usableBoardsFromList(foundation::UserDefaults::standard().arrayForKey(QStringLiteral("AllBoards"))))
        if (foundation::UserDefaults::boolValue(board.toMap().value(QStringLiteral("ws_board"))))
            workSafe.append(board);
    saveBoardsList(workSafe);
    loadSavedBoards();
    // The list now comes from storage, so an earlier failed fetch should no longer make the
    // placeholder offer a retry.
    m_fetchFailed = false;
    if (isViewLoaded())
        tableView()->reloadData();
    updateEmptyState();
}

void KVRBoardsTableViewController::reloadBoardsFromServer()
{
    if (!m_api)
        return;
    // Every flag is reset, m_fetchKeepsList included, so a caller that wants the saved list kept
    // must set that flag after this call, as refreshByKey and addBoard do.
    m_fetching = true;
    m_fetchLate = false;
    m_fetchFailed = false;
    m_fetchKeepsList = false;
    updateEmptyState();
    m_api->loadBoardsList();
}

bool KVRBoardsTableViewController::refreshByKey()
{
    // Acts only while a fetch is under way: it starts the fetch again and carries over whether the
    // saved list is to be kept, which the restart would otherwise clear.
    if (!m_fetching)
        return false;
    const bool keepsList = m_fetchKeepsList;
    reloadBoardsFromServer();
    m_fetchKeepsList = keepsList;
    return true;
}

QVariantList KVRBoardsTableViewController::usableBoardsFromList(const QVariantList &received)
{
    // Only entries that are boards with a well-formed code are kept, each code once: a code goes into
    // addresses and is the row's identity.
    QVariantList all;
    QSet<QString> seen;
    for (const QVariant &entry : received) {
        // Non-map entries are dropped silently, while bad or repeated codes are logged (at most 40
        // characters). For example, [{board:"a"}, {board:"a"}, 5] keeps just the first map.
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap board = entry.toMap();
        const QString code = board.value(kBoardKey).toString();
        if (!isValidBoardCode(code) || seen.contains(code)) {
            foundation::log(QStringLiteral("Ignored a board list entry with the code \"%1\".").arg(code.left(40)));
            continue;
        }
        seen.insert(code);
        all.append(board);
    }
    return all;
}

void KVRBoardsTableViewController::receivedBoards(const QVariantList &received)
{
    // Both fetch flags are cleared whatever the answer, so the placeholder stops saying it is
    // loading.
    const QVariantList all = usableBoardsFromList(received);
    m_fetching = false;
    m_fetchLate = false;
    if (all.isEmpty()) {
        // An empty or broken answer never replaces the lists the user has.
        foundation::log(QStringLiteral("The board list answer held no boards."));
        m_fetchFailed = true;
        m_addAfterFetch = false;
        updateEmptyState();
        showFetchError(foundation::tr(QStringLiteral("BOARD_LIST_EMPTY")));
        return;
    }
    // The full list goes to the settings manager before deciding whether the saved list changes.
    KVRSettingsManager::sharedManager()->updateBoardsWithArray(all);
    // A failure said before (a fetch started again from elsewhere, say) is no longer true.
    if (m_fetchErrorAlert && m_fetchErrorAlert->presentingViewController())
        m_fetchErrorAlert->dismissViewController(true);
    // A fetch started only to get the full list for the add screen leaves the saved list alone and
    // reopens the add screen if one was waiting. std::exchange clears both flags for the next
    // fetch.
    if (std::exchange(m_fetchKeepsList, false)) {
        if (std::exchange(m_addAfterFetch, false))
            addBoard();
        return;
    }
    QVariantList workSafe;
    for (const QVariant &board : std::as_const(all))
        if (foundation::UserDefaults::boolValue(board.toMap().value(QStringLiteral("ws_board"))))
            workSafe.append(board);
    saveBoardsList(workSafe);
    loadSavedBoards();
    updateEmptyState();
    // The reload and any waiting add screen run on a later main-queue turn. The guard covers the
    // controller going away first, and `add` is captured because the flag is cleared now.
    QPointer<KVRBoardsTableViewController> self(this);
    const bool add = std::exchange(m_addAfterFetch, false);
    foundation::dispatchMainAsync([self, add] {
        if (self && self->isViewLoaded())
            self->tableView()->reloadData();
        if (self && add)
            self->addBoard();
    });
}

void KVRBoardsTableViewController::fetchingBoardsFailedWithError(const net::HttpError &error)
{
    // The same state as an empty answer: failed, no add screen waiting, and the error shown with a
    // Retry offer.
    foundation::log(error.message);
    m_fetching = false;
    m_fetchLate = false;
    m_fetchFailed = true;
    m_addAfterFetch = false;
    updateEmptyState();
    showFetchError(KVRSharedMethods::messageForNetworkError(error));
}

void KVRBoardsTableViewController::answerIsLate()
{
    // Marks the fetch late only if one is still running, so a late signal after the answer changes
    // nothing.
    m_fetchLate = m_fetching;
    updateEmptyState();
}

void KVRBoardsTableViewController::showFetchError(const QString &message)
{
    // The alert is kept in m_fetchErrorAlert so a later good answer can dismiss it. Retry holds a
    // guarded pointer, since the alert may outlive this controller.
    auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("ERROR")), message,
                                                                ui::AlertControllerStyle::Alert);
    alert->addAction(foundation::tr(QStringLiteral("OK")), ui::AlertActionStyle::Cancel);
    QPointer<KVRBoardsTableViewController> self(this);
    alert->addAction(foundation::tr(QStringLiteral("RETRY")), ui::AlertActionStyle::Default, [self](ui::AlertAction *) {
        if (self)
            self->reloadBoardsFromServer();
    });
    m_fetchErrorAlert = alert;
    presentViewController(alert, true);
}

void KVRBoardsTableViewController::updateEmptyState()
{
    // The placeholder and button exist only after viewDidLoad. Flag changes made before then are
    // shown by the call at its end.
    if (!isViewLoaded())
        return;
    const bool any = !m_boards.isEmpty();
    tableView()->setSeparatorStyle(any ? ui::TableViewSeparatorStyle::SingleLine : ui::TableViewSeparatorStyle::None);
    // With no rows the table neither shows separators nor bounces, so the placeholder stays still.
    tableView()->setBounces(any);
    // While the first list is on its way the placeholder says so rather than "no boards"; when it could
    // not be had it says that, and offers to try again.
    const bool failed = !any && m_fetchFailed && !m_fetching && !hasStoredBoardList();
    // For example, fetching and late gives "STILL_TRYING"; not fetching, failed, with no rows and
    // no stored full list gives "BOARDS_NOT_LOADED"; any other idle state gives "NO_BOARDS".
    if (m_emptyLabel)
        m_emptyLabel->setText(foundation::tr(m_fetching ? (m_fetchLate ? QStringLiteral("STILL_TRYING") : QStringLiteral("LOADING"))
                                             : failed   ? QStringLiteral("BOARDS_NOT_LOADED")
                                                        : QStringLiteral("NO_BOARDS")));
    if (m_tryAgainButton)
        m_tryAgainButton->setHidden(!failed);
    placeTryAgainButton();
}

void KVRBoardsTableViewController::placeTryAgainButton()
{
    // Measured only when shown: a hidden button's place is never seen, and measuring it would load its font.
    if (!m_emptyLabel || !m_tryAgainButton || m_tryAgainButton->isHidden())
        return;
    // Taking the text as centred vertically in the label, its bottom is at (H + h) / 2. The button
    // goes 12 below that and is centred horizontally. For example, a label 400 high with text 40
    // high puts the button's top at 232.
    const QSizeF area = m_emptyLabel->frame().size();
    const QSizeF text = m_emptyLabel->sizeThatFits(QSizeF(area.width(), 0));
    const QSizeF button = m_tryAgainButton->sizeThatFits(QSizeF());
    const qreal top = (area.height() + text.height()) / 2 + 12;
    m_tryAgainButton->setFrame(QRectF((area.width() - button.width()) / 2, top, button.width(), button.height()));
}

// ---- Rows ---------------------------------------------------------------------------------------------------

int KVRBoardsTableViewController::tableViewNumberOfRowsInSection(ui::TableView *, int)
{
    // The table asks for the row count on every reload, so the placeholder follows each change of
    // the list.
    updateEmptyState();
    return int(m_boards.size());
}

ui::TableViewCell *KVRBoardsTableViewController::tableViewCellForRowAtIndexPath(ui::TableView *tableView,
                                                                                const ui::IndexPath &indexPath)
{
    // The cast relies on kBoardCell having been registered with KVRBoardCell in viewDidLoad.
    auto *cell = static_cast<KVRBoardCell *>(tableView->dequeueReusableCell(kBoardCell, indexPath));
    const QVariantMap board = boardAt(m_boards, indexPath.row);
    const QString code = board.value(kBoardKey).toString();
    cell->boardNameLabel()->setText(board.value(QStringLiteral("title")).toString());
    cell->boardIdentifier()->setText(QStringLiteral("/%1/").arg(code));
    cell->setBoardID(code);
    const bool workSafe = foundation::UserDefaults::boolValue(board.value(QStringLiteral("ws_board")));
    // The mark shows only for boards not flagged work-safe, and only while the setting is on.
    cell->nsfwIndicator()->setHidden(workSafe || !KVRSettingsManager::sharedManager()->showNSFWIndicators());
    cell->boardNameLabel()->setTextColor(m_labelColour);
    cell->boardIdentifier()->setTextColor(m_labelColour);
    // A reused cell may now hold texts of other lengths, so its layout is redone.
    cell->setNeedsLayout();
    return cell;
}

void KVRBoardsTableViewController::tableViewWillDisplayCellForRowAtIndexPath(ui::TableView *, ui::TableViewCell *cell,
                                                                              const ui::IndexPath &)
{
    // The insets are zeroed per cell as well as on the table (also after each layout) so
    // separators run edge to edge.
    cell->setSeparatorInset(ui::EdgeInsets{});
}

void KVRBoardsTableViewController::viewDidLayoutSubviews()
{
    ui::TableViewController::viewDidLayoutSubviews();
    tableView()->setSeparatorInset(ui::EdgeInsets{});
    placeTryAgainButton();
}

void KVRBoardsTableViewController::viewWillAppear(bool animated)
{
    // The table is refilled from the stored full list before appearing. A selection left from
    // opening a board fades as the screen returns, but selections made in Edit mode stay.
    ui::TableViewController::viewWillAppear(animated);
    fillFromStoredBoardList();
    if (const auto selected = tableView()->indexPathForSelectedRow(); selected && !isEditing())
        tableView()->deselectRowAtIndexPath(*selected, animated);
}

// ---- Opening a board ----------------------------------------------------------------------------------------

void KVRBoardsTableViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    // In Edit mode a tap only selects a row for Trash, so it updates the button instead of opening
    // the board.
    if (tableView()->isEditing()) {
        determineTrashButtonState();
        return;
    }
    pushAppropriateViewControllerFromIndexPath(indexPath);
}

void KVRBoardsTableViewController::tableViewDidDeselectRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    if (tableView()->isEditing())
        determineTrashButtonState();
}

void KVRBoardsTableViewController::pushAppropriateViewControllerFromIndexPath(const ui::IndexPath &indexPath)
{
    const QVariantMap board = boardAt(m_boards, indexPath.row);
    const QString code = board.value(kBoardKey).toString();
    ui::NavigationController *nav = navigationController();
    // With no stack, or a code that is not well-formed, the tap does nothing.
    if (!nav || !isValidBoardCode(code))
        return;
    const qint64 pages = boardInteger(board, "pages", KVRSharedMethods::DefaultPages);
    const qint64 fileSize = boardInteger(board, "max_filesize", KVRSharedMethods::DefaultMaxFileSize);
    const qint64 webmSize = boardInteger(board, "max_webm_filesize", KVRSharedMethods::DefaultMaxWebMSize);
    const qint64 commentChars = boardInteger(board, "max_comment_chars", KVRSharedMethods::DefaultMaxCommentChars);
    // pushBoard answers null after the second press of a double click, and a catalogue is not a
    // detail view, so only a pushed index is passed on.
    ui::ViewController *screen = KVRBoardScreens::pushBoard(nav, code, pages, {fileSize, webmSize, commentChars});
    if (auto *index = qobject_cast<KVRThreadViewController *>(screen))
        setDetailViewController(index);
}

// ---- Adding, removing and moving ------------------------------------------------------------------------------

void KVRBoardsTableViewController::addBoard()
{
    // The add screen offers the service's boards: without a list of them, fetch it first.
    if (!hasStoredBoardList()) {
        // Set even when a fetch is already running, so that fetch opens the add screen when its
        // answer arrives.
        m_addAfterFetch = true;
        if (!m_fetching) {
            reloadBoardsFromServer();
            // Set after reloadBoardsFromServer, which clears it: with a saved list present, this
            // fetch must not replace the user's boards.
            m_fetchKeepsList = foundation::UserDefaults::standard().hasKey(kBoardsKey);
        }
        return;
    }
    auto *add = new KVRAddBoardTableViewController;
    add->setDelegate(this);
    auto *nav = new ui::NavigationController(add);
    nav->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    // The add screen is a form sheet of 420 by 220 in a stack of its own, with this controller as
    // its delegate.
    nav->setPreferredContentSize(QSizeF(420, 220));
    presentViewController(nav, true);
}

void KVRBoardsTableViewController::addBoardViewControllerAddBoard(KVRAddBoardTableViewController *,
                                                                  const QVariantMap &board)
{
    const QString code = board.value(kBoardKey).toString();
    // A board whose code is not well-formed, or is already in the list, is ignored, so the code
    // stays a unique row identity.
    if (!isValidBoardCode(code))
        return;
    for (const QVariant &existing : std::as_const(m_boards))
        if (existing.toMap().value(kBoardKey).toString() == code)
            return;
    m_boards.append(board);
    saveBoardsList(m_boards);
    ui::TableView *table = tableView();
    table->reloadData();
    // The added board is the last row, because it was appended and the reload recounted from
    // m_boards.
    const ui::IndexPath last{0, table->numberOfRowsInSection(0) - 1};
    // The selection fades whether or not the table scrolls to the row with an animation whose end
    // would deselect it (it may jump there instead).
    QPointer<KVRBoardsTableViewController> self(this);
    foundation::dispatchMainAfter(0.3, [self] {
        if (self)
            self->desellectSelectedCells();
    });
    table->selectRowAtIndexPath(last, true, ui::TableViewScrollPosition::Bottom);
}

void KVRBoardsTableViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView *)
{
    // Ends the highlight when the scroll to an added board finishes animating.
    desellectSelectedCells();
}

void KVRBoardsTableViewController::desellectSelectedCells()
{
    // In Edit mode selections mark rows for Trash and are left alone.
    if (!isViewLoaded() || isEditing())
        return;
    if (const auto selected = tableView()->indexPathForSelectedRow())
        tableView()->deselectRowAtIndexPath(*selected, true);
}

qsizetype KVRBoardsTableViewController::deleteBoardWithBoardID(const QString &boardID)
{
    // Works on a copy while removing from m_boards. removeAll drops every entry equal to the
    // match, yet the answer is only the first match's row, or -1 if the code is absent.
    const QVariantList copy = m_boards;
    for (qsizetype i = 0; i < copy.size(); ++i) {
        if (copy.at(i).toMap().value(kBoardKey).toString() == boardID) {
            m_boards.removeAll(copy.at(i));
            return i;
        }
    }
    return -1;
}

void KVRBoardsTableViewController::tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView *tableView,
                                                                               ui::TableViewCellEditingStyle style,
                                                                               const ui::IndexPath &indexPath)
{
    if (style != ui::TableViewCellEditingStyle::Delete)
        return;
    // By the model's row: the row's cell may be off screen or already show another board.
    if (indexPath.row < 0 || indexPath.row >= m_boards.size())
        return;
    m_boards.removeAt(indexPath.row);
    saveBoardsList(m_boards);
    tableView->deleteRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::Automatic);
    determineTrashButtonState();
}

void KVRBoardsTableViewController::deleteBoards()
{
    // A confirmation sheet; which rows are selected is read only when Delete is chosen.
    auto *sheet = ui::AlertController::alertControllerWithTitle(QString(), QString(),
                                                                ui::AlertControllerStyle::ActionSheet);
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    QPointer<KVRBoardsTableViewController> self(this);
    sheet->addAction(foundation::tr(QStringLiteral("DELETE")), ui::AlertActionStyle::Destructive,
                     [self](ui::AlertAction *) {
                         if (!self)
                             return;
                         ui::TableView *table = self->tableView();
                         std::vector<ui::IndexPath> selected = table->indexPathsForSelectedRows();
                         QStringList codes;
                         for (const ui::IndexPath &ip : selected)
                             codes << boardAt(self->m_boards, ip.row).value(kBoardKey).toString();
                         foundation::log(codes.join(QStringLiteral(", ")));
                         // Highest row first, so the rows still to go keep their places.
                         std::sort(selected.begin(), selected.end(),
                                   [](const ui::IndexPath &a, const ui::IndexPath &b) { return a.row > b.row; });
                         QStringList removed;
                         for (const ui::IndexPath &ip : selected) {
                             if (ip.row < 0 || ip.row >= self->m_boards.size())
                                 continue;
                             self->m_boards.removeAt(ip.row);
                             removed << QString::number(ip.row);
                         }
                         foundation::log(removed.join(QStringLiteral(", ")));
                         // The whole section reloads after the removals, then the list is saved
                         // and Trash is disabled again now that nothing is selected.
                         table->reloadSections({0}, ui::TableViewRowAnimation::Automatic);
                         self->saveBoardsList(self->m_boards);
                         self->determineTrashButtonState();
                     });
    presentViewController(sheet, true);
}

void KVRBoardsTableViewController::tableViewMoveRowAtIndexPathToIndexPath(ui::TableView *, const ui::IndexPath &from,
                                                                         const ui::IndexPath &to)
{
    if (from.row < 0 || from.row >= m_boards.size())
        return;
    // The row is taken out first, then inserted at the target, clamped to the shortened list. For
    // example, with five boards, row 1 moved to row 3 becomes the fourth entry.
    const QVariant board = m_boards.takeAt(from.row);
    m_boards.insert(qBound(0, to.row, int(m_boards.size())), board);
    saveBoardsList(m_boards);
}

void KVRBoardsTableViewController::disableTrashButton(bool disable)
{
    if (m_trashButton)
        m_trashButton->setEnabled(!disable);
}

void KVRBoardsTableViewController::determineTrashButtonState()
{
    // Trash is enabled only while the table is loaded and has at least one selected row.
    disableTrashButton(!isViewLoaded() || tableView()->indexPathsForSelectedRows().empty());
}

void KVRBoardsTableViewController::setEditing(bool editing, bool animated)
{
    // Multiple selection is set before the base class switches mode, so Edit mode starts with it
    // already on.
    tableView()->setAllowsMultipleSelection(editing);
    tableView()->setAllowsSelectionDuringEditing(true);
    ui::TableViewController::setEditing(editing, animated);
    if (m_drawer) {
        ui::NavigationController *nav = navigationController();
        // The drawer drops from the navigation bar only when entering Edit mode inside a stack;
        // any other case hides it.
        if (editing && nav)
            m_drawer->showFromNavigationBar(nav->navigationBar(), animated);
        else
            m_drawer->hideDrawer(animated);
    }
    // Selections belong to the mode they were made in: Edit starts with nothing selected, so Trash only
    // ever removes rows the user picked in it (a row left selected by adding a board is not one).
    for (const ui::IndexPath &ip : tableView()->indexPathsForSelectedRows())
        tableView()->deselectRowAtIndexPath(ip, false);
    determineTrashButtonState();
}

void KVRBoardsTableViewController::willMoveToParentViewController(ui::ViewController *parent)
{
    ui::TableViewController::willMoveToParentViewController(parent);
    // With no new parent the controller is leaving its container, so any fetch still running is
    // cancelled.
    if (!parent) {
        foundation::log(QStringLiteral("POP!"));
        if (m_api)
            m_api->cancel();
    }
}

// ---- Colour scheme --------------------------------------------------------------------------------------------

void KVRBoardsTableViewController::updateColours()
{
    // These are cached for tableViewCellForRowAtIndexPath, which colours every cell's labels with
    // m_labelColour.
    m_cellColour = KVRColours::threadCellColour();
    m_labelColour = KVRColours::labelTextColor();
    m_backgroundColour = KVRColours::backgroundColour();
}

void KVRBoardsTableViewController::setThemeWithColourScheme(int scheme)
{
    m_themeTextColour = KVRColours::getTextColoursAndThemeWithScheme(scheme);
    if (m_emptyLabel)
        m_emptyLabel->setTextColor(KVRColours::labelTextColorWithAlpha(0.5));
    // The scheme's text colour: the system blue reads poorly on the schemes' backgrounds.
    if (m_tryAgainButton)
        m_tryAgainButton->setTintColor(m_themeTextColour);
    if (ui::NavigationController *nav = navigationController()) {
        nav->navigationBar()->setBarTintColor(KVRColours::threadCellColour());
        nav->navigationBar()->setTintColor(m_themeTextColour);
    }
}

void KVRBoardsTableViewController::pushThemeChangesWithTableReloadWithAnimation(bool reload, bool animation)
{
    // The scheme's colours and appearance are set before updateColours reads them again, so the
    // cached colours and the title colour come from the new scheme.
    const int scheme = int(KVRSettingsManager::sharedManager()->currentTheme());
    setThemeWithColourScheme(scheme);
    KVRColours::setAppearanceSettingsWithScheme(scheme);
    updateColours();
    ui::Appearance::shared().setColor(ui::appearance::NavigationBarTitleColor, m_labelColour);
    if (animation)
        reloadAppearance();
    // Only a loaded table is reloaded; viewDidLoad calls this with reload off.
    if (reload && isViewLoaded())
        tableView()->reloadData();
}

void KVRBoardsTableViewController::completeSimpleThemeChange(const foundation::Notification &)
{
    // A theme change from the notification both reloads and fades, and the status bar is asked to
    // update for the new scheme.
    pushThemeChangesWithTableReloadWithAnimation(true, true);
    setNeedsStatusBarAppearanceUpdate();
}

void KVRBoardsTableViewController::reloadAppearance()
{
    // Every window's content dims and comes back, so the new colours arrive as one change.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<ui::Window *>(top);
        if (!window || !window->isVisible())
            continue;
        for (QWidget *child : window->subviews()) {
            auto *view = qobject_cast<ui::View *>(child);
            if (!view)
                continue;
            QPointer<ui::View> guard(view);
            // Each view returns to its own alpha, not to 1, after 0.25 s dimmed to 0.1 and 0.25 s
            // back. The guard skips views destroyed mid-animation.
            const qreal alpha = view->alpha();
            ui::animate(0.25, [guard] { if (guard) guard->setAlpha(0.1); },
                        [guard, alpha](bool) {
                            ui::animate(0.25, [guard, alpha] { if (guard) guard->setAlpha(alpha); });
                        });
        }
    }
}
