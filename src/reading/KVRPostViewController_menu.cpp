// The thread view's post menu (reply, quote or unquote, share, delete, report, HTML), the quote lines
// collected for the next reply, what a click on a link inside a comment opens, the left swipe to the next
// post, the subject callout, and which presses the cells' own recognisers take.
#include "reading/KVRPostViewController.h"
#include "service/KVRIdentifiers.h"

#include "common/KVRSharedMethods.h"
#include "common/ZVWebViewController.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/text/html_renderer.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/control.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/views/popup_menu.h"
#include "platform/views/tip_bubble.h"
#include "platform/views/toolbar_drawer.h"
#include "posting/KVRCreateTableViewController.h"
#include "reading/KVRCommentWebViewController.h"
#include "reading/KVRPopupMenuItem.h"
#include "reading/KVRPostCells.h"
#include "reading/KVRScrollableSinglePostViewController.h"
#include "reading/KVRThreadViewHooks.h"
#include "reading/KVRZelAttributedLabel.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QContextMenuEvent>

namespace {

// Links that start with this prefix stay inside the app (threads, posts, spoilers, boards); any
// other link is treated as a web address.
constexpr const char *InternalPrefix = "applewebdata://";
// The menu never points higher in a post than this, so it has room above its target.
constexpr qreal kMinimumMenuTop = 48;
constexpr qreal kMenuCornerRadius = 3;
constexpr qreal kCalloutSideMargin = 16;

// Drops trailing slashes and returns what follows the last slash: "a/b/c//" gives "c", and text
// without a slash is returned whole.
QString lastPathComponent(const QString &address)
{
    QString trimmed = address;
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// Black on a light text colour, white on a dark one.
QColor contrastingColour(const QColor &colour)
{
    // Relative luminance with the Rec. 709 weights: white text gives 1.0, above 0.5, so black is
    // chosen.
    const double luminance = 0.2126 * colour.redF() + 0.7152 * colour.greenF() + 0.0722 * colour.blueF();
    return luminance > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

// A right click on a post cell (or anything in it that leaves the click to the cell) opens what a long
// press would: the link sheet over a web link, else the post menu at that place. The Menu key on the post
// (sent by the table) opens the post menu.
class PostContextMenuFilter : public QObject
{
public:
    // The filter is owned by the cell and goes with it. Its object name lets
    // attachPostMenuTriggers see that a cell already has one.
    PostContextMenuFilter(KVRPostViewController *controller, KVRBasePostCell *cell)
        : QObject(cell)
        , m_controller(controller)
        , m_cell(cell)
    {
        setObjectName(QStringLiteral("post_context_menu"));
        cell->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only context-menu events on the cell itself are handled; everything else, or a destroyed
        // controller, lets the event pass on.
        if (watched != m_cell || event->type() != QEvent::ContextMenu || !m_controller)
            return false;
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        const QPointF point = menuEvent->pos();
        // The Menu key asks for the post's menu, whatever part of the comment lies under the point it uses.
        KVRZelAttributedLabel *label = menuEvent->reason() == QContextMenuEvent::Mouse ? m_cell->replyLabel() : nullptr;
        if (label) {
            // The point is mapped into the label so its link lookup uses the label's coordinates.
            const QPointF inLabel = label->mapFrom(m_cell, point.toPoint());
            if (label->rect().contains(inLabel.toPoint())) {
                const QString link = label->linkAtPoint(inLabel);
                // A link inside the app falls through to the post menu; only web links open the
                // link sheet.
                if (!link.isEmpty() && !link.startsWith(QLatin1String(InternalPrefix))) {
                    m_controller->attributedLabelDidLongPressLinkWithURLAtPoint(label, link, inLabel);
                    return true;
                }
            }
        }
        // The row comes from the index path stored on the cell's tap recogniser; a cell without
        // one leaves the event unhandled.
        if (!m_cell->tapRecognizer())
            return false;
        const ui::IndexPath indexPath = m_cell->tapRecognizer()->data().value<ui::IndexPath>();
        KVRThreadDataSource *source = m_controller->threadDataSource();
        // A stale row after a refresh is refused rather than read out of range.
        if (!source || indexPath.row < 0 || indexPath.row >= source->comments().size())
            return false;
        m_controller->showMenuAtIndexPathWithPostObjectViewPoint(indexPath, source->comments().at(indexPath.row),
                                                                 m_cell, point);
        // Returning true consumes the event, so no other context menu opens.
        return true;
    }

private:
    // Guarded pointer: it becomes null once the controller is destroyed, and the filter then
    // passes every event on.
    QPointer<KVRPostViewController> m_controller;
    KVRBasePostCell *m_cell;
};

} // namespace

// ---- Opening the post menu -------------------------------------------------------------------------------

QString KVRPostViewController::replyStringFromIdentifier(const QString &identifier)
{
    // One quote line per post, such as ">>123\n". Its leading ">>" and closing newline also keep
    // the quoted check exact, so ">>12\n" is not found inside ">>112\n".
    return QStringLiteral(">>%1\n").arg(identifier);
}

void KVRPostViewController::tapDown(ui::GestureRecognizer *recognizer)
{
    // A tap while the menu shows only closes the menu.
    if (m_popupMenu && m_popupMenu->isVisibleMenu()) {
        removePopupMenu();
        return;
    }
    if (!recognizer || !m_threadDataSource)
        return;
    const ui::IndexPath indexPath = recognizer->data().value<ui::IndexPath>();
    const QList<KVRPostObjectPtr> &comments = m_threadDataSource->comments();
    if (indexPath.row < 0 || indexPath.row >= comments.size())
        return;
    // The recogniser's own view and location place the menu.
    showMenuAtIndexPathWithPostObjectGestureRecogniser(indexPath, comments.at(indexPath.row), recognizer);
}

void KVRPostViewController::attributedLabelTouchEndedWithoutLink(text::AttributedLabel *label, QPointF point)
{
    if (m_popupMenu && m_popupMenu->isVisibleMenu()) {
        removePopupMenu();
        return;
    }
    auto *zel = qobject_cast<KVRZelAttributedLabel *>(label);
    if (!zel || !m_threadDataSource)
        return;
    const ui::IndexPath indexPath = zel->indexPath();
    const QList<KVRPostObjectPtr> &comments = m_threadDataSource->comments();
    if (indexPath.row < 0 || indexPath.row >= comments.size())
        return;
    // Without a visible cell for the row there is nothing to anchor the menu to.
    QWidget *cell = tableView()->cellForRowAtIndexPath(indexPath);
    if (!cell)
        return;
    // The label's point is mapped into the cell, matching the cell coordinates that the other
    // triggers pass.
    showMenuAtIndexPathWithPostObjectViewPoint(indexPath, comments.at(indexPath.row), cell,
                                               label->mapTo(cell, point.toPoint()));
}

void KVRPostViewController::attachPostMenuTriggers(KVRBasePostCell *cell)
{
    // The header line has no links: a click on it is a click on the post.
    if (cell->timeLabel())
        cell->timeLabel()->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Cells can come through here more than once, and the name check keeps each cell to a single
    // filter.
    if (!cell->findChild<QObject *>(QStringLiteral("post_context_menu"), Qt::FindDirectChildrenOnly))
        new PostContextMenuFilter(this, cell);
}

void KVRPostViewController::showMenuAtIndexPathWithPostObjectGestureRecogniser(const ui::IndexPath &indexPath,
                                                                              const KVRPostObjectPtr &post,
                                                                              ui::GestureRecognizer *recognizer)
{
    QWidget *view = recognizer ? recognizer->view() : nullptr;
    if (!view)
        return;
    // The point is taken in the recogniser's own view, which then anchors the menu.
    showMenuAtIndexPathWithPostObjectViewPoint(indexPath, post, view, recognizer->locationInView(view));
}

void KVRPostViewController::showMenuAtIndexPathWithPostObjectViewPoint(const ui::IndexPath &indexPath,
                                                                      const KVRPostObjectPtr &post, QWidget *view,
                                                                      QPointF point)
{
    if (!post || !view)
        return;
    const QString identifier = post->postID();
    // Decides whether the menu offers Quote or Unquote from the collected quote lines.
    const bool quoted = m_commentPrefix.contains(replyStringFromIdentifier(identifier));

    // An open menu is closed at once, without animation, before the new one is built.
    if (m_popupMenu) {
        m_popupMenu->dismissAnimated(false);
        m_popupMenu = nullptr;
    }
    // The menu's "HTML" opens the post's web page: the web engine, and what that screen makes first,
    // load in the background while the reader chooses.
    static bool preparedPostPage = false;
    if (!preparedPostPage) {
        preparedPostPage = true;
        web::WebView::warmUpEngine([] { KVRCommentWebViewController::prepareForFirstUse(); });
    }

    // With the setting off, items show their icons without titles.
    const bool descriptive = KVRSettingsManager::sharedManager()->descriptiveActionMenu();
    QPointer<KVRPostViewController> self(this);
    using Handler = void (KVRPostViewController::*)(KVRPopupMenuItem *);
    // Each item carries the post's identifier and index path for its handler. The handler is a
    // member function reached through the guarded pointer, so a choice made after the controller
    // is gone does nothing.
    auto make = [&](const char *titleKey, const char *image, Handler handler) {
        auto item = std::make_shared<KVRPopupMenuItem>(
            descriptive ? foundation::tr(QString::fromLatin1(titleKey)) : QString(),
            ui::imageNamed(QString::fromLatin1(image)), [self, handler](views::PopupMenuItem *chosen) {
                if (self)
                    (self.data()->*handler)(static_cast<KVRPopupMenuItem *>(chosen));
            });
        item->setIdentifier(identifier);
        item->setIndexPath(indexPath);
        return item;
    };
    auto reply = make("REPLY", "ReplySmall.png", &KVRPostViewController::replyWithPopupMenuItem);
    // Only one of Quote and Unquote is offered, according to the post's state.
    auto quote = quoted ? make("UNQUOTE", "Quote.png", &KVRPostViewController::unquotePostWithPopupMenuItem)
                        : make("QUOTE", "Quote.png", &KVRPostViewController::quotePostWithPopupMenuItem);
    // Both items keep the quoted state, so Reply knows whether it still has to add the post's
    // line.
    reply->setIsQuoted(quoted);
    quote->setIsQuoted(quoted);
    std::vector<views::PopupMenuItemPtr> items{
        reply,
        quote,
        make("SHARE", "Share.png", &KVRPostViewController::shareLinkWithMenuItem),
        make("DELETE", "Delete.png", &KVRPostViewController::deleteWithPopupMenuItem),
        make("REPORT", "Report.png", &KVRPostViewController::reportWithPopupMenuItem),
        make("HTML", "HTML.png", &KVRPostViewController::showWebview),
    };

    // The menu takes ownership of its items.
    auto *menu = new views::PopupMenu(std::move(items));
    menu->setArrowSize(0);
    menu->setCornerRadius(kMenuCornerRadius);
    const QColor background = KVRColours::backgroundColour();
    const QColor text = KVRColours::labelTextColor();
    menu->setColor(background);
    // The highlighted row uses a colour that contrasts with the text colour, and highlighted text
    // takes the background colour.
    menu->setHighlightedColor(contrastingColour(text));
    menu->setTextColor(text);
    menu->setHighlightedTextColor(background);
    // Kept so a later tap or a new menu can close this one.
    m_popupMenu = menu;

    const QSizeF frame = this->view()->frame().size();
    // The target spans the controller's full width and height, starting at the press's height, and
    // never higher than the minimum top.
    const QRectF target(0, std::max(point.y(), kMinimumMenuTop), frame.width(), frame.height());
    menu->showInView(view, target, true);
}

void KVRPostViewController::removePopupMenu()
{
    // Closing is animated here; the stored menu stays set.
    if (m_popupMenu && m_popupMenu->isVisibleMenu())
        m_popupMenu->dismissAnimated(true);
}

// ---- Quoting and replying --------------------------------------------------------------------------------

void KVRPostViewController::quotePostWithPopupMenuItem(KVRPopupMenuItem *item)
{
    // A post already quoted when the menu was built is not added twice.
    if (!item || item->isQuoted())
        return;
    m_commentPrefix.append(replyStringFromIdentifier(item->identifier()));
}

void KVRPostViewController::unquotePostWithPopupMenuItem(KVRPopupMenuItem *item)
{
    if (!item)
        return;
    // Removes every copy of the post's line from the collected lines.
    m_commentPrefix.remove(replyStringFromIdentifier(item->identifier()), Qt::CaseSensitive);
}

void KVRPostViewController::replyWithPopupMenuItem(KVRPopupMenuItem *item)
{
    if (!item)
        return;
    // Reply quotes the post if needed, then opens the form with all the collected lines.
    if (!item->isQuoted())
        quotePostWithPopupMenuItem(item);
    createReplyWithComment(m_commentPrefix);
}

void KVRPostViewController::makeReply(ui::BarButtonItem *)
{
    // The toolbar's reply uses the collected lines as they are, adding none.
    createReplyWithComment(m_commentPrefix);
}

void KVRPostViewController::createReplyWithComment(const std::optional<QString> &comment)
{
    // A locked thread shows a notice and opens no form.
    if (m_threadDataSource && m_threadDataSource->threadLocked()) {
        auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("INFORMATION")),
                                                                   foundation::tr(QStringLiteral("THREAD_LOCKED")),
                                                                   ui::AlertControllerStyle::Alert);
        alert->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
        presentViewController(alert, true);
        return;
    }
    auto *form = new KVRCreateTableViewController;
    form->setDelegate(this);
    form->setControllerType(KVRCreateTableViewController::Reply);
    // Only a given comment seeds the form and clears the collected lines.
    if (comment) {
        form->setBaseComment(QString(*comment));
        // The lines go with the form, whether or not a reply is sent.
        m_commentPrefix = QString();
    }
    // The form gets this thread and board and the limits looked up for the board.
    form->setThreadID(m_thread);
    form->setBoard(m_board);
    form->setMaxCommentChars(m_maxCommentChars);
    form->setMaxFileSize(m_maxFileSize);
    form->setMaxWebMSize(m_maxWebMSize);
    auto *stack = new ui::NavigationController(form);
    // Shown as a form sheet inside its own navigation stack.
    stack->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    presentViewController(stack, true);
}

// ---- The single-post web view ----------------------------------------------------------------------------

void KVRPostViewController::prepareForIndex(KVRCommentWebViewController *controller,
                                            const ui::IndexPath &indexPath) const
{
    if (!controller || !m_threadDataSource)
        return;
    // The page gets every post and identifier of the thread along with the chosen row.
    KVRCommentWebViewController::PostPage page;
    page.posts = m_threadDataSource->comments();
    page.identifiers = m_threadDataSource->identifiers();
    page.row = indexPath.row;
    // A row outside the identifiers gives an empty post ID.
    page.postID = page.identifiers.value(indexPath.row);
    page.board = m_board;
    controller->setDetailItem(page);
}

void KVRPostViewController::showWebview(KVRPopupMenuItem *item)
{
    if (!item || !m_threadDataSource)
        return;
    // The drawer is hidden so it does not stay open over the pushed page.
    if (m_drawer && m_drawer->isDrawerVisible())
        m_drawer->hideDrawer(true);
    // The menu was opened on a post that a refresh may have moved since: the page follows the post.
    ui::IndexPath indexPath = item->indexPath();
    // A post removed by a refresh is not found, and then no page opens.
    const qsizetype row = m_threadDataSource->identifiers().indexOf(item->identifier());
    if (row < 0)
        return;
    indexPath.row = int(row);
    auto *web = new KVRCommentWebViewController;
    web->setThreadIdentifier(m_thread);
    web->setHidesBottomBarWhenPushed(true);
    web->setThreadLocked(m_threadDataSource->threadLocked());
    web->setThreadStickied(m_threadStickied || m_threadDataSource->threadStickied());
    prepareForIndex(web, indexPath);
    // Without a navigation stack nothing owns the page, so it is deleted.
    if (ui::NavigationController *nav = navigationController())
        nav->pushViewController(web, true);
    else
        delete web;
}

// ---- Links -----------------------------------------------------------------------------------------------

void KVRPostViewController::attributedLabelDidSelectLinkWithURL(text::AttributedLabel *label, const QString &url)
{
    // Outside links open only when they are valid http or https addresses; others bring an error
    // message.
    if (!url.startsWith(QLatin1String(InternalPrefix))) {
        const QUrl address(url);
        const QString scheme = address.scheme().toLower();
        if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            KVRSharedMethods::showErrorMessageViewController(foundation::tr(QStringLiteral("LINK_NOT_WEB_ADDRESS")),
                                                             this);
            return;
        }
        presentViewController(KVRColours::modalWebControllerWithURL(address), true);
        return;
    }
    // A thread link splits into six parts by "/", read by pushThreadFromThreadURL with the board
    // at index 3 and the number at index 5.
    const QStringList parts = url.split(QLatin1Char('/'));
    if (parts.size() == 6) {
        pushThreadFromThreadURL(parts);
        return;
    }
    // "#p" marks a post of this thread: the part after it is the post number.
    if (url.contains(QLatin1String("#p"))) {
        const QStringList separated = lastPathComponent(url).split(QStringLiteral("#p"));
        if (separated.size() >= 2 && !separated.at(1).isEmpty())
            showSingleCommentViewWithSeparatedArrayLabel(separated, label);
        return;
    }
    // A spoiler link names a spoiler's index after "FT_INDEX:", and the spoiler is revealed in the
    // post at the label's row.
    if (url.contains(QLatin1String("FT_INDEX"))) {
        const QStringList separated = lastPathComponent(url).split(QStringLiteral("FT_INDEX:"));
        if (separated.isEmpty()) {
            KVRSharedMethods::showErrorMessageViewController(foundation::tr(QStringLiteral("UNABLE_TO_PARSE_URL")), this);
            return;
        }
        auto *zel = qobject_cast<KVRZelAttributedLabel *>(label);
        if (separated.size() < 2 || !zel || !m_threadDataSource)
            return;
        bool ok = false;
        // A number that does not parse reveals nothing.
        const qint64 index = separated.at(1).toLongLong(&ok);
        if (ok)
            m_threadDataSource->revealSpoilerAtIndexIndex(zel->indexPath().row, index);
        return;
    }
    // A link to a board ("/g/"): the board opens as the boards list would open it.
    const auto &openBoard = threadViewHooks().openBoard;
    // Five parts with an empty last one is a board address with a trailing slash; the board code
    // sits at index 3, and the board opens only when the hook and a navigation stack exist.
    if (parts.size() == 5 && parts.at(4).isEmpty() && kvrid::isBoardCode(parts.at(3)) && navigationController() && openBoard) {
        openBoard(navigationController(), parts.at(3));
        return;
    }
    // Any other in-app link could not be read.
    KVRSharedMethods::showErrorMessageViewController(foundation::tr(QStringLiteral("UNABLE_TO_PARSE_URL")), this);
}

void KVRPostViewController::attributedLabelDidLongPressLinkWithURLAtPoint(text::AttributedLabel *label,
                                                                          const QString &url, QPointF)
{
    Q_UNUSED(label)
    if (url.startsWith(QLatin1String(InternalPrefix)))
        return;
    const QUrl address(url);
    QPointer<KVRPostViewController> self(this);
    // Builds the link sheet, whose open action shows the page in the in-app browser; the sheet may
    // be null, and then nothing is presented.
    ui::AlertController *sheet = KVRSharedMethods::actionSheetForLinkWithURLOpenAction(address, [self, address] {
        if (self)
            self->presentViewController(KVRColours::modalWebControllerWithURL(address), true);
    });
    if (sheet)
        presentViewController(sheet, true);
}

void KVRPostViewController::pushThreadFromThreadURL(const QStringList &parts)
{
    if (parts.size() != 6)
        return;
    const QString board = parts.at(3);
    QString number = parts.at(5);
    // Removes any "#p..." part, so "123#p456" leaves the thread number "123".
    const qsizetype post = number.indexOf(QLatin1String("#p"));
    if (post >= 0)
        number.truncate(post);
    // Only a well-formed board code and thread number make an address.
    if (!kvrid::isBoardCode(board) || !kvrid::isPostNumber(number)) {
        // An empty number is dropped silently; any other bad address gets a message.
        if (!number.isEmpty())
            KVRSharedMethods::showErrorMessageViewController(foundation::tr(QStringLiteral("UNABLE_TO_PARSE_URL")),
                                                             this);
        return;
    }
    pushThreadOntoStack(navigationController(), board, number);
}

void KVRPostViewController::pushThreadOntoStack(ui::NavigationController *nav, const QString &board, const QString &number)
{
    if (!nav)
        return;
    // The board's limits are looked up before the new thread view is made, and it carries them.
    qint64 commentChars = 0;
    qint64 fileSize = 0;
    qint64 webmSize = 0;
    KVRSharedMethods::setMaxValuesInBoardMaxCommentCharactersMaxFileSizeMaxWebMSize(board, &commentChars, &fileSize,
                                                                                    &webmSize);
    const QString loading = foundation::tr(QStringLiteral("LOADING"));
    auto *thread = new KVRPostViewController;
    thread->setMaxCommentChars(commentChars);
    thread->setMaxFileSize(fileSize);
    thread->setMaxWebMSize(webmSize);
    // Until the thread loads, its title and subtitles read as the loading text.
    thread->setSubject(loading);
    thread->setHasSetTitle(false);
    // The new view learns its thread from this map of board and number.
    thread->setDetailItem({{QStringLiteral("board"), board},
                           {QStringLiteral("number"), number},
                           {QStringLiteral("subtitle"), loading},
                           {QStringLiteral("htmlTitle"), loading}});
    nav->pushViewController(thread, true);
}

void KVRPostViewController::showSingleCommentViewWithSeparatedArrayLabel(const QStringList &parts,
                                                                        text::AttributedLabel *label)
{
    Q_UNUSED(label)
    if (parts.size() < 2 || !m_threadDataSource)
        return;
    // The post is found by its number among the thread's identifiers; one not in the thread gets
    // an error alert.
    const qsizetype index = m_threadDataSource->identifiers().indexOf(parts.at(1));
    if (index < 0) {
        auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("ERROR")),
                                                                   foundation::tr(QStringLiteral("NOT_FOUND_IN_THREAD")),
                                                                   ui::AlertControllerStyle::Alert);
        alert->addAction(foundation::tr(QStringLiteral("OK")), ui::AlertActionStyle::Default);
        presentViewController(alert, true);
        return;
    }
    auto *single = new KVRScrollableSinglePostViewController;
    const QList<int> &types = m_threadDataSource->postTypes();
    // The reply type is 0 when the post's type at that index is 1, and 1 otherwise, including when
    // no type is recorded for it.
    single->setReplyType(index < types.size() && types.at(index) == 1 ? 0 : 1);
    single->setMaxFileSize(m_maxFileSize);
    single->setMaxCommentChars(m_maxCommentChars);
    single->setMaxWebMSize(m_maxWebMSize);
    single->setReplyIndex(index);
    // The single post view shares this thread's data source instead of loading its own.
    single->setThreadDataSource(m_threadDataSource);
    single->setThread(m_thread);
    single->setDelegate(this);
    auto *stack = new ui::NavigationController(single);
    single->setModalAnimation();
    presentViewController(stack, true);
}

// ---- Swipe, subject callout and the touch filter ---------------------------------------------------------

void KVRPostViewController::swipedLeftWithCell(ui::GestureRecognizer *recognizer)
{
    if (!recognizer)
        return;
    const ui::IndexPath current = recognizer->data().value<ui::IndexPath>();
    const ui::IndexPath next = ui::IndexPath::forRow(current.row + 1, current.section);
    // A swipe on the last row, or from an invalid row, does nothing.
    if (current.row < 0 || next.row >= tableView()->numberOfRowsInSection(current.section))
        return;
    // The next post is scrolled up until its bottom is in view.
    tableView()->scrollToRowAtIndexPath(next, ui::TableViewScrollPosition::Bottom, true);
}

void KVRPostViewController::showSubjectCallout(const foundation::Notification &)
{
    // Until the thread's own subject is known there is nothing to call out ("Loading…" is no subject).
    if (!isKnownTitle(m_subject) || !isViewLoaded() || !view()->window() || !view()->isVisible())
        return;
    ui::NavigationController *nav = navigationController();
    if (!nav)
        return;
    // The callout is made on first use and reused after that.
    if (!m_subjectCallout)
        m_subjectCallout = new views::TipBubble;
    m_subjectCallout->setMessage(text::unescapeHTMLEntities(m_subject));
    QFont font = m_subjectCallout->textFont();
    // The callout's text follows the font size chosen in the settings.
    font.setPointSizeF(KVRSettingsManager::sharedManager()->fontSize());
    m_subjectCallout->setTextFont(font);
    // Shown over the stack's content from the bar's lower edge: inside the bar it would be cut off.
    ui::NavigationBar *bar = nav->navigationBar();
    QWidget *host = nav->view();
    // The bar's frame in the stack view's coordinates, which the callout points down from.
    const QRectF from(bar->mapTo(host, QPoint(0, 0)), bar->size());
    // The callout's width is the view's width less the side margin.
    m_subjectCallout->presentPointingAtRect(from, host, views::TipBubble::Direction::Down,
                                            view()->width() - kCalloutSideMargin, true);
}

bool KVRPostViewController::gestureRecognizerShouldReceiveTouchAt(ui::GestureRecognizer *recognizer,
                                                                  const QPointF &point)
{
    QWidget *touched = recognizer ? recognizer->view() : nullptr;
    // A recogniser without a view takes every touch.
    if (!touched)
        return true;
    // The comment label takes its own presses (links, and the menu when no link is hit); buttons such as
    // the thumbnail take theirs.
    for (QWidget *w = touched->childAt(point.toPoint()); w && w != touched; w = w->parentWidget())
        if (qobject_cast<KVRZelAttributedLabel *>(w) || qobject_cast<ui::Control *>(w))
            return false;
    // Otherwise the cell's recogniser takes the touch.
    return true;
}
