#pragma once

#include "browsing/KVRBoardScreens.h"
#include "browsing/YBCollectionViewBalancedColumnLayout.h"
#include "common/KVRLoadingDataView.h"
#include "media/QZPhoto.h"
#include "model/KVRThreadObject.h"
#include "platform/ui/collection_view_controller.h"
#include "platform/ui/search_bar.h"
#include "posting/KVRCreateTableViewController.h"
#include "service/KVR4ChanAPI.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class KVRButton;
class KVRCatalogueCollectionViewCell;
class KVRSearchCollectionReusableView;
class KVRThreadPhotoList;
class QTimer;
namespace ui {
class AlertController;
class RefreshControl;
}

// The catalogue of one board: every thread at once as a tile (thumbnail, reply and image counts, title) in
// balanced columns 147 points wide that re-flow with the window. It leaves out the threads the user hid and
// those whose title holds one of the board's filter terms, searches the titles, sorts by four orders, hides
// or reports a thread on a long press (or the context menu), reloads by pull (F5, the context menu) and opens
// a thread view when a tile is clicked.
//
// Openers create it, set the board and then its page count and limits, and push it.
class KVRCatalogueCollectionViewController : public ui::CollectionViewController,
                                             public KVR4ChanAPIDelegate,
                                             public YBCollectionViewBalancedColumnLayoutDelegate,
                                             public ui::SearchBarDelegate,
                                             public KVRCreateTableViewControllerDelegate
{
    Q_OBJECT

public:
    static constexpr qreal kCellWidth = 147;
    static constexpr qreal kInterItemSpacing = 8;
    static constexpr qreal kHeaderHeight = 44;
    static constexpr qreal kFixedCellHeight = 250;
    enum SortMethod : qint32 { LastReply = 0, CreationDate = 1, ReplyCount = 2, ImageCount = 3 };

    // A new balanced-column layout with the catalogue's cell width and spacing.
    static YBCollectionViewBalancedColumnLayout *catalogueLayout();

    explicit KVRCatalogueCollectionViewController(QObject *parent = nullptr);
    ~KVRCatalogueCollectionViewController() override;

    QString board() const { return m_board; }
    void setBoard(const QString &board);
    qint64 maxPages() const { return m_maxPages; }
    void setMaxPages(qint64 v) { m_maxPages = v; }
    qint64 maxFileSize() const { return m_maxFileSize; }
    void setMaxFileSize(qint64 v) { m_maxFileSize = v; }
    qint64 maxWebMSize() const { return m_maxWebMSize; }
    void setMaxWebMSize(qint64 v) { m_maxWebMSize = v; }
    qint64 maxCommentChars() const { return m_maxCommentChars; }
    void setMaxCommentChars(qint64 v) { m_maxCommentChars = v; }
    // The three limits, as the screens opened from this one get them.
    KVRBoardScreens::Limits limits() const { return {m_maxFileSize, m_maxWebMSize, m_maxCommentChars}; }
    // Set by the board index when the user switched from it: the catalogue then takes its place.
    bool fromThreadView() const { return m_fromThreadView; }
    void setFromThreadView(bool v) { m_fromThreadView = v; }

    // ---- state -------------------------------------------------------------------------------------------
    const QList<KVRThreadObjectPtr> &threads() const { return m_threads; }
    const std::optional<QList<KVRThreadObjectPtr>> &searchResults() const { return m_searchResults; }
    bool isSearching() const;
    qint32 currentSortMethod() const { return m_currentSortMethod; }
    bool isLoading() const { return m_loading; }
    KVRLoadingDataView *loadingView() const { return m_loadingView; }
    ui::RefreshControl *refreshControl();
    QColor normalCellColour() const { return m_normalCellColour; }
    QColor highlightCellColour() const { return m_highlightCellColour; }
    QColor themeTextColour() const { return m_themeTextColour; }

    // ---- loading and the grid ----------------------------------------------------------------------------
    void refresh();
    void setupRefreshControl();
    void switchView();
    KVRThreadObjectPtr threadForIndexPath(const ui::IndexPath &indexPath) const;
    QSizeF sizeOfCellAtIndexPath(const ui::IndexPath &indexPath);
    static QColor highlightColourForColour(const QColor &colour);
    void collectionViewSetColourOfCellAtIndexPathColourAnimated(ui::CollectionView *collectionView, const ui::IndexPath &indexPath,
                                                               const QColor &colour, bool animated);
    void prepareForIndexWithThreadObject(QVariantMap &reference, const ui::IndexPath &indexPath, const KVRThreadObject &thread) const;
    void completeSimpleThemeChange();
    void setThemeWithColourScheme(int scheme);
    static QString threadInfoStringWithRepliesImages(qint64 replies, qint64 images);
    KVRSearchCollectionReusableView *headerView();
    ui::SearchBar *headerSearchBar();
    // Ctrl+F: the header's search field, scrolling the grid to its top when it is scrolled away.
    bool focusSearchField() override;
    // F5 / Ctrl+R: also during the first load, before the grid has its pull-down, the load starts anew.
    bool refreshByKey() override;

    // ---- search, sort and thread actions -----------------------------------------------------------------
    void searchWithTerm(const QString &term);
    void switchSort();
    void sortWithFormat(qint32 format);
    static QString sortKeyForMethod(qint32 method);
    // The options of the thread the tile shows now (hide, report).
    void longPressCell(KVRCatalogueCollectionViewCell *cell);
    void showOptionsMenuAtIndexPath(const ui::IndexPath &indexPath);
    void hideThreadAtIndexPathThreadIdentifier(const ui::IndexPath &indexPath, const QString &threadIdentifier);
    // A thumbnail's click: the photo browser over the pictures of all the board's threads, at the clicked one.
    void imageTapped(KVRButton *button);
    // The photos of the browser last opened from a thumbnail (empty before).
    const QList<QZPhotoPtr> &images() const;
    const QList<QZPhotoPtr> &thumbnails() const;
    // The add button: the posting form for a new thread on this board.
    void makePost();
    // The form opened by makePost while it is open, or null.
    KVRCreateTableViewController *createThreadController() const { return m_createThreadController; }
    // The form's news of the new thread: it opens in a thread view.
    void newThreadCreatedOnBoardSubjectCommentIdentifier(const QString &board, const std::optional<QString> &subject,
                                                        const std::optional<QString> &comment,
                                                        const QString &identifier) override;

    // ---- collection view ---------------------------------------------------------------------------------
    int collectionViewNumberOfItemsInSection(ui::CollectionView *, int section) override;
    ui::CollectionViewCell *collectionViewCellForItemAtIndexPath(ui::CollectionView *collectionView,
                                                                 const ui::IndexPath &indexPath) override;
    ui::CollectionReusableView *collectionViewViewForSupplementaryElementOfKind(ui::CollectionView *collectionView,
                                                                                const QString &kind,
                                                                                const ui::IndexPath &indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(ui::CollectionView *collectionView, const ui::IndexPath &indexPath) override;
    void collectionViewDidHighlightItemAtIndexPath(ui::CollectionView *collectionView, const ui::IndexPath &indexPath) override;
    void collectionViewDidUnhighlightItemAtIndexPath(ui::CollectionView *collectionView, const ui::IndexPath &indexPath) override;
    void collectionViewDidDeselectItemAtIndexPath(ui::CollectionView *collectionView, const ui::IndexPath &indexPath) override;

    std::optional<double> collectionViewLayoutHeightForItemAtIndexPath(ui::CollectionView *, YBCollectionViewBalancedColumnLayout *,
                                                                       const ui::IndexPath &indexPath) override;
    std::optional<double> collectionViewLayoutHeightForHeaderInSection(ui::CollectionView *, YBCollectionViewBalancedColumnLayout *,
                                                                       int section) override;

    // ---- API client --------------------------------------------------------------------------------------
    void receivedCatalogue(const QVariantList &threads) override;
    void fetchingCatalogueFailedWithError(const net::HttpError &error) override;
    void cancelCurrentOperation() override {}
    void answerIsLate() override;

    // ---- search bar --------------------------------------------------------------------------------------
    void searchBarTextDidBeginEditing(ui::SearchBar *searchBar) override;
    // Typing narrows the grid to the matching titles as the reader types; an empty field shows all again.
    void searchBarTextDidChange(ui::SearchBar *searchBar, const QString &text) override;
    void searchBarSearchButtonClicked(ui::SearchBar *searchBar) override;
    void searchBarCancelButtonClicked(ui::SearchBar *searchBar) override;

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void didMoveToParentViewController(ui::ViewController *parent) override;

private:
    void loadCatalogue();
    // Shows the threads made from the answer of that number, unless a later one came since.
    void showCatalogue(quint64 generation, QList<KVRThreadObjectPtr> threads);
    void endLoading();
    void failLoading(const QString &message);
    void showLoadingView();
    void applyTitleFont();
    QList<KVRThreadObjectPtr> threadsMatching(const QString &term) const;
    // Reloads the grid with the current search results, keeping the field typing and saying when none match.
    void showSearchResults(ui::SearchBar *searchBar);
    void openThread(const KVRThreadObjectPtr &thread, const ui::IndexPath &indexPath);

    QString m_board;
    qint64 m_maxPages = 0;
    qint64 m_maxFileSize = 0;
    qint64 m_maxWebMSize = 0;
    qint64 m_maxCommentChars = 0;
    bool m_fromThreadView = false;

    QList<KVRThreadObjectPtr> m_threads;
    std::optional<QList<KVRThreadObjectPtr>> m_searchResults;
    QString m_searchTerm;  // what the results were searched for
    std::unique_ptr<KVR4ChanAPI> m_api;
    QPointer<KVRLoadingDataView> m_loadingView;
    qint32 m_currentSortMethod = LastReply;
    bool m_loading = false;
    bool m_leftStack = false;
    quint64 m_answerGeneration = 0; // answers received; each one's threads are made off the main thread
    QColor m_themeTextColour;
    QColor m_normalCellColour;
    QColor m_highlightCellColour;
    QPointer<ui::AlertController> m_optionsSheet;
    QPointer<KVRThreadPhotoList> m_photoList;
    QPointer<KVRCreateTableViewController> m_createThreadController;
    // Title heights by title text, for the font they were measured in.
    QFont m_measuredFont;
    QHash<QString, qreal> m_titleHeights;
};
