/*
 * Shows one post of a thread as a scrollable modal page: a header line of name, time and number, a
 * country flag, the poster-ID badge, an optional thumbnail with its file size, and the comment.
 * viewDidLoad builds the views once, takes the post from the shared thread data source by its
 * reply index and fills the labels. layoutContent does all positioning and runs from the
 * layoutSubviews of the root and content views. Quote links push another instance of this
 * controller that shares the same data source, or pop back when they quote the post that opened
 * this one. Spoiler links reveal text in place, and web links open a browser. Tapping the
 * thumbnail opens a photo browser served from this controller's image lists.
 */
#include "reading/KVRScrollableSinglePostViewController.h"

#include "common/KVRNavigationControllers.h"
#include "common/KVRApplicationFont.h"
#include "common/KVRButton.h"
#include "common/KVRSharedMethods.h"
#include "common/WMTModalTransition.h"
#include "common/ZVWebViewController.h"
#include "media/QZPhoto.h"
#include "media/QZPhotoBrowser.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/image/view_loading.h"
#include "platform/text/html_renderer.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/toolbar.h"
#include "posting/KVRCreateTableViewController.h"
#include "reading/KVRRoundedLabel.h"
#include "reading/KVRThreadDataSource.h"
#include "reading/KVRZelAttributedLabel.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QContextMenuEvent>
#include <cmath>

namespace {

// The outer margin, the gap between elements, and the scroll view's inset from the top and bottom.
constexpr qreal Margin = 8;
constexpr qreal ThumbnailSide = 60;
// The smallest distance a wide size label may keep from the window edge or from the comment.
constexpr qreal SizeGap = 4;
constexpr QSizeF FlagSize{16, 11};
// Links that start with this prefix point inside the comment (quotes and spoilers), not to the
// web.
constexpr const char *InternalPrefix = "applewebdata://";

// The last path component of an address as a path text (what follows its last "/").
QString lastPathComponent(const QString &address)
{
    // Trailing slashes are dropped first, so "a/b/" gives "b". With no slash at all, lastIndexOf
    // is -1 and mid(0) returns the whole text.
    QString trimmed = address;
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// A right click on a web link of the comment opens what holding the link opens, as in the thread view.
class LinkContextMenuFilter : public QObject
{
public:
    // The filter is parented to the label, so it is deleted with it. The controller is held by
    // QPointer, so once the controller is gone every event passes through untouched.
    LinkContextMenuFilter(KVRScrollableSinglePostViewController *controller, text::AttributedLabel *label)
        : QObject(label)
        , m_controller(controller)
        , m_label(label)
    {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_label || event->type() != QEvent::ContextMenu || !m_controller)
            return false;
        const QPointF point = static_cast<QContextMenuEvent *>(event)->pos();
        const QString link = m_label->linkAtPoint(point);
        // A right click away from any link is left to the label's own handling.
        if (link.isEmpty())
            return false;
        m_controller->attributedLabelDidLongPressLinkWithURLAtPoint(m_label, link, point);
        // Returning true consumes the event, so no default context menu follows the link sheet.
        return true;
    }

private:
    QPointer<KVRScrollableSinglePostViewController> m_controller;
    text::AttributedLabel *m_label;
};

} // namespace

// The page inside the scroll view: places the header line, flag, badge, thumbnail, size and comment.
class KVRSinglePostContentView : public ui::View
{
public:
    explicit KVRSinglePostContentView(KVRScrollableSinglePostViewController *owner)
        : m_owner(owner)
    {
    }
    // Positioning of the children lives in the controller. Once the controller is gone, this view
    // lays out nothing.
    void layoutSubviews() override
    {
        if (m_owner)
            m_owner->layoutContent();
    }

private:
    QPointer<KVRScrollableSinglePostViewController> m_owner;
};

// The screen's own view: the scroll view fills it, 8 from the top and the bottom.
class KVRSinglePostRootView : public ui::View
{
public:
    explicit KVRSinglePostRootView(KVRScrollableSinglePostViewController *owner)
        : m_owner(owner)
    {
    }
    void layoutSubviews() override
    {
        if (m_owner && m_owner->labelScrollView()) {
            // With a height of 500, the scroll view gets y 8 and height 484. The content is laid
            // out again because its width follows the scroll view's.
            m_owner->labelScrollView()->setFrame(QRectF(0, Margin, width(), qMax<qreal>(0, height() - 2 * Margin)));
            m_owner->layoutContent();
        }
    }

private:
    QPointer<KVRScrollableSinglePostViewController> m_owner;
};

KVRScrollableSinglePostViewController::KVRScrollableSinglePostViewController(QObject *parent)
    : KVRInteractiveModalViewController(parent)
{
}

KVRScrollableSinglePostViewController::~KVRScrollableSinglePostViewController()
{
    // The label no longer calls back into this controller once the controller is destroyed.
    if (m_commentLabel)
        m_commentLabel->setDelegate(nullptr);
}

// The row is found by post number, not by m_replyIndex. It is -1 when there is no data source, no
// number yet, or the number is no longer in the thread.
qint64 KVRScrollableSinglePostViewController::currentRow() const
{
    if (!m_threadDataSource || m_postNumber.isEmpty())
        return -1;
    return m_threadDataSource->identifiers().indexOf(m_postNumber);
}

KVRPostObjectPtr KVRScrollableSinglePostViewController::loadCurrentPost()
{
    // The post is cached after the first success. An index out of range leaves both the post and
    // m_postNumber unset and returns null, and a later call tries again.
    if (!m_currentPost && m_threadDataSource) {
        const auto &comments = m_threadDataSource->comments();
        if (m_replyIndex >= 0 && m_replyIndex < comments.size()) {
            m_currentPost = comments.at(m_replyIndex);
            m_postNumber = m_currentPost->postID();
        }
    }
    return m_currentPost;
}

void KVRScrollableSinglePostViewController::viewDidLoad()
{
    // Order matters here. setupViews creates the labels the later steps fill. loadCurrentPost sets
    // m_postNumber, which currentRow needs in setLabelText. The theme colour must be read before
    // setLabelText and setupInfoLabels use it.
    KVRInteractiveModalViewController::viewDidLoad();
    setupViews();
    setupConstraints();
    loadCurrentPost();

    m_themeTextColour = KVRColours::labelTextColor();
    view()->setBackgroundColor(KVRColours::threadCellColour());
    if (m_imageSizeLabel)
        m_imageSizeLabel->setTextColor(m_themeTextColour);

    setLabelText();
    setupInfoLabels();
    setupFlag();

    // Cancel at the right edge, Reply left of it.
    auto *cancel = new ui::BarButtonItem(ui::imageNamed(QStringLiteral("Cancel.png")), ui::BarButtonItemStyle::Plain,
                                         [this](ui::BarButtonItem *) { dismiss(); }, this);
    cancel->setTitle(foundation::tr(QStringLiteral("CANCEL")));
    cancel->setAccessibilityLabel(cancel->title());
    cancel->setRole(ui::BarButtonItemRole::Cancel);
    auto *replyItem = new ui::BarButtonItem(ui::imageNamed(QStringLiteral("Reply.png")), ui::BarButtonItemStyle::Plain,
                                            [this](ui::BarButtonItem *) { reply(); }, this);
    replyItem->setTitle(foundation::tr(QStringLiteral("REPLY")));
    replyItem->setAccessibilityLabel(replyItem->title());
    navigationItem()->setRightBarButtonItems({cancel, replyItem}, true);

    // This is the same condition under which setupViews created the thumbnail and size views.
    if (m_replyType == 0)
        setupImage();
    view()->setNeedsLayout();
}

void KVRScrollableSinglePostViewController::setupViews()
{
    // The guard stops a second call from building a second root view and a second set of labels.
    if (m_hasSetupViews)
        return;
    m_hasSetupViews = true;
    // The root view replaces the controller's view, and its layoutSubviews drives all layout from
    // then on. m_replyType must be set before the view loads, because it decides whether the
    // thumbnail views exist.
    auto *root = new KVRSinglePostRootView(this);
    // The replacement keeps the size of the view it replaces.
    root->setFrame(view()->frame());
    setView(root);

    m_labelScrollView = new ui::ScrollView;
    m_labelScrollView->setIndicatorStyle(ui::ScrollIndicatorStyle(KVRColours::scrollIndicatorStyle()));
    m_labelScrollView->setAlwaysBounceVertical(true);
    root->addSubview(m_labelScrollView);

    m_contentView = new KVRSinglePostContentView(this);
    m_labelScrollView->addSubview(m_contentView);

    m_commentLabel = new KVRZelAttributedLabel;
    // The filter is owned by the label, so no pointer to it is kept.
    new LinkContextMenuFilter(this, m_commentLabel);
    m_userIDLabel = new KVRRoundedLabel;
    m_flagImage = new ui::ImageView;
    m_timeLabel = new text::AttributedLabel;
    for (QWidget *w : std::initializer_list<QWidget *>{m_commentLabel, m_userIDLabel, m_flagImage, m_timeLabel})
        m_contentView->addSubview(w);
    // A null m_thumbnailImageView later tells layoutContent and setupImage that this post has no
    // image column.
    if (m_replyType == 0) {
        m_thumbnailImageView = new KVRButton(ui::ButtonType::Custom);
        m_thumbnailImageView->setBackgroundColor(Qt::black);
        m_thumbnailImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
        m_imageSizeLabel = new ui::Label;
        m_contentView->addSubview(m_thumbnailImageView);
        m_contentView->addSubview(m_imageSizeLabel);
    }
}

void KVRScrollableSinglePostViewController::setupConstraints()
{
    // The geometry is computed in layoutContent; the header line's left edge starts at 0 until the flag
    // has been looked at.
    m_hasSetupConstraints = true;
    m_flagLeft = 0;
}

void KVRScrollableSinglePostViewController::setFlagLeft(qreal constant)
{
    // 32 leaves room for the flag: its x of 8, plus its width of 16, plus a gap of 8. 8 is used
    // when no flag is shown.
    m_flagLeft = constant;
    if (m_contentView)
        m_contentView->setNeedsLayout();
}

void KVRScrollableSinglePostViewController::layoutContent()
{
    // Layout requested before setupViews has built the views does nothing.
    if (!m_labelScrollView || !m_contentView || !m_commentLabel)
        return;
    const qreal width = m_labelScrollView->width();
    // Header line, with the badge at its right. It wraps in the room left of the badge, and is as tall as
    // its lines are there: a long name beside a badge takes a second line rather than losing the number.
    const QSizeF badge = m_userIDLabel->isHidden() ? QSizeF() : m_userIDLabel->sizeThatFits(QSizeF());
    // For example, with a width of 320, a flag at 32 and a badge 40 wide, the room is 320 - 32 - 8
    // - 44 = 236.
    const qreal headerRoom = qMax<qreal>(0, width - m_flagLeft - Margin - (badge.width() > 0 ? badge.width() + 4 : 0));
    const QSizeF headerSize = m_timeLabel->sizeThatFits(QSizeF(headerRoom, 0));
    // The header is clipped to its room even if the label reports a wider size.
    const qreal headerWidth = qMin(headerSize.width(), headerRoom);
    // The header is at least the flag's height of 11, so the flag can be centred in it.
    const qreal headerHeight = qMax<qreal>(headerSize.height(), FlagSize.height());
    m_timeLabel->setGeometry(ui::toPixels(QRectF(m_flagLeft, 0, headerWidth, headerHeight)));
    // The flag always sits at the margin. When there is no flag, its image is empty rather than
    // the view being removed.
    m_flagImage->setFrame(QRectF(Margin, (headerHeight - FlagSize.height()) / 2, FlagSize.width(), FlagSize.height()));
    if (badge.width() > 0)
        m_userIDLabel->setFrame(QRectF(width - Margin - badge.width(), (headerHeight - badge.height()) / 2, badge.width(), badge.height()));

    // Everything below the header starts one margin under it.
    const qreal top = headerHeight + Margin;
    qreal commentLeft = Margin;
    qreal bottom = top;
    if (m_thumbnailImageView) {
        // Type and size each on one whole line ("29.30 KB" is not split), centred under the thumbnail. A
        // size wider than the thumbnail may take the margins on either side down to SizeGap; one wider
        // still widens the column, so it never reaches the window's edge or the comment.
        const QSizeF size = m_imageSizeLabel->sizeThatFits(QSizeF());
        // With a size text 75.2 wide, sizeWidth is 76 and the column is max(60, 76 - 8) = 68. The
        // thumbnail is then centred at 8 + 34 = 42, and the size label starts at 42 - 38 = 4,
        // which is SizeGap.
        const qreal sizeWidth = std::ceil(qMax(ThumbnailSide, size.width()));
        const qreal column = qMax(ThumbnailSide, sizeWidth - 2 * (Margin - SizeGap));
        const qreal centre = Margin + column / 2;
        m_thumbnailImageView->setFrame(QRectF(centre - ThumbnailSide / 2, top, ThumbnailSide, ThumbnailSide));
        // The comment starts one margin to the right of the image column, 76 when the column is
        // 60.
        commentLeft = Margin + column + Margin;
        m_imageSizeLabel->setFrame(QRectF(centre - sizeWidth / 2, top + ThumbnailSide + Margin, sizeWidth, size.height()));
        // The image column's bottom: thumbnail, gap, size text, then a closing margin.
        bottom = top + ThumbnailSide + Margin + size.height() + Margin;
    }
    const qreal commentWidth = qMax<qreal>(0, width - commentLeft - Margin);
    const QSizeF comment = m_commentLabel->sizeThatFits(QSizeF(commentWidth, 0));
    m_commentLabel->setGeometry(ui::toPixels(QRectF(commentLeft, top, commentWidth, comment.height())));
    // The page is as tall as the taller of the image column and the comment.
    bottom = qMax(bottom, top + comment.height());
    // The content view keeps its y. The scroll view's content size matches it, so scrolling
    // reaches the whole page.
    m_contentView->setFrame(QRectF(0, m_contentView->frame().y(), width, bottom));
    m_labelScrollView->setContentSize(QSizeF(width, bottom));
}

void KVRScrollableSinglePostViewController::setLabelText()
{
    // This is called again after a spoiler is revealed, so it reapplies every label setting along
    // with the text.
    KVRZelAttributedLabel *label = m_commentLabel;
    if (!label)
        return;
    label->setDetectsLinks(true);
    label->setActiveLinkAttributes(KVRSharedMethods::activeLinkAttributesForZelAttributedLabel());
    label->setActiveDetectedLinkAttributes(KVRSharedMethods::linkAttributesForZelAttributedLabel());
    label->setNumberOfLines(0);
    label->setVerticalAlignment(text::AttributedLabel::VerticalAlignment::Top);
    label->setDelegate(this);
    label->setCommentFontSize(KVRSettingsManager::sharedManager()->fontSize());
    label->setTextColor(m_themeTextColour);
    // By the post's number: after a refresh the same row may hold another post.
    const qint64 row = currentRow();
    const auto &rendered = m_threadDataSource ? m_threadDataSource->attributedComments() : QList<KVRAttributedComment>();
    // If there is no rendered comment for the row, or the row is missing, the label is left empty
    // rather than showing another post's text.
    if (row >= 0 && row < rendered.size() && rendered.at(row))
        label->setAttributedText(*rendered.at(row));
    else
        label->setText(QString());
    if (m_contentView)
        m_contentView->setNeedsLayout();
}

void KVRScrollableSinglePostViewController::setupFlag()
{
    // The flag loads asynchronously. On success the header moves right to clear it, and on failure
    // it stays at 8. Either callback is skipped if this controller has been destroyed.
    const KVRPostObjectPtr post = loadCurrentPost();
    if (post && !post->countryCode().isEmpty()) {
        QPointer<KVRScrollableSinglePostViewController> self(this);
        KVRSharedMethods::getCountryFlagForCountryCodeImageURLImageViewTrollCompletionFailure(
            post->countryCode(), post->countryURL(), m_flagImage, post->board() == QLatin1String("pol"),
            [self](const QImage &) {
                if (self)
                    self->setFlagLeft(32);
            },
            [self] {
                if (self)
                    self->setFlagLeft(8);
            });
    } else {
        // A post with no country code clears any earlier image and keeps the header at the margin.
        m_flagImage->setImage(QImage());
        setFlagLeft(8);
    }
}

void KVRScrollableSinglePostViewController::setupInfoLabels()
{
    const KVRPostObjectPtr post = loadCurrentPost();
    // With no post, the badge and header keep whatever they held, and the title is not set.
    if (!post)
        return;
    m_userIDLabel->setSystemFontSize(10, true);
    m_userIDLabel->setTextAlignment(ui::TextAlignment::Center);
    m_userIDLabel->setTextUserIDTextBackgroundColourTextColour(post->userID(), post->userIDBackgroundColour(),
                                                               post->userIDTextColour());
    // A hidden badge gives its width back to the header in layoutContent.
    m_userIDLabel->setHidden(post->userID().isEmpty());
    m_timeLabel->setAttributedText(KVRSharedMethods::attributedTextFromNameRelativeTimePostNumberNameColourTextColourCapCode(
        post->name(), post->relativeTime(), post->postID(), KVRColours::nameColour(), m_themeTextColour, post->capcodeValue()));
    // The title reads ">>" and then the post number, for example ">>123".
    setTitle(QStringLiteral(">>%1").arg(post->postID()));
}

void KVRScrollableSinglePostViewController::setupImage()
{
    const KVRPostObjectPtr post = loadCurrentPost();
    // This returns early for posts shown without an image column, whose thumbnail view was never
    // created.
    if (!post || !m_thumbnailImageView)
        return;
    m_thumbnailImageView->setCornerRadius(3);
    image::setImageWithRequest(m_thumbnailImageView, ui::StateNormal, image::ImageRequest(post->thumbnailURL()),
                               ui::imageNamed(QStringLiteral("LoadingImage.png")));
    // Unlimited lines, so the type and size text may take more than one line.
    m_imageSizeLabel->setNumberOfLines(0);
    m_imageSizeLabel->setFont(KVRApplicationFont::boldApplicationFontOfSize(10));
    m_imageSizeLabel->setText(post->fileTypeAndSizeText());
    m_imageSizeLabel->setTextAlignment(ui::TextAlignment::Center);
    m_thumbnailImageView->setUserInteractionEnabled(true);
    // A tap opens the photo browser for this post's image.
    m_thumbnailImageView->addAction(ui::ControlEvent::TouchUpInside, [this] { imageTapped(); });
}

// ---- actions ----

void KVRScrollableSinglePostViewController::dismiss()
{
    // The whole stack of quoted posts goes, with the slide down.
    ui::ViewController *presented = navigationController() ? static_cast<ui::ViewController *>(navigationController()) : this;
    // Inside a navigation stack, the whole stack is dismissed. Otherwise only this controller is.
    presented->dismissViewController(true);
}

void KVRScrollableSinglePostViewController::reply()
{
    // Without a post, m_postNumber may be unset, so no form is made.
    const KVRPostObjectPtr post = loadCurrentPost();
    if (!post)
        return;
    // The form gets no delegate: this view hears nothing of the reply.
    auto *form = new KVRCreateTableViewController;
    form->setControllerType(KVRCreateTableViewController::Reply);
    // The reply starts by quoting this post, for example ">>123" followed by a newline.
    // m_postNumber comes from loadCurrentPost.
    form->setBaseComment(QStringLiteral(">>%1\n").arg(m_postNumber));
    form->setThreadID(m_thread);
    form->setBoard(post->board());
    // The form takes the posting limits this controller was given.
    form->setMaxFileSize(m_maxFileSize);
    form->setMaxWebMSize(m_maxWebMSize);
    form->setMaxCommentChars(m_maxCommentChars);
    auto *stack = new ui::NavigationController(form);
    stack->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    presentViewController(stack, true);
}

bool KVRScrollableSinglePostViewController::linksIntoThisThread(const QString &url) const
{
    const QUrl address(url);
    const QString path = address.path();
    // An address with no path, such as a bare "#p456" fragment, counts as this thread.
    if (path.isEmpty() || path == QLatin1String("/"))
        return true;
    // "/<board>/thread/<number>" of this very thread.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString board = m_threadDataSource ? m_threadDataSource->board() : QString();
    // "/g/thread/123" splits into "g", "thread" and "123". It matches only when the data source's
    // board is "g" and m_thread is "123".
    return parts.size() >= 3 && parts[0] == board && parts[1] == QLatin1String("thread") && parts[2] == m_thread;
}

void KVRScrollableSinglePostViewController::attributedLabelDidSelectLinkWithURL(text::AttributedLabel *, const QString &url)
{
    // There are three cases: a quote link containing "#p", a spoiler link "FT_INDEX:<n>", and an
    // outside web address.
    if (url.startsWith(QLatin1String(InternalPrefix))) {
        const QString component = lastPathComponent(url);
        if (url.contains(QLatin1String("#p"))) {
            // A post in another thread or board never stands for a post of this one that shares its number.
            if (!linksIntoThisThread(url)) {
                showNotFoundAlert();
                return;
            }
            // A last component of "123#p456" splits into "123" and "456". The second part is the
            // quoted post's number.
            showSingleCommentViewWithSeparatedArray(component.split(QStringLiteral("#p")));
            return;
        }
        // "FT_INDEX:3" splits into "" and "3", giving spoiler index 3.
        const QStringList parts = component.split(QStringLiteral("FT_INDEX:"));
        if (parts.size() < 2)
            return;   // any other link inside the comment does nothing
        // Spoilers belong to this post's row in the data source, so an unknown row reveals
        // nothing.
        const qint64 row = currentRow();
        if (row < 0 || !m_threadDataSource)
            return;
        bool ok = false;
        const qint64 index = parts[1].toLongLong(&ok);
        // The label is redrawn only when the data source reports that it revealed something.
        if (ok && m_threadDataSource->revealSpoilerAtIndexIndex(int(row), index))
            setLabelText();
        return;
    }
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    // Other schemes, or an address that failed to parse, get an error message instead of a
    // browser.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        KVRSharedMethods::showErrorMessageViewController(foundation::tr(QStringLiteral("LINK_NOT_WEB_ADDRESS")), this);
        return;
    }
    auto *browser = new ZVModalWebViewController(address, m_themeTextColour);
    browser->navigationBar()->setBarTintColor(KVRColours::threadCellColour());
    browser->toolbar()->setBarTintColor(KVRColours::threadCellColour());
    presentViewController(browser, true);
}

void KVRScrollableSinglePostViewController::attributedLabelDidLongPressLinkWithURLAtPoint(text::AttributedLabel *, const QString &url, QPointF)
{
    // Internal links have no long-press menu.
    if (url.startsWith(QLatin1String(InternalPrefix)))
        return;
    QPointer<KVRScrollableSinglePostViewController> self(this);
    const QUrl address(url);
    ui::AlertController *sheet = KVRSharedMethods::actionSheetForLinkWithURLOpenAction(address, [self, address] {
        if (self)
            self->presentViewController(KVRColours::modalWebControllerWithURL(address), true);
    });
    // If no sheet is returned for the link, nothing is shown.
    if (sheet)
        presentViewController(sheet, true);
}

void KVRScrollableSinglePostViewController::showNotFoundAlert()
{
    auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("ERROR")),
                                                               foundation::tr(QStringLiteral("NOT_FOUND_IN_THREAD")),
                                                               ui::AlertControllerStyle::Alert);
    alert->addAction(foundation::tr(QStringLiteral("OK")), ui::AlertActionStyle::Default);
    presentViewController(alert, true);
}

void KVRScrollableSinglePostViewController::showSingleCommentViewWithSeparatedArray(const QStringList &parts)
{
    if (parts.size() < 2 || !m_threadDataSource)
        return;
    // The quoted number is looked up by identifier. A post missing from the loaded thread shows
    // the not-found alert.
    const QString number = parts[1];
    const qint64 index = m_threadDataSource->identifiers().indexOf(number);
    if (index < 0) {
        showNotFoundAlert();
        return;
    }
    ui::NavigationController *nav = navigationController();
    // Quoting the post that opened this one pops back to it, so following quotes back and forth
    // does not keep growing the stack.
    if (number == m_parentIdentifier && nav) {
        nav->popViewController(true);
        return;
    }
    auto *next = new KVRScrollableSinglePostViewController;
    next->setMaxFileSize(m_maxFileSize);
    next->setMaxWebMSize(m_maxWebMSize);
    next->setMaxCommentChars(m_maxCommentChars);
    const auto &types = m_threadDataSource->postTypes();
    // A post type of 1 becomes reply type 0, which has the thumbnail column. Every other type, and
    // an index past the types list, becomes 1 with no image.
    next->setReplyType(index < types.size() && types.at(index) == 1 ? 0 : 1);
    next->setThread(m_thread);
    // The new screen shares this data source, so it sees the same posts and revealed spoilers.
    next->setThreadDataSource(m_threadDataSource);
    next->setReplyIndex(index);
    next->setDelegate(this);
    // This post's number becomes the new screen's parent, which drives the pop-back above.
    next->setParentIdentifier(m_postNumber);
    // Without a navigation controller, the new screen is deleted and nothing is shown.
    if (nav)
        nav->pushViewController(next, true);
    else
        delete next;
}

void KVRScrollableSinglePostViewController::imageTapped()
{
    const KVRPostObjectPtr post = loadCurrentPost();
    // The lists are rebuilt on each tap and hold at most one entry. A post with no image URL
    // leaves them empty, so the browser has no photos.
    m_images.clear();
    m_thumbnails.clear();
    if (post && !post->imageURL().isEmpty()) {
        // For a webm, the full-size slot holds the thumbnail. The webm address is attached in
        // photoBrowserPhotoAtIndex.
        m_images << (post->imageExtension().toLower() == QLatin1String("webm") ? post->thumbnailURL() : post->imageURL());
        m_thumbnails << post->thumbnailURL();
    }
    // The browser is given this controller, whose three photo-browser methods below serve it from
    // m_images and m_thumbnails.
    auto *browser = new QZPhotoBrowser(this);
    browser->displayActionButton = true;
    browser->displayNavArrows = true;
    browser->displaySelectionButtons = false;
    browser->setZoomPhotosToFill(true);
    browser->alwaysShowControls = false;
    browser->showSaveMediaButton = true;
    browser->enableGrid = false;
    browser->setCurrentPhotoIndex(0);
    auto *nav = new KVRLightNavigationController(browser);
    nav->navigationBar()->setTitleColor(Qt::white);
    wmt_setModalTransition(nav, std::make_shared<KVRSlideUpShrinkTransition>(0.25));
    // The status bar is turned white before the browser with its white title is presented.
    KVRColours::colouriseStatusBarWithColour(Qt::white);
    presentViewController(nav, true);
}

quint64 KVRScrollableSinglePostViewController::numberOfPhotosInPhotoBrowser(QZPhotoBrowser *)
{
    return quint64(m_images.size());
}

QZPhotoPtr KVRScrollableSinglePostViewController::photoBrowserPhotoAtIndex(QZPhotoBrowser *, quint64 index)
{
    const KVRPostObjectPtr post = m_currentPost;
    // This reads the cached post directly, which imageTapped has already loaded. An index past the
    // list returns an empty pointer.
    if (index >= quint64(m_images.size()) || !post)
        return {};
    QZPhotoPtr photo = QZPhoto::photoWithURL(m_images.at(int(index)));
    if (post->imageExtension().toLower() == QLatin1String("webm")) {
        photo->setIsWebM(true);
        photo->setWebMURL(post->imageURL());
    }
    // The caption is the unescaped file name, a dot, and the extension, for example "photo.jpg".
    photo->setCaption(QStringLiteral("%1.%2").arg(text::unescapeHTMLEntities(post->imageFilename()), post->imageExtension()));
    return photo;
}

QZPhotoPtr KVRScrollableSinglePostViewController::photoBrowserThumbPhotoAtIndex(QZPhotoBrowser *, quint64 index)
{
    // An index past the thumbnail list returns an empty pointer.
    if (index >= quint64(m_thumbnails.size()))
        return {};
    return QZPhoto::photoWithURL(m_thumbnails.at(int(index)));
}
