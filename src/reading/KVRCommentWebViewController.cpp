#include "reading/KVRCommentWebViewController.h"

#include "common/KVRSharedMethods.h"
#include "common/ZVWebViewController.h"
#include "media/KVRWebMViewController.h"
#include "platform/foundation/dispatch.h"
#include "reading/KVRPostViewController.h"
#include "reading/KVRThreadViewHooks.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/image/view_loading.h"
#include "platform/text/html_renderer.h"
#include "platform/text/bidi.h"
#include "platform/text/html_sanitizer.h"
#include "platform/text/link_detection.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_view.h"
#include "platform/ui/toolbar.h"
#include "settings/KVRSettingsKeys.h"
#include "service/KVR4ChanAPI.h"
#include "service/KVRIdentifiers.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThreadPool>
#include <QCoreApplication>

namespace {

constexpr qreal ToolbarHeight = 44;

QString hex(const QColor &c) { return KVRColours::hexString(c); }

// An address as the page's links and its clicks are compared: the engine writes a link's address in its
// own form (a path "/" added, characters escaped) before it asks about it.
QString comparableAddress(const QUrl &url)
{
    return url.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash).toString(QUrl::FullyEncoded);
}

// An application image as a data address: PNG in base64, a line break every 64 characters, escaped.
QString base64ImageURLWithImage(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QByteArray b64 = png.toBase64();
    QByteArray lines;
    for (qsizetype i = 0; i < b64.size(); i += 64) {
        lines += b64.mid(i, 64);
        if (i + 64 < b64.size())
            lines += "\r\n";
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(lines),
                                                       ":/;,+="));
}

// What the service itself writes into a comment: line breaks, quotes and quote links, dead links,
// spoilers, code, bold/italic/underline, the ban and fortune notes, the EXIF table. Everything else a
// comment holds is shown as its text (or dropped, for scripts, styles and embedded documents).
const text::SanitizePolicy &commentPolicy()
{
    static const text::SanitizePolicy policy = [] {
        text::SanitizePolicy p;
        const QSet<QString> none;
        const QSet<QString> styled{QStringLiteral("style")};
        p.elements = {{QStringLiteral("br"), none},
                      {QStringLiteral("wbr"), none},
                      {QStringLiteral("a"), {QStringLiteral("href"), QStringLiteral("class")}},
                      {QStringLiteral("span"), {QStringLiteral("class"), QStringLiteral("style")}},
                      {QStringLiteral("b"), styled},
                      {QStringLiteral("strong"), styled},
                      {QStringLiteral("i"), none},
                      {QStringLiteral("em"), none},
                      {QStringLiteral("u"), none},
                      {QStringLiteral("s"), none},
                      {QStringLiteral("pre"), {QStringLiteral("class")}},
                      {QStringLiteral("table"), {QStringLiteral("class")}},
                      {QStringLiteral("tbody"), none},
                      {QStringLiteral("tr"), none},
                      {QStringLiteral("td"), {QStringLiteral("colspan")}},
                      {QStringLiteral("th"), {QStringLiteral("colspan")}}};
        p.acceptAttribute = [](const QString &, const QString &attribute, const QString &value) {
            static const QSet<QString> classes{
                QStringLiteral("quote"),  QStringLiteral("quotelink"), QStringLiteral("deadlink"),    QStringLiteral("fortune"),
                QStringLiteral("abbr"),   QStringLiteral("sjis"),      QStringLiteral("prettyprint"), QStringLiteral("exif"),
                QStringLiteral("replylink")};
            // A colour, as the ban and fortune notes give it; nothing that could load or lay out.
            static const QRegularExpression colour(QStringLiteral("^\\s*color\\s*:\\s*(#[0-9a-fA-F]{3,8}|[a-zA-Z]{1,20})\\s*;?\\s*$"));
            // A fragment, a path on the service, or a web address (http, https, or protocol-relative as the
            // service writes links to its boards); never another scheme, a host behind a backslash
            // ("/\\host"), or characters an address parser would quietly drop. Older threads link their
            // own posts by thread and post number alone ("3856791#p3856796").
            static const QRegularExpression link(
                QStringLiteral("^(?:(#|/(?![/\\\\])|//(?![/\\\\])|https?://(?![/\\\\]))[^\\s\\\\\\x00-\\x1f]*|[0-9]+#p[0-9]+)$"),
                QRegularExpression::CaseInsensitiveOption);
            if (attribute == QLatin1String("class")) {
                const QStringList tokens = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                return !tokens.isEmpty() && std::all_of(tokens.begin(), tokens.end(), [](const QString &t) { return classes.contains(t); });
            }
            if (attribute == QLatin1String("style"))
                return colour.match(value).hasMatch();
            if (attribute == QLatin1String("colspan"))
                return value.size() <= 2 && !value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); });
            if (attribute == QLatin1String("href"))
                return link.match(value).hasMatch();
            return false;
        };
        // A link whose address was dropped is only its text.
        p.acceptElement = [](const QString &element, const QHash<QString, QString> &attributes) {
            return element != QLatin1String("a") || attributes.contains(QStringLiteral("href"));
        };
        p.cost = [](QStringView s) { return text::percentEncodedSize(s); };
        // Addresses written as plain text are links, found by the thread view's own rule.
        p.detectLinks = &text::detectWebAddresses;
        return p;
    }();
    return policy;
}

// The engine takes a page from text as one address, which may not be longer than this (the page is
// percent-encoded into it); a longer page would never show.
constexpr qsizetype kMaxPageAddress = 2 * 1024 * 1024;
// Room for the address's own prefix and the base element the web view adds.
constexpr qsizetype kPageAddressReserve = 4096;

// The page's own rules: nothing is loaded but pictures (as data, or from the service's image hosts)
// and the template's own style; no scripts, frames, forms or plugins.
QString contentSecurityPolicy(const QString &styleNonce)
{
    const KVR4ChanAPI &api = KVR4ChanAPI::sharedInstance();
    QStringList hosts;
    for (const QString &host : {api.imageHost(), api.thumbnailHost(), api.staticHost()}) {
        if (host.isEmpty())
            continue;
        for (const char *scheme : {"http://", "https://"}) {
            const QString source = QLatin1String(scheme) + host;
            if (!hosts.contains(source))
                hosts << source;
        }
    }
    return QStringLiteral("default-src 'none'; img-src data: %1; style-src 'nonce-%2'; style-src-attr 'unsafe-inline'; "
                          "form-action 'none'; frame-src 'none'")
        .arg(hosts.join(QLatin1Char(' ')), styleNonce);
}

// The template with its rules in place: the policy as the first thing in its head, the template's own
// style elements marked as allowed.
QString templateWithPolicy(QString page)
{
    const QString nonce = QString::number(QRandomGenerator::system()->generate64(), 36);
    page.replace(QStringLiteral("<style>"), QStringLiteral("<style nonce=\"%1\">").arg(nonce));
    const QString meta = QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"%1\">")
                             .arg(contentSecurityPolicy(nonce).toHtmlEscaped());
    const qsizetype head = page.indexOf(QLatin1String("<head>"), 0, Qt::CaseInsensitive);
    if (head >= 0)
        page.insert(head + 6, meta);
    else
        page.prepend(meta);
    return page;
}

} // namespace

QString KVRCommentWebViewController::sanitizedComment(const QString &comment, qsizetype budget, bool *truncated,
                                                     bool *unreadable, QStringList *detectedLinks)
{
    text::SanitizePolicy policy = commentPolicy();
    policy.budget = budget;
    const text::SanitizeResult r = text::sanitizeHTML(comment.toUtf8(), policy);
    if (truncated)
        *truncated = r.truncated;
    if (unreadable)
        *unreadable = r.unreadable;
    if (detectedLinks)
        *detectedLinks = r.detectedLinks;
    return r.html;
}

QString KVRCommentWebViewController::pageWithComment(const PageParts &parts, QStringList *detectedLinks)
{
    // The comment gets what room the page leaves; a longer one is cut where it stops fitting, with a note.
    // So is one the parser could not read to its end.
    const QString tooLong = QStringLiteral("<p class=\"cut\"><i>%1</i></p>").arg(parts.tooLongNote.toHtmlEscaped());
    const QString unreadable = QStringLiteral("<p class=\"cut\"><i>%1</i></p>").arg(parts.unreadableNote.toHtmlEscaped());
    QMap<QString, QString> values = parts.values;
    const qsizetype room = kMaxPageAddress - kPageAddressReserve - text::percentEncodedSize(pageFromTemplate(parts.templateText, values)) -
                           qMax(text::percentEncodedSize(tooLong), text::percentEncodedSize(unreadable));
    QString content = parts.comment;
    if (!content.isEmpty()) {
        // Marked before the comment is rewritten, so the marks count against its room like its text.
        KVRSharedMethods::addOPIdentifierToCommentWithPostID(content, parts.threadIdentifier);
        bool cut = false;
        bool unread = false;
        content = sanitizedComment(content, qMax<qsizetype>(0, room), &cut, &unread, detectedLinks);
        // The comment page puts the comment inside the page's markup, whose closing tags close a tag the
        // comment's end left open: whether the comment can be read to its end is judged on it alone.
        unread = unread || text::endsInsideMarkup(parts.rawComment.toUtf8());
        if (cut)
            content += tooLong;
        else if (unread)
            content += unreadable;
    }
    values.insert(QStringLiteral("CONTENT"), content);
    return pageFromTemplate(parts.templateText, values);
}

// The screen's view: the top bar under the navigation bar, the page, the toolbar at the bottom.
class KVRCommentWebRootView : public ui::View
{
public:
    explicit KVRCommentWebRootView(KVRCommentWebViewController *owner)
        : m_owner(owner)
    {
    }
    void layoutSubviews() override
    {
        if (m_owner)
            m_owner->layoutViews();
    }

private:
    QPointer<KVRCommentWebViewController> m_owner;
};

KVRCommentWebViewController::KVRCommentWebViewController(QObject *parent)
    : ui::ViewController(parent)
{
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &KVRCommentWebViewController::repeatStep);
}

KVRCommentWebViewController::~KVRCommentWebViewController()
{
    // Nothing calls a screen that is gone: the timer, the theme notice and the page's callbacks stop here.
    m_timer.stop();
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_commentWebView)
        m_commentWebView->setDelegate(nullptr);
}

void KVRCommentWebViewController::prepareForFirstUse()
{
    QThreadPool::globalInstance()->start(
        [] { sanitizedComment(QStringLiteral("<b>1</b><br><span class=\"quote\">&gt;2</span>"), -1, nullptr, nullptr); });
    foundation::inLaterTurn(QCoreApplication::instance(), [] {
        ui::TextView details;
        details.setEditable(false);
        details.setText(QStringLiteral("picture.png\n(20.00 KB, 400x300)"));
        ui::imageNamed(QStringLiteral("previous"));
        ui::imageNamed(QStringLiteral("next"));
    });
}

void KVRCommentWebViewController::viewDidLoad()
{
    setupViews();
    m_templateFile = templateWithPolicy(
        foundation::Bundle::main().stringForResource(QStringLiteral("html_template"), QStringLiteral("html")));
    setupToolBar();
    m_posts = m_detailItem.posts;
    m_row = m_detailItem.row;
    setThemeWithColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
    m_postID = m_detailItem.postID;
    m_identifiers = m_detailItem.identifiers;
    QPointer<KVRCommentWebViewController> self(this);
    foundation::NotificationCenter::defaultCenter().addObserver(this, KVRNotification::ChangeTheme, [self](const foundation::Notification &) {
        if (self)
            self->setThemeWithColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
    });
}

void KVRCommentWebViewController::setupViews()
{
    if (m_hasSetupViews)
        return;
    m_hasSetupViews = true;
    auto *root = new KVRCommentWebRootView(this);
    setView(root);

    m_commentWebView = new web::WebView(web::WebView::Options{false});
    m_commentWebView->setDelegate(this);
    m_topView = new ui::View;
    m_toolBar = new ui::Toolbar;
    root->addSubview(m_commentWebView);
    root->addSubview(m_topView);
    root->addSubview(m_toolBar);

    m_thumbnailPreview = new ui::ImageView;
    m_thumbnailPreview->setContentMode(ui::ContentMode::ScaleAspectFit);
    m_thumbnailPreview->setCornerRadius(4);
    m_thumbnailPreview->setBackgroundColor(Qt::black);
    m_postDetails = new ui::TextView;
    m_postDetails->setEditable(false);
    m_topView->addSubview(m_thumbnailPreview);
    m_topView->addSubview(m_postDetails);

    // Dragging the top bar makes it taller or shorter.
    auto *pan = new ui::PanGestureRecognizer([this](ui::GestureRecognizer *g) {
        auto *p = static_cast<ui::PanGestureRecognizer *>(g);
        if (p->state() == ui::GestureRecognizerState::Began)
            m_topViewOldSize = m_topViewSize;
        else if (p->state() == ui::GestureRecognizerState::Changed) {
            m_topViewSize = topViewConstrainedHeightFromHeight(m_topViewOldSize + p->translationInView().y());
            if (m_topViewMargin != 0)
                m_topViewMargin = -m_topViewSize;
            layoutViews();
        }
    });
    m_topView->addGestureRecognizer(pan);
}

void KVRCommentWebViewController::setupToolBar()
{
    auto makeButton = [this](const QString &image, bool forward) {
        auto *b = new ui::Button(ui::ButtonType::Custom);
        b->setImage(ui::tintedImage(ui::imageNamed(image), KVRColours::labelTextColor()));
        b->setFrame(QRectF(0, 0, 40, 24));
        b->addAction(ui::ControlEvent::TouchDown, [this, b] { navigationButtonsDown(b); });
        b->addAction(ui::ControlEvent::TouchUpInside, [this, b] { navigationButtonsTouchUpInside(b); });
        b->addAction(ui::ControlEvent::TouchUpOutside, [this, b] { navigationButtonsTouchUpOutside(b); });
        b->setObjectName(forward ? QStringLiteral("next") : QStringLiteral("previous"));
        return b;
    };
    m_previousPostButton = makeButton(QStringLiteral("previous"), false);
    m_nextPostButton = makeButton(QStringLiteral("next"), true);
    auto *counter = new ui::Button(ui::ButtonType::Custom);
    counter->setFrame(QRectF(0, 0, 100, 31));
    counter->addAction(ui::ControlEvent::TouchUpInside, [this] { VLC(); });
    m_buttonCountLabel = new ui::Label(QStringLiteral("--"), counter);
    m_buttonCountLabel->setFrame(QRectF(3, 5, 100, 20));
    m_buttonCountLabel->setTextAlignment(ui::TextAlignment::Center);
    m_buttonCountLabel->setTextColor(Qt::white);
    m_buttonCountLabel->setBackgroundColor(Qt::transparent);
    auto flexible = [this] { return new ui::BarButtonItem(ui::BarButtonSystemItem::FlexibleSpace, {}, this); };
    auto item = [this](QWidget *w, qreal width) {
        auto *i = new ui::BarButtonItem(w, this);
        i->setWidth(width);
        return i;
    };
    m_toolBar->setItems({item(m_previousPostButton, 40), flexible(), item(counter, 100), flexible(), item(m_nextPostButton, 40)});
}

void KVRCommentWebViewController::layoutViews()
{
    ui::View *root = view();
    const qreal w = root->width();
    const qreal h = root->height();
    m_toolBar->setFrame(QRectF(0, h - ToolbarHeight, w, ToolbarHeight));
    m_topView->setFrame(QRectF(0, m_topViewMargin, w, m_topViewSize));
    const qreal webTop = qMax<qreal>(0, m_topViewMargin + m_topViewSize);
    m_commentWebView->setFrame(QRectF(0, webTop, w, qMax<qreal>(0, h - ToolbarHeight - webTop)));
    const qreal side = m_topViewSize - 16;
    m_thumbnailPreview->setFrame(QRectF(8, 8, side, side));
    m_postDetails->setFrame(QRectF(8 + side + 8, 8, qMax<qreal>(0, w - side - 16), side));
}

// ---- pages ----

void KVRCommentWebViewController::loadPage()
{
    if (m_row < 0 || m_row >= m_posts.size())
        return;
    m_currentPost = m_posts.at(m_row);
    loadHTML();
    m_postID = m_currentPost->postID();
    if (!m_currentPost->thumbnailURL().isEmpty()) {
        m_thumbnailPreview->setAlpha(1.0);
        image::setImageWithRequest(m_thumbnailPreview, image::ImageRequest(m_currentPost->thumbnailURL()),
                                   ui::imageNamed(QStringLiteral("LoadingImage.png")));
    } else {
        image::cancelImageLoad(m_thumbnailPreview);
        m_thumbnailPreview->setAlpha(0.4);
        m_thumbnailPreview->setImage(QImage());
    }
    m_previousPostButton->setEnabled(m_row != 0);
    m_nextPostButton->setEnabled(m_row != m_posts.size() - 1);
    m_buttonCountLabel->setText(QStringLiteral("%1/%2").arg(m_row + 1).arg(m_posts.size()));
    m_buttonCountLabel->setTextColor(KVRColours::labelTextColor());
}

QString KVRCommentWebViewController::pageFromTemplate(const QString &templateText, const QMap<QString, QString> &values)
{
    // One pass over the template: text put in place is never searched again, so a comment that holds a
    // placeholder word cannot pull in a second header or anything else.
    static const QStringList order{QStringLiteral("CONTENT"), QStringLiteral("POSTDATA"), QStringLiteral("TEXTCOLOR"),
                                   QStringLiteral("BACKRGOUNDCOLOR"), QStringLiteral("LINKCOLOUR"), QStringLiteral("QUOTECOLOUR"),
                                   QStringLiteral("QLC"), QStringLiteral("N_LINK_COLOUR"), QStringLiteral("RLC")};
    QString out;
    out.reserve(templateText.size() * 2);
    qsizetype i = 0;
    while (i < templateText.size()) {
        qsizetype best = -1;
        QString key;
        for (const QString &k : order) {
            const qsizetype at = templateText.indexOf(k, i);
            // The earliest match; at the same place the longer word (N_LINK_COLOUR before LINKCOLOUR's kin).
            if (at >= 0 && (best < 0 || at < best || (at == best && k.size() > key.size()))) {
                best = at;
                key = k;
            }
        }
        if (best < 0) {
            out.append(QStringView(templateText).mid(i));
            break;
        }
        out.append(QStringView(templateText).mid(i, best - i));
        out.append(values.value(key));
        i = best + key.size();
    }
    return out;
}

void KVRCommentWebViewController::loadHTML()
{
    if (!m_currentPost)
        return;
    const KVRPostObject &post = *m_currentPost;
    const QString header = headerStringWithPost(post);

    if (!post.imageFilename().isEmpty()) {
        // A deleted file comes with no size and no dimensions: those are left out rather than shown as zero.
        QStringList facts;
        if (!post.fileSize().isEmpty())
            facts << post.fileSize();
        if (post.imageDimensions().width() > 0 && post.imageDimensions().height() > 0)
            facts << QStringLiteral("%1x%2")
                         .arg(post.imageDimensions().width(), 0, 'f', 0)
                         .arg(post.imageDimensions().height(), 0, 'f', 0);
        // The file name is the poster's: isolated, so that it cannot turn its extension around.
        QString details = QStringLiteral("%1.%2").arg(text::isolatedText(text::unescapeHTMLEntities(post.imageFilename())),
                                                      text::unescapeHTMLEntities(post.imageExtension()));
        if (!facts.isEmpty())
            details += QStringLiteral("\n(%1)").arg(facts.join(QStringLiteral(", ")));
        m_postDetails->setText(details);
    } else
        m_postDetails->setText(QStringLiteral("<no image>"));

    QMap<QString, QString> values;
    values.insert(QStringLiteral("POSTDATA"), header);
    values.insert(QStringLiteral("TEXTCOLOR"), hex(KVRColours::labelTextColor()));
    values.insert(QStringLiteral("BACKRGOUNDCOLOR"), hex(KVRColours::threadCellColour()));
    values.insert(QStringLiteral("LINKCOLOUR"), hex(KVRColours::linkTextColor()));
    values.insert(QStringLiteral("QUOTECOLOUR"), hex(KVRColours::quoteTextColor()));
    values.insert(QStringLiteral("QLC"), hex(KVRColours::linkTextColor()));
    values.insert(QStringLiteral("N_LINK_COLOUR"), hex(KVRColours::linkTextColor()));
    values.insert(QStringLiteral("RLC"), hex(KVRColours::quoteLinkTextColour()));

    // The comment is rewritten and the page put together on a worker: a long comment takes its time, and
    // the reader may step on meanwhile. Only the page of the post shown last reaches the engine.
    PageParts parts;
    parts.templateText = m_templateFile;
    parts.values = values;
    parts.comment = post.comment();
    parts.rawComment = post.rawHTML();
    parts.threadIdentifier = m_threadIdentifier;
    parts.tooLongNote = foundation::tr(QStringLiteral("POST_CUT_TOO_LONG"));
    parts.unreadableNote = foundation::tr(QStringLiteral("POST_CUT_UNREADABLE"));
    const quint64 generation = ++m_pageGeneration;
    QPointer<KVRCommentWebViewController> self(this);
    QObject *app = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([self, app, generation, parts = std::move(parts)] {
        QStringList detected;
        QString page = pageWithComment(parts, &detected);
        QMetaObject::invokeMethod(app, [self, generation, page = std::move(page), detected = std::move(detected)] {
            if (!self || generation != self->m_pageGeneration)
                return;
            self->m_pageHTML = page;
            self->m_detectedLinks.clear();
            for (const QString &address : detected)
                self->m_detectedLinks.insert(comparableAddress(QUrl(address)));
            // The screen may have let its web view go (popped) while the page was being built.
            if (!self->m_commentWebView)
                return;
            self->m_pageBuilt = generation;
            self->m_commentWebView->loadHTMLString(page);
        }, Qt::QueuedConnection);
    });

    // The top bar shows for a post with a file and hides for one without; on the first page (the screen not
    // shown yet) it takes its place at once.
    const qreal wanted = post.imageFilename().isEmpty() ? -m_topViewSize : 0;
    if (m_topViewMargin != wanted)
        animateTopViewIfNeeded(wanted);
}

void KVRCommentWebViewController::animateTopViewIfNeeded(qreal margin)
{
    m_topViewMargin = margin;
    // A screen not shown yet (the first post, while it is being pushed) takes the bar's place at once:
    // animated, the bar would slide from the frames of a view not laid out yet, against the push.
    if (!isViewVisible()) {
        layoutViews();
        return;
    }
    QPointer<KVRCommentWebViewController> self(this);
    ui::animate(0.3, [self] {
        if (self)
            self->layoutViews();
    });
}

QString KVRCommentWebViewController::headerStringWithPost(const KVRPostObject &post) const
{
    QString h = QStringLiteral("<div>");
    bool icon = false;
    if (!m_posts.isEmpty() && m_posts.first() && m_posts.first()->postID() == post.postID()) {
        if (m_threadLocked) {
            h += QStringLiteral("<img src=\"%1\" class=\"lockIcon retina\">").arg(base64ImageURLWithImage(ui::imageNamed(QStringLiteral("Lock.png"))));
            icon = true;
        }
        if (m_threadStickied) {
            h += QStringLiteral("<img src=\"%1\" class=\"stickyIcon retina\">").arg(base64ImageURLWithImage(ui::imageNamed(QStringLiteral("Pin.png"))));
            icon = true;
        }
    }
    QColor nameColour = KVRColours::nameColour();
    const QString capcodeLabel = KVRSharedMethods::capCodeSubstringFromCapCodeNameColour(post.capcodeValue(), &nameColour);
    // What the poster wrote (name, ID) goes in isolates: its direction cannot reach the number and time.
    const auto isolated = [](const QString &field) {
        return QStringLiteral("<bdi>%1</bdi>").arg(text::balancedIsolates(field).toHtmlEscaped());
    };
    h += QStringLiteral("<span style=\"\ncolor:#%1;\nfont-weight:bold;\nfont-size:10pt;\npadding-left:%2px;\n\">%3%4</span>")
             .arg(hex(nameColour))
             .arg(icon ? 5 : 0)
             .arg(isolated(text::unescapeHTMLEntities(post.name())), capcodeLabel.toHtmlEscaped());
    if (!post.userID().isEmpty())
        h += QStringLiteral("<span style=\"margin-left:5px\">(ID: <span class=\"userIdentifier\" style=\"background-color:#%1;color:#%2\">%3</span>)</span>")
                 .arg(hex(post.userIDBackgroundColour()), hex(post.userIDTextColour()), isolated(post.userID()));
    if (post.capcodeValue() != 0)
        h += QStringLiteral("<img src=\"%1\" class=\"capcodeFlair retina\">")
                 .arg(base64ImageURLWithImage(KVRSharedMethods::capcodeUIImageFromCapcode(post.capcodeValue())));
    if (!post.countryURL().isEmpty())
        h += QStringLiteral("<img src=\"%1\" class=\"flag\">").arg(post.countryURL().toString(QUrl::FullyEncoded).toHtmlEscaped());
    h += QStringLiteral("<span style=\"font-size:10pt;padding-left:5px;\">(%1) No.%2</span>").arg(post.relativeTime().toHtmlEscaped(), post.postID().toHtmlEscaped());
    if (!post.replyHTML().isNull())
        h += QStringLiteral("<span style=\"margin-left:5px;\">%1</span>").arg(sanitizedComment(post.replyHTML(), -1, nullptr, nullptr));
    h += QStringLiteral("<hr>\n</div>");
    return h;
}

void KVRCommentWebViewController::loadPageAtIndex(qint64 index)
{
    // Outside the list (a step past either end, a post not in this thread): the post and its
    // thumbnail stay as they are.
    if (index < 0 || index >= m_posts.size())
        return;
    m_thumbnailPreview->setImage(QImage());
    m_row = int(index);
    loadPage();
}

void KVRCommentWebViewController::loadPreviousPost() { loadPageAtIndex(m_row - 1); }
void KVRCommentWebViewController::loadNextPost() { loadPageAtIndex(m_row + 1); }

// ---- stepping ----

void KVRCommentWebViewController::navigationButtonsDown(ui::Button *button)
{
    m_timerForward = button == m_nextPostButton;
    m_skipCount = 0;
    m_timer.start(kFirstRepeatMs);
}

void KVRCommentWebViewController::repeatStep()
{
    if (m_skipCount == 5)
        m_timer.start(200);
    else if (m_skipCount == 15)
        m_timer.start(100);
    else if (m_skipCount == 30)
        m_timer.start(50);
    ++m_skipCount;
    if (m_timerForward)
        loadNextPost();
    else
        loadPreviousPost();
}

void KVRCommentWebViewController::stopRepeating()
{
    m_timer.stop();
    m_skipCount = 0;
}

void KVRCommentWebViewController::navigationButtonsTouchUpInside(ui::Button *button)
{
    if (m_skipCount == 0) {
        if (button == m_nextPostButton)
            loadNextPost();
        else
            loadPreviousPost();
    }
    stopRepeating();
}

void KVRCommentWebViewController::navigationButtonsTouchUpOutside(ui::Button *)
{
    stopRepeating();
}

void KVRCommentWebViewController::VLC()
{
    // Opened without a video address: the player says there is nothing to play and closes with Done.
    auto *player = new KVRWebMViewController;
    presentViewController(new ui::NavigationController(player), true);
}

// ---- theme ----

void KVRCommentWebViewController::setThemeWithColourScheme(int scheme)
{
    m_themeTextColour = KVRColours::getTextColoursAndThemeWithScheme(scheme);
    const QColor cell = KVRColours::threadCellColour();
    m_commentWebView->setBackgroundColor(cell);
    view()->setBackgroundColor(cell);
    m_topView->setBackgroundColor(cell);
    m_postDetails->setBackgroundColor(Qt::transparent);
    m_postDetails->setTextColor(m_themeTextColour);
    loadPage();
}

// ---- links ----

namespace {

// The service's boards site: the host its pages live on (and its other name, which older posts link to).
bool isServiceBoardsHost(const QString &host)
{
    const QString own = QUrl(KVR4ChanAPI::sharedInstance().basicReferrerURL()).host();
    return host.compare(own, Qt::CaseInsensitive) == 0 || host.compare(QLatin1String("boards.4channel.org"), Qt::CaseInsensitive) == 0;
}

} // namespace

bool KVRCommentWebViewController::followServiceLink(const QString &path, const QString &fragment, bool onThisPage)
{
    // "/g/thread/123#p456" splits into "", "g", "thread", "123".
    const QStringList parts = path.split(QLatin1Char('/'));
    const bool thisThread = parts.size() >= 4 && parts.at(1) == m_detailItem.board && parts.at(2) == QLatin1String("thread") &&
                            parts.at(3) == m_threadIdentifier;
    // An older thread's link to one of its own posts names the thread and the post alone ("3856791#p3856796").
    const bool ownPostByNumber = onThisPage && parts.size() == 2 && kvrid::isPostNumber(parts.at(1)) && fragment.startsWith(QLatin1Char('p'));
    const bool thisPage = onThisPage && (path.isEmpty() || path == QLatin1String("/") || path == QLatin1String("/.page") || ownPostByNumber);
    if (thisPage || thisThread) {
        // A post of this thread: the page moves to it (a number not in the list changes nothing).
        if (fragment.startsWith(QLatin1Char('p')))
            loadPageAtIndex(m_identifiers.indexOf(fragment.mid(1)));
        return true;
    }
    ui::NavigationController *nav = navigationController();
    // Another board ("/jp/"): it opens as the thread view opens it.
    if (parts.size() == 3 && parts.at(2).isEmpty() && kvrid::isBoardCode(parts.at(1))) {
        if (nav && threadViewHooks().openBoard)
            threadViewHooks().openBoard(nav, parts.at(1));
        return true;
    }
    // Another thread ("/a/thread/123", with or without its title after it).
    if ((parts.size() == 4 || parts.size() == 5) && parts.at(2) == QLatin1String("thread") && kvrid::isBoardCode(parts.at(1)) &&
        kvrid::isPostNumber(parts.at(3))) {
        KVRPostViewController::pushThreadOntoStack(nav, parts.at(1), parts.at(3));
        return true;
    }
    return false;
}

void KVRCommentWebViewController::openInBrowser(const QUrl &url)
{
    // One browser at a time: a second link followed before the first browser is up opens nothing.
    if (presentedViewController())
        return;
    ZVModalWebViewController *browser = KVRColours::modalWebControllerWithURL(url);
    if (ui::NavigationController *nav = navigationController())
        nav->presentViewController(browser, true);
    else
        presentViewController(browser, true);
}

bool KVRCommentWebViewController::webViewShouldStartLoadWithRequest(web::WebView *, const QUrl &url, web::NavigationType type)
{
    // Only a link the reader clicked goes anywhere; a page that moves by itself (a refresh, a form) stays.
    // The view's own loads of the page are not asked about.
    if (type != web::NavigationType::LinkClicked) {
        foundation::log(QStringLiteral("Single-post page: refused a navigation the reader did not start"));
        return false;
    }
    const QString address = url.toString(QUrl::FullyEncoded);
    if (address == QLatin1String("about:blank"))
        return true;
    if (url.scheme() == web::WebView::internalScheme()) {
        // A path on the service ("#p123", "/g/thread/123#p456", "/jp/"); one this screen has no place
        // for (a catalogue search) is the service's web page.
        if (!followServiceLink(url.path(), url.fragment(), true))
            openInBrowser(QUrl(KVR4ChanAPI::sharedInstance().basicReferrerURL() + QLatin1Char('/'))
                              .resolved(QUrl(url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded))));
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        KVRSharedMethods::showErrorMessageViewController(foundation::tr(QStringLiteral("LINK_NOT_WEB_ADDRESS")), this);
        return false;
    }
    // An address written as plain text opens as the thread view opens it: as a web page, also one on the
    // service's own site.
    if (m_detectedLinks.contains(comparableAddress(url))) {
        openInBrowser(url);
        return false;
    }
    // The service's own links ("//boards…/jp/") act as in the thread view; any other address is a web page.
    if (isServiceBoardsHost(url.host()) && followServiceLink(url.path(), url.fragment(), false))
        return false;
    openInBrowser(url);
    return false;
}

bool KVRCommentWebViewController::webViewContextMenuRequestedAt(web::WebView *, const QPointF &, const QUrl &link)
{
    if (link.isEmpty())
        return false;
    QPointer<KVRCommentWebViewController> self(this);
    ui::AlertController *sheet = KVRSharedMethods::actionSheetForLinkWithURLOpenAction(link, [self, link] {
        if (self)
            self->openInBrowser(link);
    });
    if (sheet)
        presentViewController(sheet, true);
    return true;
}
