#pragma once

#include "browsing/KVRBoardScreens.h"
#include "common/KVRLoadingDataView.h"
#include "model/KVRThreadObject.h"
#include "platform/text/attributed_string.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/table_view_controller.h"
#include "posting/KVRCreateTableViewController.h"
#include "service/KVR4ChanAPI.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <memory>

class KVRThreadViewCell;
#include "media/KVRThreadPhotoList.h"
class KVRButton;
namespace ui {
class GestureRecognizer;
}
namespace foundation {
struct Notification;
}

// The paged index of one board's threads, titled "/<board>/": index pages are fetched one at a time, the
// next when the reader stops at the bottom, until the board's page count is reached. A row opens the
// thread; a long press (right-click) offers the thread's options; the search bar filters the titles.
//
// Every page answer belongs to one load (a generation: a full load or refresh starts a new one) and one
// page; answers of an earlier load are dropped, so a refresh during a bottom load never mixes lists.
// Pages become thread objects on a background thread.
class KVRThreadViewController : public ui::TableViewController,
                                public KVR4ChanAPIDelegate,
                                public ui::SearchBarDelegate,
                                public KVRCreateTableViewControllerDelegate
{
    Q_OBJECT

public:
    static constexpr qreal kThreadLabelEdges = 112;
    static constexpr qreal kFooterWidth = 320;
    static constexpr qreal kFooterHeight = 80;
    // How long the table must be still before the bottom is checked (the desktop has no end of a fling).
    static constexpr int kScrollSettleMs = 150;

    // `initWithBoard:pageLimit:` — the board code and its number of index pages.
    KVRThreadViewController(const QString &board, qint64 pageLimit, QObject *parent = nullptr);
    ~KVRThreadViewController() override;

    QString board() const { return m_board; }
    qint64 pageLimit() const { return m_maxPages; }
    qint64 maxPages() const { return m_maxPages; }
    // The number of the next page to request.
    qint64 page() const { return m_page; }
    qint64 maxFileSize() const { return m_maxFileSize; }
    void setMaxFileSize(qint64 v) { m_maxFileSize = v; }
    qint64 maxWebMSize() const { return m_maxWebMSize; }
    void setMaxWebMSize(qint64 v) { m_maxWebMSize = v; }
    qint64 maxCommentChars() const { return m_maxCommentChars; }
    void setMaxCommentChars(qint64 v) { m_maxCommentChars = v; }
    // The three limits, as the screens opened from this one get them.
    KVRBoardScreens::Limits limits() const { return {m_maxFileSize, m_maxWebMSize, m_maxCommentChars}; }
    bool fromCatalogueView() const { return m_fromCatalogueView; }
    void setFromCatalogueView(bool v) { m_fromCatalogueView = v; }

    const QList<KVRThreadObjectPtr> &threads() const { return m_threads; }
    const QList<KVRThreadObjectPtr> &searchResults() const { return m_searchResults; }
    QStringList currentlyLoadedIDs() const { return m_currentlyLoadedIDs; }
    bool isSearchActive() const { return !m_searchText.isEmpty(); }
    // Whether a page request (or its conversion) is under way.
    bool isLoadingPage() const { return m_pageInFlight > 0; }
    ui::SearchBar *searchBar() const { return m_searchBar; }
    ui::ActivityIndicatorView *spinner() const { return m_spinner; }
    ui::Label *loadedAllPagesLabel() const { return m_loadedAllPagesLabel; }
    ui::Button *retryButton() const { return m_retryButton; }
    KVRLoadingDataView *loadingView() const { return m_loadingView; }
    QColor themeTextColour() const { return m_themeTextColour; }
    QColor nameLabelColour() const { return m_nameLabelColour; }
    qreal threadLabelWidth() const { return m_threadLabelWidth; }

    // Loading.
    void loadThreads();
    // F5 / Ctrl+R: also during the first page, before the index has its pull-down, the load starts anew.
    bool refreshByKey() override;
    void loadPage();
    void setIsScrolling(bool scrolling);
    bool isFooterShowing() const;
    void reset();
    void setupRefreshControl();
    void switchView();
    // The add button: the posting form for a new thread on this board.
    void makePost();
    // The form opened by makePost while it is open, or null.
    KVRCreateTableViewController *createThreadController() const { return m_createThreadController; }
    // The form's news of the new thread: it opens in a thread view.
    void newThreadCreatedOnBoardSubjectCommentIdentifier(const QString &board, const std::optional<QString> &subject,
                                                        const std::optional<QString> &comment,
                                                        const QString &identifier) override;

    // Rows and thread actions.
    qreal calculatedHeightAtIndexPath(const ui::IndexPath &indexPath);
    void updateLabelWidth();
    int currentCellType() const { return isSearchActive() ? 1 : 0; }
    static QVariantMap prepareThreadReference(const QString &board, const KVRThreadObject &thread);
    void longPressCellWithThreadID(ui::GestureRecognizer *recognizer, const QString &threadID);
    // A thumbnail's click: the photo browser over the board's pictures, at that thread's.
    void imageTapped(KVRButton *button);
    KVRThreadPhotoList *photoList() const { return m_photoList; }
    void showOptionsMenuForThreadID(const QString &threadID);
    void hideThreadWithThreadIdentifier(const QString &threadID);
    void filterContentForSearchText(const QString &text);
    // With nothing matching what is typed, the search field stays above a note that says so.
    void showWhetherAnythingMatches();
    void placeEmptyViewUnderField();
    void setThemeWithColourScheme(int scheme);
    void completeSimpleThemeChange(const foundation::Notification &notification);

    // KVR4ChanAPIDelegate
    void receivedThreads(const QVariantList &threads) override;
    void fetchingThreadsFailedWithError(const net::HttpError &error) override;
    void attemptedToFetchThreads() override;
    void answerIsLate() override;
    void cancelCurrentOperation() override;

    // Search bar.
    void searchBarTextDidBeginEditing(ui::SearchBar *bar) override;
    void searchBarTextDidChange(ui::SearchBar *, const QString &text) override;
    void searchBarCancelButtonClicked(ui::SearchBar *bar) override;

    // Table.
    int tableViewNumberOfRowsInSection(ui::TableView *, int) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    qreal tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath) override;
    std::optional<qreal> tableViewEstimatedHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override
    {
        return 70;
    }
    void tableViewDidSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath) override;
    void tableViewWillDisplayCellForRowAtIndexPath(ui::TableView *, ui::TableViewCell *cell, const ui::IndexPath &) override;
    void scrollViewDidScroll(ui::ScrollView *) override;
    void scrollViewDidEndDraggingWillDecelerate(ui::ScrollView *, bool decelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView *) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView *) override;

    void didMoveToParentViewController(ui::ViewController *parent) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    enum class Footer { None, Spinner, AllLoaded, Retry };
    struct PageResult;

    void requestPage(qint64 page);
    void pageConverted(quint64 generation, qint64 page, const std::shared_ptr<PageResult> &result);
    void showFooter(Footer footer);
    void stopSpinner();
    void startNewGeneration();
    const QList<KVRThreadObjectPtr> &shownThreads() const { return isSearchActive() ? m_searchResults : m_threads; }
    KVRThreadObjectPtr threadAtRow(int row) const;
    int rowOfThread(const QString &threadID) const;
    void fillCell(KVRThreadViewCell *cell, const KVRThreadObject &thread);
    // The row's header line (name, capcode, number, age and icons), built once per thread and scheme.
    const text::AttributedString &headerForThread(const KVRThreadObject &thread);
    void checkBottomSoon();

    QString m_board;
    qint64 m_maxPages;
    qint64 m_page = 1;
    qint64 m_maxFileSize = 0;
    qint64 m_maxWebMSize = 0;
    qint64 m_maxCommentChars = 0;
    bool m_fromCatalogueView = false;
    bool m_left = false;
    bool m_unsupported = false;

    std::unique_ptr<KVR4ChanAPI> m_api;
    quint64 m_generation = 0;
    qint64 m_pageInFlight = 0;     // the page asked for and not yet in the list; 0 when none
    bool m_firstPageLanded = false;

    QList<KVRThreadObjectPtr> m_threads;
    QPointer<KVRThreadPhotoList> m_photoList;
    QList<KVRThreadObjectPtr> m_searchResults;
    QStringList m_currentlyLoadedIDs;
    QString m_searchText;

    QPointer<ui::SearchBar> m_searchBar;
    QPointer<ui::View> m_footer;
    QPointer<ui::ActivityIndicatorView> m_spinner;
    QPointer<ui::Label> m_loadedAllPagesLabel;
    QPointer<ui::Button> m_retryButton;
    Footer m_footerShown = Footer::None;
    QPointer<KVRLoadingDataView> m_loadingView;
    QPointer<KVRCreateTableViewController> m_createThreadController;
    bool m_isScrolling = false;
    // Where the list stood when a page failed; the retry footer retries once the reader has scrolled
    // away from there and back down to it.
    qreal m_failedAtOffset = 0;
    bool m_retryArmed = false;
    QTimer m_scrollSettle;

    QColor m_themeTextColour;
    QColor m_nameLabelColour;
    qreal m_threadLabelWidth = 0;
    // Measured row heights by thread number, for the width and text size they were measured at.
    QHash<QString, qreal> m_heights;
    QHash<QString, text::AttributedString> m_headers;
    qreal m_heightsWidth = -1;
    double m_heightsFontSize = -1;
};
