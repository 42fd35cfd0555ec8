#pragma once

#include "common/KVRGestureRecognizers.h"
#include "common/KVRLoadingDataView.h"
#include "media/KVRPicturesSaveOutcome.h"
#include "media/QZPhotoBrowserDelegate.h"
#include "platform/foundation/dispatch.h"
#include "platform/text/attributed_label.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/views/popup_menu.h"
#include "platform/views/tip_bubble.h"
#include "platform/views/toolbar_drawer.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/table_view_controller.h"
#include "posting/KVRCreateTableViewController.h"
#include "reading/KVRThreadDataSource.h"
#include "service/KVR4ChanAPI.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <unordered_map>
#include <vector>

namespace foundation {
struct Notification;
class Timer;
}
namespace ui {
class NavigationController;
class BarButtonItem;
class Button;
class LongPressGestureRecognizer;
class RefreshControl;
class View;
}
namespace views {
class NavigationProgressBar;
class PopupMenu;
class ProgressHUD;
class ToolbarDrawer;
class TipBubble;
}
class KVRLoadingDataView;
class KVRBasePostCell;
class KVRPostTextViewCell;
class KVRPostImageViewCell;
class KVRPopupMenuItem;
class KVRCommentWebViewController;
class QZPhotoBrowser;
namespace views { class StringPicker; }

// The thread view: the posts of one thread as the rows of a table, opening post first. It fetches and
// parses the thread through a data source of its own, shows a load's progress under the navigation bar
// and in the table's empty view, refreshes by pull (F5 / the table's "Refresh"), by the footer button and
// by a one-shot timer, shows the posts 500 at a time, remembers the reader's position per thread and
// recolours itself when the colour scheme changes.
//
// Openers create it with a thread reference dictionary ("board", "number", "subtitle", optionally
// "htmlTitle"), set the board's limits, `subject`, `threadLocked`, `threadStickied` and `hasSetTitle` as
// they know them, and push it; the view reads them when it loads.
class KVRPostViewController : public ui::TableViewController,
                              public KVR4ChanAPIDelegate,
                              public KVRThreadDataSourceDelegate,
                              public text::AttributedLabelDelegate,
                              public ui::GestureRecognizerDelegate,
                              public QZPhotoBrowserDelegate,
                              public KVRCreateTableViewControllerDelegate
{
    Q_OBJECT

public:
    // Rows added by one tap on the footer button.
    static constexpr qint64 kLoadBatchSize = 500;

    explicit KVRPostViewController(QObject *parent = nullptr);
    // `initWithBoard:` — takes a thread reference dictionary, not a board code.
    explicit KVRPostViewController(const QVariantMap &threadReference, QObject *parent = nullptr);
    ~KVRPostViewController() override;

    // The screen's first-use work, done on workers ahead of the first thread opened: its bar pictures
    // drawn, its posts' header line measured and the comment renderer used once (its parser library, the
    // default stylesheet and its patterns set up). The screen would otherwise pay for them in the turn
    // that shows it.
    static void prepareAhead();

    // ---- What openers set before pushing ----------------------------------------------------------------
    QVariantMap detailItem() const { return m_detailItem; }
    // Keeps the dictionary (unless it is the one held), takes "board" and "number", sets the title from
    // "subtitle". Starts no load.
    void setDetailItem(const QVariantMap &detailItem);
    // Line breaks become blanks.
    void setTitle(const QString &title) override;
    // The desktop window names the board too: "/g/ — title".
    QString titleForWindow() override;
    // False for a missing title or the "LOADING" text an opener that knew no title passes.
    static bool isKnownTitle(const QVariant &value);

    qint64 maxFileSize() const { return m_maxFileSize; }
    void setMaxFileSize(qint64 v) { m_maxFileSize = v; }
    qint64 maxWebMSize() const { return m_maxWebMSize; }
    void setMaxWebMSize(qint64 v) { m_maxWebMSize = v; }
    qint64 maxCommentChars() const { return m_maxCommentChars; }
    void setMaxCommentChars(qint64 v) { m_maxCommentChars = v; }
    bool threadLocked() const { return m_threadLocked; }
    void setThreadLocked(bool v) { m_threadLocked = v; }
    bool threadStickied() const { return m_threadStickied; }
    void setThreadStickied(bool v) { m_threadStickied = v; }
    QString subject() const { return m_subject; }
    void setSubject(const QString &v) { m_subject = v; }
    bool hasSetTitle() const { return m_hasSetTitle; }
    void setHasSetTitle(bool v) { m_hasSetTitle = v; }
    bool cancelled() const { return m_cancelled; }
    void setCancelled(bool v) { m_cancelled = v; }
    bool shouldScrollToBottom() const { return m_shouldScrollToBottom; }
    void setShouldScrollToBottom(bool v) { m_shouldScrollToBottom = v; }

    // ---- State, for the view's other parts and for tests --------------------------------------------------
    QString board() const { return m_board; }
    QString thread() const { return m_thread; }
    // Null until the first load. Shared with the single-post views opened from the thread.
    KVRThreadDataSource *threadDataSource() const { return m_threadDataSource.get(); }
    KVR4ChanAPI *api() const { return m_api.get(); }
    qint64 loadedComments() const { return m_loadedComments; }
    qint64 loadBatchSize() const { return m_loadBatchSize; }
    qint64 cachedPosition() const { return m_cachedPosition; }
    bool scrollToCachedPosition() const { return m_scrollToCachedPosition; }
    // The pending one-shot refresh, or null.
    foundation::Timer *refreshTimer() const { return m_refreshTimer.get(); }
    KVRLoadingDataView *loadingView() const { return m_loadingView; }
    // The toolbar drawer under the navigation bar, made on first use.
    views::ToolbarDrawer *drawer();
    views::TipBubble *subjectCallout() const { return m_subjectCallout; }
    ui::LongPressGestureRecognizer *tapRecon() const { return m_tapRecon; }
    ui::View *tableFooter() const { return m_tableFooter; }
    ui::Button *tableFooterButton() const { return m_tableFooterButton; }
    ui::BarButtonItem *informationButton() const { return m_informationButton; }
    ui::BarButtonItem *downloadButton() const { return m_downloadButton; }
    ui::BarButtonItem *watchButton() const { return m_watchButton; }
    ui::BarButtonItem *downButton() const { return m_downButton; }
    ui::BarButtonItem *shareButton() const { return m_shareButton; }
    ui::BarButtonItem *addButton() const { return m_addButton; }
    ui::BarButtonItem *menuButton() const { return m_menuButton; }
    QColor themeTextColour() const { return m_themeTextColour; }
    QColor oldThemeTextColour() const { return m_oldThemeTextColour; }
    QColor nameTextColour() const { return m_nameTextColour; }
    QImage loadingImage() const { return m_loadingImage; }
    bool needsUpdate() const { return m_needsUpdate; }
    bool needsThemeChange() const { return m_needsThemeChange; }
    QString commentPrefix() const { return m_commentPrefix; }
    // Set once the view has left its navigation stack: it loads nothing more and arms no timer.
    bool hasLeftNavigationStack() const { return m_leftStack; }
    // A load is under way: asked of the service and not ended yet.
    bool isLoading() const { return m_loading; }
    // Row heights are being worked out in the background (or a just-received load is about to ask for
    // them); when they land the table reloads.
    bool rowHeightsPending() const { return m_finishingPosts || m_heightJobLanded != m_heightJob; }
    // A thread's first posts have come and the rows of its first screen are being laid out, a few each
    // pass of the event loop, before the table shows them all at once.
    bool firstScreenPending() const { return m_firstScreenStage != 0; }
    // The time each of those passes may take, in nanoseconds (2 ms by default); a pass that has spent it
    // still does some of the work, so a slow or busy machine gets there too.
    void setFirstScreenPassBudget(qint64 nanoseconds);
    // The thread answered that it is gone (404); it is not refreshed any more.
    bool isThreadGone() const { return m_threadGone; }

    qreal textLabelWidth() const { return m_textLabelWidth; }
    void setTextLabelWidth(qreal w) { m_textLabelWidth = w; }
    qreal labelWidth() const { return m_labelWidth; }
    void setLabelWidth(qreal w) { m_labelWidth = w; }
    qreal textLabelEdges() const { return m_textLabelEdges; }
    void setTextLabelEdges(qreal e) { m_textLabelEdges = e; }
    qreal imageLabelEdges() const { return m_imageLabelEdges; }
    void setImageLabelEdges(qreal e) { m_imageLabelEdges = e; }

    // ---- Loading and refreshing ------------------------------------------------------------------------
    // Starts a load (the pull-to-refresh action), replacing one under way; `sender` is ignored.
    void loadPosts(QObject *sender = nullptr);
    // F5 / Ctrl+R: also before the first posts, when there is no pull-down yet, the load starts anew.
    bool refreshByKey() override;
    // The refresh timer's action: a load when the thread has posts (or the last load failed).
    void refreshIfNotEmpty();
    // (Re)arms the one-shot refresh timer from "AutoRefreshThreads" / "ThreadRefreshInterval".
    void updateTimer();
    void destroyTimer();
    // The footer button: more rows, or a refresh once every post is shown.
    void loadMoreComments();
    void loadMoreCommentsToNumber(qint64 count);
    void loadMoreCommentsToNumberOnlyIfLessThan(qint64 count, bool onlyIfLessThan);
    bool shouldEnableFooterButton() const;
    void setFooterColour();
    // Scrolls to the last row (the drawer's "down" button); nothing without rows.
    void scrollDown();
    void tryToScrollDown();
    // Index path of the image post number `index` (counting image posts from 0).
    ui::IndexPath indexPathForImageInThreadAtIndex(qint64 index) const;
    void setNeedsUpdate();
    void cancel();
    // Takes the scheme's colours; a sender (the scheme-change notification) defers the recolouring of
    // the comments until the view next appears.
    void setThemeWithColourSchemeSender(int scheme, const foundation::Notification *sender);
    void completeSimpleThemeChange(const foundation::Notification &notification);
    // Recolours the text of the rendered comments that had the old scheme's text colour.
    void changeColourOfPosts();
    // The posting form's callback after a reply was posted.
    void createdNewReply() override;

    // ---- Table -------------------------------------------------------------------------------------------
    int numberOfSectionsInTableView(ui::TableView *) override { return 1; }
    int tableViewNumberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPathForSizing(ui::TableView *tableView, const ui::IndexPath &indexPath,
                                                               bool forSizing);
    KVRPostTextViewCell *textCellAtIndexPathForSizing(const ui::IndexPath &indexPath, bool forSizing);
    KVRPostImageViewCell *imageCellAtIndexPathForSizing(const ui::IndexPath &indexPath, bool forSizing);
    void configureTextCellAtIndexPathForSizing(KVRBasePostCell *cell, const ui::IndexPath &indexPath, bool forSizing);
    void configureImageCellAtIndexPathForSizing(KVRPostImageViewCell *cell, const ui::IndexPath &indexPath,
                                                bool forSizing);
    qreal tableViewHeightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    std::optional<qreal> tableViewEstimatedHeightForRowAtIndexPath(ui::TableView *tableView,
                                                                   const ui::IndexPath &indexPath) override;
    qreal calculatedHeightForRowAtIndexPathManual(const ui::IndexPath &indexPath, bool manual) const;
    // A row's calculated height from its comment, kind and label width: pure, so it runs on any thread.
    // With `built`, the comment's lines are handed back too, for the row's cell to draw.
    // `headerHeight` is the post cells' header line's (KVRBasePostCell::timeLabelHeightForFontSize).
    static qreal rowHeightFor(const text::AttributedString *comment, bool image, qreal width, qreal fontSize,
                              qreal headerHeight, qreal thumbnailSize, const QFont &font,
                              std::shared_ptr<const text::TextLayout> *built = nullptr);
    void tableViewWillDisplayCellForRowAtIndexPath(ui::TableView *, ui::TableViewCell *cell,
                                                   const ui::IndexPath &) override;
    // Label widths from the table's width (the desktop's counterpart of the screen width).
    void updateLabelWidth();
    void scrollViewWillBeginDragging(ui::ScrollView *) override;

    // ---- The drawer ------------------------------------------------------------------------------------
    void showDrawer(ui::BarButtonItem *sender);
    void enableDrawerButtons(bool enabled);

    // ---- Actions of the post menu, links, media and watching -------------------------------------------
    // The cells' recognisers, buttons and labels and the drawer's buttons are wired to these. They are
    // built with the post menu, media and watcher parts of this view; until then each one only logs
    // that it is not available and changes nothing.
    void tapDown(ui::GestureRecognizer *recognizer);
    void swipedLeftWithCell(ui::GestureRecognizer *recognizer);
    void imageTapped(ui::Button *button);
    void imageHeld(ui::GestureRecognizer *recognizer);
    void downloadMedia(ui::BarButtonItem *sender);
    // Asks, then hands the thread to the watcher as a watched-thread record.
    void addToWatcher();
    // The record addToWatcher hands over, from the posts loaded now; none before the posts are here.
    std::optional<QVariantMap> watchedThreadRecord() const;
    // A watched record of this thread stored while its title was still the "LOADING" text gets the
    // thread's own title now that the posts are here.
    void mendWatchedRecord();
    void makeReply(ui::BarButtonItem *sender);
    // The thread information sheet, and its text: locked state, posters, replies and images.
    void showInformation();
    QString informationString() const;
    void showSubjectCallout(const foundation::Notification &notification);
    void removePopupMenu();

    // ---- The post menu, quoting, replies and links (KVRPostViewController_menu.cpp) --------------------
    // The post menu on screen, or null.
    views::PopupMenu *popupMenu() const { return m_popupMenu && m_popupMenu->isVisibleMenu() ? m_popupMenu.data() : nullptr; }
    void showMenuAtIndexPathWithPostObjectViewPoint(const ui::IndexPath &indexPath, const KVRPostObjectPtr &post,
                                                    QWidget *view, QPointF point);
    void showMenuAtIndexPathWithPostObjectGestureRecogniser(const ui::IndexPath &indexPath,
                                                            const KVRPostObjectPtr &post,
                                                            ui::GestureRecognizer *recognizer);
    void replyWithPopupMenuItem(KVRPopupMenuItem *item);
    void quotePostWithPopupMenuItem(KVRPopupMenuItem *item);
    void unquotePostWithPopupMenuItem(KVRPopupMenuItem *item);
    void showWebview(KVRPopupMenuItem *item);
    void shareLinkWithMenuItem(KVRPopupMenuItem *item);
    void deleteWithPopupMenuItem(KVRPopupMenuItem *item);
    void reportWithPopupMenuItem(KVRPopupMenuItem *item);
    static QString replyStringFromIdentifier(const QString &identifier);
    void createReplyWithComment(const std::optional<QString> &comment);
    void pushThreadFromThreadURL(const QStringList &parts);
    // Pushes a thread view for a board's thread (both well formed) onto `nav`, as a link to it opens it.
    static void pushThreadOntoStack(ui::NavigationController *nav, const QString &board, const QString &number);
    void showSingleCommentViewWithSeparatedArrayLabel(const QStringList &parts, text::AttributedLabel *label);
    // The single-post web view's post page for a row.
    void prepareForIndex(KVRCommentWebViewController *controller, const ui::IndexPath &indexPath) const;
    // The cells' tap recognisers leave presses on comment labels and controls to them.
    bool gestureRecognizerShouldReceiveTouchAt(ui::GestureRecognizer *recognizer, const QPointF &point) override;
    void attributedLabelDidSelectLinkWithURL(text::AttributedLabel *label, const QString &url) override;
    void attributedLabelDidLongPressLinkWithURLAtPoint(text::AttributedLabel *label, const QString &url,
                                                       QPointF point) override;
    void attributedLabelTouchEndedWithoutLink(text::AttributedLabel *label, QPointF point) override;

    // ---- Deleting, sharing and reporting a post ---------------------------------------------------------
    // Asks whether to delete the post or only its file (offered for a post with a file, by its `row`).
    void deletePostForIdentifierIndexPath(const QString &identifier, int row);
    // Sends the deletion with the stored deletion password and shows the answer in an overlay.
    void deletePostImageOnlyForIdentifier(bool imageOnly, const QString &identifier);
    // The overlay's outcome: title, message and the tick or the cross.
    static void setSuccessfulTitleTextMessageTextWithHUD(bool successful, const QString &title,
                                                         const QString &message, views::ProgressHUD *hud);
    // The share menu for the post's address, or the thread's when there is no post number: copy the
    // address, or open it in the system browser.
    void shareLinkToReply(const std::optional<QString> &postNumber);
    // The drawer's share button: the thread's address.
    void shareLink();
    // The thread's web address, ending in "/".
    QString postURLString() const;

    // ---- Media: the photo browser, reverse image search, downloads (KVRPostViewController_media.cpp) -----
    // One chosen photo to download: "image" (the image, or a WebM photo's video) and "thumbnail".
    using DownloadEntries = std::optional<QList<QVariantMap>>;
    const QList<QZPhotoPtr> &images() const { return m_images; }
    const QList<QZPhotoPtr> &thumbnails() const { return m_thumbnails; }
    const QList<quint64> &photoBrowserQueue() const { return m_photoBrowserQueue; }
    // The browser on screen, or null.
    QZPhotoBrowser *photoBrowser() const;
    void showImageSourceSheetAtIndexPath(const ui::IndexPath &indexPath);
    static QUrl sourceURLByReplacingPlaceholdersInAddressPostObject(const QString &address, const KVRPostObject &post);
    void openWebViewWithURL(const QUrl &url);
    // Lists the albums off the main thread, then hands `ready` the album chooser (not shown yet); no
    // chooser when the thread view is gone meanwhile.
    void downloadMediaInArrayOriginUseDarkTheme(const DownloadEntries &entries, bool useDarkTheme,
                                                std::function<void(views::StringPicker *)> ready);
    void showCreateNewAlbumAlertWithDownloads(const DownloadEntries &entries);
    void createAlbumWithNameDownloadsArray(const QString &name, const DownloadEntries &entries);
    void pickedPathIndexForDownloadDirectoryPathsDirectoryNamesDownloadsArray(int index, const QStringList &paths,
                                                                             const QStringList &names,
                                                                             const DownloadEntries &entries);
    static QString albumPathFromIndexDirectoryNames(int index, const QStringList &names);
    // Queues the files not already whole at their destination, then tells `done` how many of the files
    // asked for were queued (the thumbnails fetched beside them are not counted). Bound for Pictures,
    // `saved` hears what the downloads came to once the last has ended, counted on from `leftOut`.
    void startDownloadsWithAlbumPathDownloadsArrayToCameraRoll(
        const QString &albumPath, const DownloadEntries &entries, bool toCameraRoll, std::function<void(int queued)> done,
        const KVRPicturesSaveOutcome &leftOut = {}, std::function<void(const KVRPicturesSaveOutcome &)> saved = {});
    // Says what a save into Pictures left out, and why, until the reader answers it.
    void showFailedSave(const KVRPicturesSaveOutcome &outcome);
    // A fresh folder in the temporary directory; removed once the downloads into it have ended.
    QString temporaryPath();
    void disableDownloadButtonWithPhotoBrowser(QZPhotoBrowser *browser);

    unsigned implementedOperations() const override;
    quint64 numberOfPhotosInPhotoBrowser(QZPhotoBrowser *) override;
    QZPhotoPtr photoBrowserPhotoAtIndex(QZPhotoBrowser *browser, quint64 index) override;
    QZPhotoPtr photoBrowserThumbPhotoAtIndex(QZPhotoBrowser *, quint64 index) override;
    quint64 numberOfSelectedPhotosInPhotoBrowser(QZPhotoBrowser *) override;
    bool photoBrowserIsPhotoSelectedAtIndex(QZPhotoBrowser *, quint64 index) override;
    void photoBrowserPhotoAtIndexSelectedChanged(QZPhotoBrowser *browser, quint64 index, bool selected) override;
    void photoBrowserDidCancelImageSelection(QZPhotoBrowser *browser) override;
    void photoBrowserDownloadButtonPressedLocallyBarButtonItem(QZPhotoBrowser *browser, bool locally,
                                                               ui::BarButtonItem *item) override;
    void photoBrowserDidFinishModalPresentation(QZPhotoBrowser *browser) override;

    // ---- Thread data source callbacks ------------------------------------------------------------------
    void dataSourceReceivedPosts(KVRThreadDataSource *) override;
    void dataSourceWillBeginToParsePosts(KVRThreadDataSource *) override;
    void dataSourceParsedPostTotalPosts(KVRThreadDataSource *, qint64 parsed, qint64 total) override;
    void dataSourceParsedAllPosts(KVRThreadDataSource *) override;
    void dataSourceRequestedPosts(KVRThreadDataSource *) override;
    void dataSourceSpoilerRevealedAtIndex(KVRThreadDataSource *, qint64 row) override;
    void dataSourceReceievedNoNewPosts(KVRThreadDataSource *) override;
    void dataSourceFetchingPostsFailedWithError(KVRThreadDataSource *, const net::HttpError &error) override;
    void dataSourceAnswerIsLate(KVRThreadDataSource *) override;

    void didMoveToParentViewController(ui::ViewController *parent) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void tryToLoadCachedThreadState();
    void makeRefreshControlIfNeeded();
    void completeRefresh();
    void finishReceivedPosts();
    // Shows the posts received; the queued rest (finishReceivedPosts) follows in this pass, or in a later
    // one with `finishInLaterPass`.
    void showReceivedPosts(bool finishInLaterPass = false);
    // The footer button's title: "load more" while posts are not shown yet, else "refresh".
    void setFooterTitle();
    // Gives the drawer's buttons their pictures (drawn meanwhile on a worker) and the thumbnail
    // placeholder; at the latest when the drawer shows.
    void giveDrawerPictures();
    void measureFirstScreen(quint64 stage, int row, qreal filled);
    // Loads the fonts the rows' comments, header lines, badges and file information are drawn in, one a
    // turn, while the thread comes in.
    void prepareCellFonts();
    // Loads one font the rows or `row`'s comment are drawn in that is not loaded yet (with `load`; without,
    // only looks); answers whether there was one.
    bool loadOneColdFont(int row, bool load = true);
    void saveReadingPosition();
    // The first row the reader sees and how far its top lies above the table's visible top edge.
    struct ReadingAnchor {
        int row = -1;
        qreal offset = 0;
    };
    ReadingAnchor readingAnchor();
    // Scrolls so that the anchor row sits where it sat, after the rows above it changed height.
    void restoreReadingAnchor(const ReadingAnchor &anchor);
    void reloadKeepingAnchor();
    qint64 postCount() const;
    qint64 rowCount() const;
    void attachCellRecognizers(KVRBasePostCell *cell, const ui::IndexPath &indexPath);
    // A right click on a post (the link sheet on a web link, the post menu anywhere else); a click on the
    // header line counts as a click on the post.
    void attachPostMenuTriggers(KVRBasePostCell *cell);
    // The table's width, or the window's before the table has one.
    qreal availableWidth();
    // Recomputes the label widths when the table's width changed; answers whether it did.
    bool syncLabelWidths();
    void invalidateHeights();
    // Works out every row's height at the current widths off the main thread, then installs them.
    void computeHeightsInBackground();
    void installHeights(const std::vector<qreal> &heights);
    // A cheap height for rows not measured yet, from the comment's length.
    qreal roughHeightForRow(int row) const;
    views::NavigationProgressBar *progressBar() const;

    QVariantMap m_detailItem;
    QString m_board;
    QString m_thread;
    std::unique_ptr<KVR4ChanAPI> m_api;
    std::shared_ptr<KVRThreadDataSource> m_threadDataSource;
    qint64 m_loadedComments = kLoadBatchSize;
    qint64 m_loadBatchSize = kLoadBatchSize;
    qint64 m_cachedPosition = 0;
    bool m_scrollToCachedPosition = false;
    std::unique_ptr<foundation::Timer> m_refreshTimer;
    QPointer<KVRLoadingDataView> m_loadingView;
    QPointer<views::ToolbarDrawer> m_drawer;
    std::vector<ui::BarButtonItem *> m_drawerItems; // what the drawer shows
    ui::BarButtonItem *m_informationButton = nullptr;
    ui::BarButtonItem *m_downloadButton = nullptr;
    ui::BarButtonItem *m_watchButton = nullptr;
    ui::BarButtonItem *m_downButton = nullptr;
    ui::BarButtonItem *m_shareButton = nullptr;
    ui::BarButtonItem *m_addButton = nullptr;
    ui::BarButtonItem *m_menuButton = nullptr;
    QPointer<ui::View> m_tableFooter;
    QPointer<ui::Button> m_tableFooterButton;
    QColor m_themeTextColour;
    QColor m_oldThemeTextColour;
    QColor m_nameTextColour;
    QImage m_loadingImage;
    bool m_needsUpdate = false;
    bool m_needsThemeChange = false;
    bool m_shouldScrollToBottom = false;
    QString m_commentPrefix;
    QString m_subject;
    QPointer<views::TipBubble> m_subjectCallout;
    QPointer<views::PopupMenu> m_popupMenu;
    QPointer<ui::LongPressGestureRecognizer> m_tapRecon;
    bool m_threadLocked = false;
    bool m_threadStickied = false;
    qint64 m_maxFileSize = 0;
    qint64 m_maxWebMSize = 0;
    qint64 m_maxCommentChars = 0;
    bool m_hasSetTitle = false;
    bool m_cancelled = false;
    qreal m_textLabelWidth = 0;
    qreal m_labelWidth = 0;
    qreal m_textLabelEdges = 16;
    qreal m_imageLabelEdges = 0;
    // A load is under way (from loadPosts until it ends one way or another).
    bool m_loading = false;
    // The last load ended in a failure; the timer then retries even without posts.
    bool m_lastLoadFailed = false;
    // The thread answered 404: it is gone, so nothing refreshes it any more.
    bool m_threadGone = false;
    bool m_leftStack = false;
    // The stack the view was shown in, kept for tidying up after it left.
    QPointer<ui::NavigationController> m_navigationController;
    // Calculated row heights by row for the current lists and width; negative: not computed yet.
    mutable std::vector<qreal> m_heightCache;
    // Quick guesses for rows not measured yet, by row (negative: not guessed yet).
    mutable std::vector<qreal> m_roughCache;
    // The comment lines laid out while measuring rows on this thread, by row, so a row's cell draws the
    // lines its height came from instead of laying the comment out again. Only rows near the screen.
    struct MeasuredLayout {
        KVRAttributedComment comment; // what it was laid out from
        QFont font;
        std::shared_ptr<const text::TextLayout> layout;
    };
    mutable std::unordered_map<int, MeasuredLayout> m_measuredLayouts;
    qreal m_widthForLabels = -1;
    // The latest background height job; an older one's result is dropped.
    quint64 m_heightJob = 0;
    quint64 m_heightJobLanded = 0;
    bool m_finishingPosts = false;
    // A thread's first posts are measured over a few turns before the table shows them; a newer load
    // or an earlier show ends the stage (0: none running).
    std::vector<std::pair<QFont, QString>> m_cellFonts; // see prepareCellFonts
    quint64 m_firstScreenStage = 0;
    qint64 m_firstScreenPassBudgetNs = 2000000;
    std::vector<std::pair<QPointer<ui::BarButtonItem>, QString>> m_drawerPictures;
    quint64 m_stageCounter = 0;
    int m_roughFilled = 0;
    // The cells of each kind made ahead for the first screen's rows.
    int m_firstScreenTextCells = 0;
    int m_firstScreenImageCells = 0;
    // Media: the browser's photos, their posts' numbers (for finding the post again after a refresh),
    // the thumbnails and the ticked photos' positions in the order they were ticked.
    QList<QZPhotoPtr> m_images;
    QList<QString> m_imagePostIDs;
    QList<QZPhotoPtr> m_thumbnails;
    QList<quint64> m_photoBrowserQueue;
    QPointer<QZPhotoBrowser> m_photoBrowser;
    void showQueuedOutcome(int queued, ui::ViewController *over);
    // Guards the queued second half of dataSourceReceivedPosts against a view freed meanwhile.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
