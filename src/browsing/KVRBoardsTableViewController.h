#pragma once

#include "browsing/KVRAddBoardTableViewController.h"
#include "browsing/KVRThreadViewController.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/views/toolbar_drawer.h"
#include "platform/ui/table_view_controller.h"
#include "service/KVR4ChanAPI.h"

#include <QColor>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

namespace ui {
class BarButtonItem;
}
namespace foundation {
struct Notification;
}

// The boards list, root of the first tab: the user's boards in their own order. A board opens as its
// catalogue or its paged index by the setting "DefaultView". With nothing stored yet, and on
// "Lumaret.ReloadBoards", the service's board list is fetched, kept whole as "AllBoards", and its
// work-safe boards become the user's list ("4ChanBoards").
class KVRBoardsTableViewController : public ui::TableViewController,
                                     public KVR4ChanAPIDelegate,
                                     public KVRAddBoardTableViewControllerDelegate
{
    Q_OBJECT

public:
    static constexpr qreal kEstimatedRowHeight = 62.5;

    explicit KVRBoardsTableViewController(QObject *parent = nullptr);
    ~KVRBoardsTableViewController() override;

    QVariantList boards() const { return m_boards; }

    void reloadAppearance();
    void completeSimpleThemeChange(const foundation::Notification &notification);
    void pushThemeChangesWithTableReloadWithAnimation(bool reload, bool animation);
    bool loadSavedBoards();
    void deleteBoards();
    void reloadBoardsFromServer();
    // F5 / Ctrl+R: a fetch of the board list under way starts anew; the user's own list has nothing to
    // refresh.
    bool refreshByKey() override;
    void setupDrawer();
    void addBoard();
    void setThemeWithColourScheme(int scheme);
    void updateColours();
    // The index the board had, or -1 when no board has that code.
    qsizetype deleteBoardWithBoardID(const QString &boardID);
    void disableTrashButton(bool disable);
    void determineTrashButtonState();
    void pushAppropriateViewControllerFromIndexPath(const ui::IndexPath &indexPath);
    void saveBoardsList(const QVariantList &boards);
    void desellectSelectedCells();
    KVRThreadViewController *detailViewController() const { return m_detailViewController; }
    void setDetailViewController(KVRThreadViewController *vc) { m_detailViewController = vc; }

    ui::BarButtonItem *trashButton() const { return m_trashButton; }
    views::ToolbarDrawer *drawer() const { return m_drawer; }
    ui::Label *emptyLabel() const { return m_emptyLabel; }
    // Under the empty label after the first fetch of the board list failed: fetches it again.
    ui::Button *tryAgainButton() const { return m_tryAgainButton; }
    // Whether a board-list fetch is under way.
    bool isFetchingBoards() const { return m_fetching; }

    // A board code as the service writes them: lower-case letters and digits.
    static bool isValidBoardCode(const QString &code);
    // The entries of a board list answer that are boards with a well-formed code, each code once.
    static QVariantList usableBoardsFromList(const QVariantList &received);

    // KVR4ChanAPIDelegate
    void receivedBoards(const QVariantList &boards) override;
    void fetchingBoardsFailedWithError(const net::HttpError &error) override;
    void answerIsLate() override;

    // KVRAddBoardTableViewControllerDelegate
    void addBoardViewControllerAddBoard(KVRAddBoardTableViewController *controller, const QVariantMap &board) override;
    void addBoardViewControllerDidFinishDimissal(KVRAddBoardTableViewController *) override {}

    // Table.
    int tableViewNumberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    bool tableViewCanEditRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return true; }
    bool tableViewCanMoveRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return true; }
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView *tableView, ui::TableViewCellEditingStyle style,
                                                      const ui::IndexPath &indexPath) override;
    void tableViewMoveRowAtIndexPathToIndexPath(ui::TableView *tableView, const ui::IndexPath &from,
                                                const ui::IndexPath &to) override;
    std::optional<qreal> tableViewEstimatedHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override
    {
        return kEstimatedRowHeight;
    }
    void tableViewDidSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewDidDeselectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void tableViewWillDisplayCellForRowAtIndexPath(ui::TableView *, ui::TableViewCell *cell,
                                                   const ui::IndexPath &) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView *) override;

    void setEditing(bool editing, bool animated) override;
    void willMoveToParentViewController(ui::ViewController *parent) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void updateEmptyState();
    void placeTryAgainButton();
    // With no list of the user's own yet, the work-safe boards of a board list fetched elsewhere
    // (Settings) become it, as after the first fetch.
    void fillFromStoredBoardList();
    // Whether the service's board list is stored ("AllBoards" with at least one board).
    static bool hasStoredBoardList();
    void showFetchError(const QString &message);

    QVariantList m_boards;
    std::unique_ptr<KVR4ChanAPI> m_api;
    QPointer<ui::Label> m_emptyLabel;
    QPointer<ui::Button> m_tryAgainButton;
    QPointer<views::ToolbarDrawer> m_drawer;
    ui::BarButtonItem *m_trashButton = nullptr;
    QColor m_cellColour;
    QColor m_labelColour;
    QColor m_backgroundColour;
    QColor m_themeTextColour;
    QPointer<KVRThreadViewController> m_detailViewController;
    bool m_fetching = false;
    bool m_fetchLate = false;   // the running fetch has had no answer for a while
    bool m_fetchFailed = false;
    // The alert of the last failed fetch, while it is up: a list that arrives later takes it away.
    QPointer<ui::AlertController> m_fetchErrorAlert;
    // + was pressed with no board list to offer: the add screen opens when the fetch brings one.
    bool m_addAfterFetch = false;
    // The running fetch only stands in for the missing board list: the user's own list stays.
    bool m_fetchKeepsList = false;
};
