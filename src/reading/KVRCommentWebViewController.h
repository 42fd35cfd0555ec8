#pragma once

#include "model/KVRPostObject.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_view.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>


// One post of the open thread as a web page (the bundle's "html_template"), with the post's thumbnail and
// file details above it and a toolbar to step to the previous or next post (tap for one, hold to run),
// with the position between the buttons. Post links on the page move to that post; web addresses open the
// in-app browser. The page runs no script, loads nothing but pictures from the service's image hosts, and
// shows of a comment only the markup the service itself writes.
class KVRCommentWebViewController : public ui::ViewController, public web::WebViewDelegate
{
    Q_OBJECT

public:
    // What the thread view hands over.
    struct PostPage {
        QList<KVRPostObjectPtr> posts;
        int row = 0;           // the post to show first
        QString postID;        // its number
        QStringList identifiers;
        QString board;
    };

    static constexpr qreal kTopViewSize = 92;
    static constexpr int kFirstRepeatMs = 300;

    explicit KVRCommentWebViewController(QObject *parent = nullptr);
    ~KVRCommentWebViewController() override;

    void setDetailItem(const PostPage &page) { m_detailItem = page; }
    void setThreadIdentifier(const QString &thread) { m_threadIdentifier = thread; }
    void setThreadLocked(bool locked) { m_threadLocked = locked; }
    void setThreadStickied(bool stickied) { m_threadStickied = stickied; }

    // Paging.
    void loadPage();
    void loadPageAtIndex(qint64 index);
    void loadPreviousPost();
    void loadNextPost();
    void loadHTML();
    QString headerStringWithPost(const KVRPostObject &post) const;
    // The page as built for the post shown last (tests read it); pages are built on a worker, and while
    // one is being built this is the one before.
    QString pageHTML() const { return m_pageHTML; }
    bool isBuildingPage() const { return m_pageBuilt != m_pageGeneration; }
    // How many pages this screen has started to build.
    quint64 pageBuildCount() const { return m_pageGeneration; }
    static QString pageFromTemplate(const QString &templateText, const QMap<QString, QString> &values);
    // A comment rewritten to the service's own markup, everything else shown as text; cut (and
    // `truncated` set) where its percent-encoded size would pass `budget` (-1: no limit), or where the
    // parser could read no further (`unreadable` set). Web addresses in its text are made links, as the
    // thread view finds them; `detectedLinks` gets their addresses.
    static QString sanitizedComment(const QString &comment, qsizetype budget, bool *truncated, bool *unreadable,
                                    QStringList *detectedLinks = nullptr);
    // What a page is made of; `pageWithComment` puts the comment in (with a note when it is cut) and fills
    // the template. Safe on any thread.
    struct PageParts {
        QString templateText;
        QMap<QString, QString> values;   // every placeholder but the content
        QString comment;                 // the post's comment page
        QString rawComment;              // the comment alone, as the service sent it
        QString threadIdentifier;
        QString tooLongNote;
        QString unreadableNote;
    };
    static QString pageWithComment(const PageParts &parts, QStringList *detectedLinks = nullptr);
    // Makes ahead, in idle time, what the first single-post screen of a run would make first: the HTML
    // parser's set-up and the comment rules (on a worker), a text area with its document and default font
    // and the toolbar's pictures (on the main thread, in a turn of their own).
    static void prepareForFirstUse();

    // Toolbar: press, release inside, release outside, the counter.
    void navigationButtonsDown(ui::Button *button);
    void navigationButtonsTouchUpInside(ui::Button *button);
    void navigationButtonsTouchUpOutside(ui::Button *button);
    void VLC();

    // Top bar.
    static qreal topViewConstrainedHeightFromHeight(qreal height) { return std::clamp<qreal>(height, 70, 156); }

    void setThemeWithColourScheme(int scheme);

    // Views and state, for the layout and for tests.
    web::WebView *commentWebView() const { return m_commentWebView; }
    ui::Toolbar *toolBar() const { return m_toolBar; }
    ui::View *topView() const { return m_topView; }
    ui::ImageView *thumbnailPreview() const { return m_thumbnailPreview; }
    ui::TextView *postDetails() const { return m_postDetails; }
    ui::Button *previousPostButton() const { return m_previousPostButton; }
    ui::Button *nextPostButton() const { return m_nextPostButton; }
    ui::Label *buttonCountLabel() const { return m_buttonCountLabel; }
    int currentRow() const { return m_row; }
    QString postID() const { return m_postID; }
    qreal topViewMargin() const { return m_topViewMargin; }
    bool isRepeating() const { return m_timer.isActive(); }

    // web::WebViewDelegate
    bool webViewShouldStartLoadWithRequest(web::WebView *, const QUrl &url, web::NavigationType type) override;
    // A right click on a web link gives the thread view's link sheet; on a link to a post, nothing (as in
    // the thread view); elsewhere the page's copy and selection items.
    bool webViewContextMenuRequestedAt(web::WebView *, const QPointF &point, const QUrl &link) override;

protected:
    void viewDidLoad() override;

private:
    friend class KVRCommentWebRootView;
    void setupViews();
    void setupToolBar();
    void layoutViews();
    void repeatStep();
    void stopRepeating();
    void animateTopViewIfNeeded(qreal margin);
    // A path on the service's boards site ("/g/", "/g/thread/123#p456"; "#p456" and "/" too when the link
    // was relative, on this page): another board opens that board, another thread that thread, a post of
    // this thread moves the page to it. False: no such link.
    bool followServiceLink(const QString &path, const QString &fragment, bool onThisPage);
    void openInBrowser(const QUrl &url);

    PostPage m_detailItem;
    QString m_threadIdentifier;
    bool m_threadLocked = false;
    bool m_threadStickied = false;

    QList<KVRPostObjectPtr> m_posts;
    QStringList m_identifiers;
    QString m_postID;
    int m_row = 0;
    KVRPostObjectPtr m_currentPost;
    QString m_templateFile;
    QString m_pageHTML;
    QSet<QString> m_detectedLinks;   // the addresses the shown page found in its comment's text
    QColor m_themeTextColour;

    QPointer<web::WebView> m_commentWebView;
    QPointer<ui::Toolbar> m_toolBar;
    QPointer<ui::View> m_topView;
    QPointer<ui::ImageView> m_thumbnailPreview;
    QPointer<ui::TextView> m_postDetails;
    QPointer<ui::Button> m_previousPostButton;
    QPointer<ui::Button> m_nextPostButton;
    QPointer<ui::Label> m_buttonCountLabel;

    QTimer m_timer;
    bool m_timerForward = true;
    int m_skipCount = 0;
    qreal m_topViewSize = kTopViewSize;
    qreal m_topViewMargin = 0;
    qreal m_topViewOldSize = kTopViewSize;
    bool m_hasSetupViews = false;
    quint64 m_pageGeneration = 0;
    quint64 m_pageBuilt = 0;
};
