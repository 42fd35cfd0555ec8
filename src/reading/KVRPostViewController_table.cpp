// The thread view's table: rows, cell configuration and row heights.
#include "reading/KVRPostViewController.h"

#include "common/AppDimensions.h"
#include "common/KVRButton.h"
#include "common/KVRGestureRecognizers.h"
#include "common/KVRSharedMethods.h"
#include "platform/foundation/dispatch.h"
#include "platform/image/view_loading.h"
#include "platform/text/font_loading.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "reading/KVRPostCells.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QApplication>
#include <algorithm>
#include <cmath>

Q_DECLARE_METATYPE(KVRPostObjectPtr)

namespace {

const QString kTextCell = QStringLiteral("TextCell");
const QString kPostCell = QStringLiteral("PostCell");

// Height of the file type and size under a thumbnail: two lines of the bold 10-point application font.
constexpr qreal kInfoLabelHeight = 26;

struct Metrics {
    qreal fontSize;
    qreal thumbnailSize;
    qreal headerHeight;
};

qreal commentFontSize()
{
    const qreal fontSize = KVRSettingsManager::sharedManager()->snapshot()->fontSize;
    return fontSize > 0 ? fontSize : 14;
}

Metrics metrics()
{
    const auto s = KVRSettingsManager::sharedManager()->snapshot();
    const qreal fontSize = s->fontSize > 0 ? s->fontSize : 14;
    return {fontSize, s->thumbnailSize > 0 ? s->thumbnailSize : 80, KVRBasePostCell::timeLabelHeightForFontSize(fontSize)};
}

} // namespace

int KVRPostViewController::tableViewNumberOfRowsInSection(ui::TableView *tableView, int section)
{
    Q_UNUSED(section)
    const int rows = int(rowCount());
    const auto style = rows > 0 ? ui::TableViewSeparatorStyle::SingleLine : ui::TableViewSeparatorStyle::None;
    if (tableView->separatorStyle() != style)
        tableView->setSeparatorStyle(style);
    return rows;
}

ui::TableViewCell *KVRPostViewController::tableViewCellForRowAtIndexPath(ui::TableView *tableView,
                                                                        const ui::IndexPath &indexPath)
{
    return tableViewCellForRowAtIndexPathForSizing(tableView, indexPath, false);
}

ui::TableViewCell *KVRPostViewController::tableViewCellForRowAtIndexPathForSizing(ui::TableView *,
                                                                                 const ui::IndexPath &indexPath,
                                                                                 bool forSizing)
{
    const QList<int> &types = m_threadDataSource->postTypes();
    if (indexPath.row >= 0 && indexPath.row < types.size() && types.at(indexPath.row) == 1)
        return imageCellAtIndexPathForSizing(indexPath, forSizing);
    return textCellAtIndexPathForSizing(indexPath, forSizing);
}

KVRPostTextViewCell *KVRPostViewController::textCellAtIndexPathForSizing(const ui::IndexPath &indexPath, bool forSizing)
{
    auto *cell = static_cast<KVRPostTextViewCell *>(tableView()->dequeueReusableCell(kTextCell, indexPath));
    configureTextCellAtIndexPathForSizing(cell, indexPath, forSizing);
    return cell;
}

KVRPostImageViewCell *KVRPostViewController::imageCellAtIndexPathForSizing(const ui::IndexPath &indexPath,
                                                                           bool forSizing)
{
    auto *cell = static_cast<KVRPostImageViewCell *>(tableView()->dequeueReusableCell(kPostCell, indexPath));
    configureImageCellAtIndexPathForSizing(cell, indexPath, forSizing);
    return cell;
}

void KVRPostViewController::attachCellRecognizers(KVRBasePostCell *cell, const ui::IndexPath &indexPath)
{
    const QVariant data = QVariant::fromValue(indexPath);
    if (!cell->swipeRecognizer()) {
        QPointer<KVRPostViewController> self(this);
        auto *swipe = new KVRSwipeGestureRecognizer([self](ui::GestureRecognizer *r) {
            if (self)
                self->swipedLeftWithCell(r);
        }, cell);
        swipe->setDirection(ui::SwipeLeft);
        cell->addGestureRecognizer(swipe);
        cell->setSwipeRecognizer(swipe);
    }
    if (!cell->tapRecognizer()) {
        QPointer<KVRPostViewController> self(this);
        auto *tap = new KVRTapGestureRecognizer([self](ui::GestureRecognizer *r) {
            if (self)
                self->tapDown(r);
        }, cell);
        tap->setNumberOfTapsRequired(1);
        tap->setDelegate(this);
        cell->addGestureRecognizer(tap);
        cell->setTapRecognizer(tap);
    }
    cell->swipeRecognizer()->setData(data);
    cell->tapRecognizer()->setData(data);
    attachPostMenuTriggers(cell);
}

void KVRPostViewController::configureTextCellAtIndexPathForSizing(KVRBasePostCell *cell, const ui::IndexPath &indexPath,
                                                                  bool forSizing)
{
    const int row = indexPath.row;
    const QList<KVRPostObjectPtr> &comments = m_threadDataSource->comments();
    const QList<KVRAttributedComment> &rendered = m_threadDataSource->attributedComments();
    if (row < 0 || row >= comments.size())
        return;
    const KVRPostObjectPtr post = comments.at(row);
    const KVRAttributedComment comment = row < rendered.size() ? rendered.at(row) : nullptr;
    KVRZelAttributedLabel *label = cell->replyLabel();
    // The font the row's height was measured in.
    label->setCommentFontSize(commentFontSize());
    if (comment) {
        label->setAttributedText(*comment);
        if (auto measured = m_measuredLayouts.find(row);
            measured != m_measuredLayouts.end() && measured->second.comment == comment)
            label->adoptLayout(measured->second.layout, *comment, measured->second.font);
    } else {
        label->setText(QString());
    }
    if (forSizing)
        return;

    cell->setBackgroundColor(row % 2 == 1 ? KVRColours::darkThreadCellColour() : KVRColours::threadCellColour());
    if (KVRColours::customCellHighlightsEnabled())
        cell->setSelectedBackgroundView(nullptr);

    attachCellRecognizers(cell, indexPath);

    // The text's own link attributes are the label's tappable links; web addresses are found as well.
    label->setDetectsLinks(true);
    label->setVerticalAlignment(text::AttributedLabel::VerticalAlignment::Top);
    label->setIndexPath(indexPath);
    label->setDelegate(this);
    label->setTextColor(m_themeTextColour);

    // Flag. The callbacks hold the cell weakly and only act while it still shows this row, so a late load
    // never moves the header line of a cell reused for another post.
    ui::ImageView *flag = cell->flagImageView();
    if (!post->countryCode().isEmpty()) {
        QPointer<KVRBasePostCell> weakCell(cell);
        auto stillShows = [weakCell, indexPath] {
            return weakCell && weakCell->replyLabel()->indexPath() == indexPath;
        };
        KVRSharedMethods::getCountryFlagForCountryCodeImageURLImageViewTrollCompletionFailure(
            post->countryCode(), post->countryURL(), flag, m_board == QLatin1String("pol"),
            [weakCell, stillShows](const QImage &) {
                if (stillShows())
                    weakCell->setFlagLeft(KVRBasePostCell::kFlagLeftWithFlag);
            },
            [weakCell, stillShows] {
                if (stillShows())
                    weakCell->setFlagLeft(KVRBasePostCell::kFlagLeftWithoutFlag);
            });
    } else {
        image::cancelImageLoad(flag);
        flag->setImage(QImage());
        cell->setFlagLeft(KVRBasePostCell::kFlagLeftWithoutFlag);
    }

    // Header line: name, capcode, number and time; the opening post also shows lock and pin.
    text::AttributedString header = KVRSharedMethods::attributedTextFromNameRelativeTimePostNumberNameColourTextColourCapCode(
        post->name(), post->dateString(), post->postID(), m_nameTextColour, m_themeTextColour, post->capcodeValue());
    if (row == 0)
        KVRSharedMethods::appendImageAttchmentsFromCapcodeLockedStickyToAttributedString(
            post->capcodeValue(), m_threadDataSource->threadLocked(),
            m_threadStickied || m_threadDataSource->threadStickied(), header);
    else
        KVRSharedMethods::appendCapcodeImageFromCapcodeToAttributedString(post->capcodeValue(), header);
    cell->setHeader(header);

    KVRRoundedLabel *badge = cell->userIDLabel();
    if (!post->userID().isEmpty()) {
        badge->setHidden(false);
        badge->setTextUserIDTextBackgroundColourTextColour(post->userID(), post->userIDBackgroundColour(),
                                                           post->userIDTextColour());
    } else {
        badge->setHidden(true);
        badge->setText(QString());
    }
    cell->setNeedsLayout();
}

void KVRPostViewController::configureImageCellAtIndexPathForSizing(KVRPostImageViewCell *cell,
                                                                   const ui::IndexPath &indexPath, bool forSizing)
{
    configureTextCellAtIndexPathForSizing(cell, indexPath, forSizing);
    const QList<KVRPostObjectPtr> &comments = m_threadDataSource->comments();
    if (forSizing || indexPath.row < 0 || indexPath.row >= comments.size())
        return;
    const KVRPostObjectPtr post = comments.at(indexPath.row);
    KVRButton *button = cell->postImageView();
    button->setUserInteractionEnabled(true);
    const QVariant data = QVariant::fromValue(indexPath);
    if (!cell->longPressRecognizer()) {
        QPointer<KVRPostViewController> self(this);
        auto *press = new KVRLongPressGestureRecognizer([self](ui::GestureRecognizer *r) {
            if (self)
                self->imageHeld(r);
        }, button);
        press->setDelegate(this);
        button->addGestureRecognizer(press);
        cell->setLongPressRecognizer(press);
    }
    cell->longPressRecognizer()->setData(data);
    cell->imageInfoLabel()->setTextColor(m_themeTextColour);

    // The loader forgets the earlier address of a reused button, so an old thumbnail never lands here.
    if (m_loadingImage.isNull()) // not yet drawn off the main thread
        m_loadingImage = ui::imageNamed(QStringLiteral("LoadingImage.png"));
    image::setImageWithRequest(button, ui::StateNormal, image::ImageRequest(post->thumbnailURL()), m_loadingImage);

    button->setData(QVariant::fromValue(post));
    if (!button->hasActions(ui::ControlEvent::TouchUpInside)) {
        QPointer<KVRPostViewController> self(this);
        button->addAction(ui::ControlEvent::TouchUpInside, [self](ui::Control *sender) {
            if (self)
                self->imageTapped(static_cast<ui::Button *>(sender));
        });
    }
    cell->imageInfoLabel()->setText(post->fileTypeAndSizeText());
}

void KVRPostViewController::prepareCellFonts()
{
    // A font used for the first time costs milliseconds. The rows' comments, header lines, poster-ID
    // badges and file information each have a font of their own: they are loaded in the turns the thread
    // spends coming in and being parsed, one a turn, rather than all in the turn that shows the first rows.
    // The first screen is not shown before they are all loaded (measureFirstScreen), nor before the fonts
    // of its comments' own runs (bold, italic, fixed-pitch) are.
    const text::AttributedString header = KVRSharedMethods::attributedTextFromNameRelativeTimePostNumberNameColourTextColourCapCode(
        QStringLiteral("Anonymous"), QStringLiteral("12/14/26(Mon)10:35:07"), QStringLiteral("1234567890"),
        m_nameTextColour, m_themeTextColour, 0);
    m_cellFonts.clear();
    const qreal fontSize = commentFontSize();
    const QFont comment = KVRZelAttributedLabel::commentFontOfSize(fontSize);
    m_cellFonts.emplace_back(comment, QStringLiteral("Aa0"));
    for (const text::Font &font : KVRThreadDataSource::commentFonts(fontSize))
        if (const QFont f = font.toQFont(comment); f != comment)
            m_cellFonts.emplace_back(f, QStringLiteral("Aa0"));
    // The header line's label draws in the widgets' font, which its runs' fonts are made from.
    for (const QFont &font : text::fontsIn(header, QApplication::font()))
        m_cellFonts.emplace_back(font, header.string());
    m_cellFonts.emplace_back(KVRBasePostCell::userIDFont(), QStringLiteral("ID:0123abcdefXYZ"));
    m_cellFonts.emplace_back(KVRPostImageViewCell::imageInfoFont(), QStringLiteral("JPGPNGWEBMGIF 0123456789.KB"));
    text::loadFontsOneATurn(this, m_cellFonts);
}

bool KVRPostViewController::loadOneColdFont(int row, bool load)
{
    for (const auto &[font, sample] : m_cellFonts) {
        if (!text::isFontLoaded(font)) {
            if (load)
                text::loadFontNow(font, sample);
            return true;
        }
    }
    const QList<KVRAttributedComment> &comments = m_threadDataSource->attributedComments();
    const KVRAttributedComment comment = row >= 0 && row < comments.size() ? comments.at(row) : nullptr;
    if (!comment)
        return false;
    for (const QFont &font : text::fontsIn(*comment, KVRZelAttributedLabel::commentFontOfSize(commentFontSize()))) {
        if (!text::isFontLoaded(font)) {
            if (load)
                text::loadFontNow(font, QStringLiteral("Aa0"));
            return true;
        }
    }
    return false;
}

// ---- Heights ---------------------------------------------------------------------------------------------

qreal KVRPostViewController::availableWidth()
{
    if (isViewLoaded() && tableView()->width() > 0)
        return tableView()->width();
    return AppDimensions::currentSize().width();
}

void KVRPostViewController::updateLabelWidth()
{
    const qreal w = availableWidth();
    m_widthForLabels = w;
    m_labelWidth = w - m_imageLabelEdges;
    m_textLabelWidth = w - m_textLabelEdges;
}

bool KVRPostViewController::syncLabelWidths()
{
    if (availableWidth() == m_widthForLabels)
        return false;
    updateLabelWidth();
    invalidateHeights();
    // As a turn of the screen does: the subject callout points at where the title was, so it goes.
    if (m_subjectCallout)
        m_subjectCallout->dismissAnimated(false);
    // The rows on screen are measured as the table lays them out; the rest are worked out meanwhile,
    // once the resize has settled (this runs inside the table's layout).
    QPointer<KVRPostViewController> self(this);
    foundation::dispatchMainAsync([self] {
        if (self)
            self->computeHeightsInBackground();
    });
    return true;
}

void KVRPostViewController::invalidateHeights()
{
    m_heightCache.assign(size_t(postCount()), -1);
    m_roughCache.assign(size_t(postCount()), -1);
    m_measuredLayouts.clear();
}

qreal KVRPostViewController::rowHeightFor(const text::AttributedString *comment, bool image, qreal width,
                                          qreal fontSize, qreal headerHeight, qreal thumbnailSize, const QFont &font,
                                          std::shared_ptr<const text::TextLayout> *built)
{
    qreal height;
    if (image) {
        height = thumbnailSize + 69;
        // Never shorter than the thumbnail and its two lines of file information below the header line.
        height = std::max(height, 8 + headerHeight + 8 + thumbnailSize + 8 + kInfoLabelHeight + 8);
    } else {
        height = 25;
    }
    if (comment) {
        auto layout = text::TextLayout::build(*comment, font, std::max<qreal>(1, width));
        const qreal h = std::ceil(layout->size().height());
        if (built)
            *built = std::move(layout);
        // The row's formula, and never less than the cell's layout needs to show the whole comment.
        height = std::max({height, h + 25 + 1.12 * fontSize, 8 + headerHeight + 8 + h + 8});
    }
    return height;
}

void KVRPostViewController::computeHeightsInBackground()
{
    if (!m_threadDataSource || m_leftStack)
        return;
    const quint64 job = ++m_heightJob;
    const Metrics m = metrics();
    // Everything the job reads is copied here: the comments are immutable and shared, the font is read on
    // this thread (the application font is not to be read from another one).
    const QList<KVRAttributedComment> comments = m_threadDataSource->attributedComments();
    const QList<int> types = m_threadDataSource->postTypes();
    const qreal labelWidth = m_labelWidth;
    const qreal textLabelWidth = m_textLabelWidth;
    const QFont font = KVRZelAttributedLabel::commentFontOfSize(m.fontSize);
    QPointer<KVRPostViewController> self(this);
    foundation::dispatchBackground([=] {
        auto heights = std::make_shared<std::vector<qreal>>(size_t(comments.size()));
        for (qsizetype row = 0; row < comments.size(); ++row) {
            const bool image = row < types.size() && types.at(row) == 1;
            (*heights)[size_t(row)] = rowHeightFor(comments.at(row).get(), image, image ? labelWidth : textLabelWidth,
                                                    m.fontSize, m.headerHeight, m.thumbnailSize, font);
        }
        foundation::dispatchMainAsync([self, job, heights, labelWidth, textLabelWidth, comments] {
            if (self)
                self->m_heightJobLanded = std::max(self->m_heightJobLanded, job);
            // Only for the lists and widths it was computed for: a newer load or resize has its own job.
            if (!self || self->m_heightJob != job || self->m_labelWidth != labelWidth
                || self->m_textLabelWidth != textLabelWidth || !self->m_threadDataSource
                || self->m_threadDataSource->attributedComments() != comments)
                return;
            self->installHeights(*heights);
        });
    });
}

void KVRPostViewController::installHeights(const std::vector<qreal> &heights)
{
    if (m_heightCache.size() != heights.size())
        m_heightCache.assign(heights.size(), -1);
    for (size_t row = 0; row < heights.size(); ++row)
        if (m_heightCache[row] < 0)
            m_heightCache[row] = heights[row];
    // Every row now answers its exact height: the table takes them, the reader's row staying in place.
    reloadKeepingAnchor();
}

qreal KVRPostViewController::calculatedHeightForRowAtIndexPathManual(const ui::IndexPath &indexPath, bool manual) const
{
    Q_UNUSED(manual)
    const int row = indexPath.row;
    if (!m_threadDataSource || row < 0 || row >= m_threadDataSource->comments().size())
        return 0;
    if (size_t(row) < m_heightCache.size() && m_heightCache[size_t(row)] >= 0)
        return m_heightCache[size_t(row)];

    const Metrics m = metrics();
    const QList<KVRAttributedComment> &rendered = m_threadDataSource->attributedComments();
    const KVRAttributedComment comment = row < rendered.size() ? rendered.at(row) : nullptr;
    const bool image = row < m_threadDataSource->postTypes().size() && m_threadDataSource->postTypes().at(row) == 1;
    std::shared_ptr<const text::TextLayout> built;
    const QFont font = KVRZelAttributedLabel::commentFontOfSize(m.fontSize);
    const qreal height = rowHeightFor(comment.get(), image, image ? m_labelWidth : m_textLabelWidth, m.fontSize,
                                      m.headerHeight, m.thumbnailSize, font, &built);
    if (size_t(row) < m_heightCache.size())
        m_heightCache[size_t(row)] = height;
    if (built) {
        // Rows are measured as they come near the screen: the layouts of rows long scrolled past go.
        if (m_measuredLayouts.size() >= 48)
            m_measuredLayouts.clear();
        // A row on screen measured again (the width changed) draws these lines instead of laying its
        // comment out once more at its next paint.
        if (isViewLoaded())
            if (auto *cell = qobject_cast<KVRBasePostCell *>(
                    const_cast<KVRPostViewController *>(this)->tableView()->cellForRowAtIndexPath(indexPath)))
                cell->replyLabel()->adoptLayout(built, *comment, font);
        m_measuredLayouts[row] = {comment, font, std::move(built)};
    }
    return height;
}

qreal KVRPostViewController::roughHeightForRow(int row) const
{
    if (size_t(row) < m_roughCache.size() && m_roughCache[size_t(row)] >= 0)
        return m_roughCache[size_t(row)];
    const Metrics m = metrics();
    const QList<KVRAttributedComment> &rendered = m_threadDataSource->attributedComments();
    const KVRAttributedComment comment = row < rendered.size() ? rendered.at(row) : nullptr;
    const bool image = row < m_threadDataSource->postTypes().size() && m_threadDataSource->postTypes().at(row) == 1;
    const qreal width = std::max<qreal>(40, image ? m_labelWidth : m_textLabelWidth);
    qreal textHeight = 0;
    if (comment && !comment->isEmpty()) {
        // About half an em per character, plus the paragraph breaks.
        const qreal perLine = std::max<qreal>(1, width / (0.5 * m.fontSize));
        const QString &s = comment->string();
        const auto breaks = std::count(s.utf16(), s.utf16() + s.size(), u'\n');
        const qreal lines = std::ceil(comment->length() / perLine) + qreal(breaks);
        textHeight = lines * 1.25 * m.fontSize;
    }
    const qreal base = textHeight + 25 + 1.12 * m.fontSize;
    const qreal rough = image ? std::max(m.thumbnailSize + 69, base) : base;
    if (size_t(row) < m_roughCache.size())
        m_roughCache[size_t(row)] = rough;
    return rough;
}

qreal KVRPostViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    syncLabelWidths();
    return calculatedHeightForRowAtIndexPathManual(indexPath, true);
}

std::optional<qreal> KVRPostViewController::tableViewEstimatedHeightForRowAtIndexPath(ui::TableView *,
                                                                                      const ui::IndexPath &indexPath)
{
    syncLabelWidths();
    const int row = indexPath.row;
    if (!m_threadDataSource || row < 0 || row >= m_threadDataSource->comments().size())
        return std::nullopt;
    // A measured row answers its height; the others a quick guess, so a reload of thousands of rows lays
    // out no text.
    if (size_t(row) < m_heightCache.size() && m_heightCache[size_t(row)] >= 0)
        return m_heightCache[size_t(row)];
    return roughHeightForRow(row);
}

void KVRPostViewController::tableViewWillDisplayCellForRowAtIndexPath(ui::TableView *, ui::TableViewCell *cell,
                                                                      const ui::IndexPath &)
{
    cell->setSeparatorInset(ui::EdgeInsets{});
    cell->setLayoutMargins(ui::EdgeInsets{});
}

void KVRPostViewController::scrollViewWillBeginDragging(ui::ScrollView *)
{
    if (m_subjectCallout)
        m_subjectCallout->dismissAnimated(true);
    removePopupMenu();
}
