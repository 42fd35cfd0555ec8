#include "reading/KVRPostCells.h"

#include "common/KVRApplicationFont.h"
#include "common/KVRButton.h"
#include "common/KVRGestureRecognizers.h"
#include "common/KVRSharedMethods.h"
#include "platform/foundation/dispatch.h"
#include "platform/text/bidi.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "settings/KVRSettingsManager.h"

#include <QApplication>
#include <QTextBoundaryFinder>
#include <cmath>

namespace {
constexpr qreal kInfoFontSize = 10;
constexpr qreal kBadgeFontSize = 10;
constexpr qreal kBadgeGap = 4;
constexpr qreal kThumbnailCornerRadius = 3;
} // namespace

// ---- KVRBasePostCell --------------------------------------------------------------------------------------

KVRBasePostCell::KVRBasePostCell(ui::TableViewCellStyle style, const QString &reuseIdentifier, QWidget *parent)
    : KVRTableViewCell(style, reuseIdentifier, parent)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

QFont KVRBasePostCell::userIDFont()
{
    QFont f = QApplication::font();
    f.setPointSizeF(kBadgeFontSize);
    f.setBold(true);
    return f;
}

void KVRBasePostCell::setupViews()
{
    if (m_hasSetupViews)
        return;
    m_hasSetupViews = true;
    m_replyLabel = new KVRZelAttributedLabel();
    m_replyLabel->setNumberOfLines(0);
    // A touched link shows a grey fill behind it; a touched address found in the text takes the link
    // colour. Links otherwise keep the look the rendered comment gives them.
    m_replyLabel->setActiveLinkAttributes(KVRSharedMethods::activeLinkAttributesForZelAttributedLabel());
    m_replyLabel->setActiveDetectedLinkAttributes(KVRSharedMethods::linkAttributesForZelAttributedLabel());
    m_timeLabel = new text::AttributedLabel();
    m_timeLabel->setNumberOfLines(1);
    m_timeLabel->setVerticalAlignment(text::AttributedLabel::VerticalAlignment::Center);
    m_userIDLabel = new KVRRoundedLabel();
    m_userIDLabel->setFont(userIDFont());
    m_userIDLabel->setTextAlignment(ui::TextAlignment::Center);
    m_flagImageView = new ui::ImageView();
    m_flagImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    contentView()->addSubview(m_replyLabel);
    contentView()->addSubview(m_timeLabel);
    contentView()->addSubview(m_userIDLabel);
    contentView()->addSubview(m_flagImageView);
}

void KVRBasePostCell::setupConstraints()
{
    if (m_hasSetupConstraints)
        return;
    m_hasSetupConstraints = true;
    // Read once: a cell made before a font-size change keeps its header height.
    const auto settings = KVRSettingsManager::sharedManager()->snapshot();
    m_fontSize = settings->fontSize > 0 ? settings->fontSize : 14;
    m_thumbnailSize = settings->thumbnailSize > 0 ? settings->thumbnailSize : 80;
    m_timeLabelHeight = timeLabelHeightForFontSize(m_fontSize);
    setNeedsLayout();
}

namespace {

// The header line's measured height and the application font it was measured with; main thread only.
struct HeaderLine {
    QFont measuredWith;
    qreal line = -1;
    bool measuring = false;
};

HeaderLine &headerLine()
{
    static HeaderLine header;
    return header;
}

// One line of the header as the label draws it, in its own fonts: a line 14 points high cuts the
// descenders ("Anonymous", "(12 y)") of text of that size.
text::AttributedString headerSample()
{
    return KVRSharedMethods::attributedTextFromNameRelativeTimePostNumberNameColourTextColourCapCode(
        QStringLiteral("Anonymous"), QStringLiteral("12 y"), QStringLiteral("1234567890"), Qt::black, Qt::black, 0);
}

qreal headerLineHeight(const text::AttributedString &sample, const QFont &base)
{
    return std::ceil(text::AttributedLabel::sizeThatFits(sample, QWIDGETSIZE_MAX, base).height());
}

} // namespace

qreal KVRBasePostCell::timeLabelHeightForFontSize(qreal fontSize)
{
    HeaderLine &header = headerLine();
    const QFont base = QApplication::font();
    if (header.line < 0 || base != header.measuredWith) {
        header.line = headerLineHeight(headerSample(), base);
        header.measuredWith = base;
    }
    return std::max<qreal>(fontSize >= 14 ? fontSize : 14, header.line);
}

void KVRBasePostCell::measureHeaderLineInBackground()
{
    HeaderLine &header = headerLine();
    const QFont base = QApplication::font();
    if (header.measuring || (header.line >= 0 && base == header.measuredWith))
        return;
    header.measuring = true;
    // Laying out text is safe on any thread; the font is read here, the application's being the main
    // thread's to read.
    foundation::dispatchBackground([base, sample = headerSample()] {
        const qreal line = headerLineHeight(sample, base);
        foundation::dispatchMainAsync([base, line] {
            HeaderLine &header = headerLine();
            header.measuring = false;
            // A font changed meanwhile is measured again by the next asker.
            if (base == QApplication::font()) {
                header.line = line;
                header.measuredWith = base;
            }
        });
    });
}

bool KVRBasePostCell::isMeasuringHeaderLine()
{
    return headerLine().measuring;
}

void KVRBasePostCell::setFlagLeft(qreal constant)
{
    if (m_flagLeft == constant)
        return;
    m_flagLeft = constant;
    setNeedsLayout();
}

void KVRBasePostCell::setHeader(const text::AttributedString &header)
{
    m_header = header;
    m_headerWidth = -1;
    m_headerFittedTo = -1;
    m_headerShrunk = false;
    m_timeLabel->setAttributedText(header);
    setNeedsLayout();
}

namespace {

// The header with every font drawn at `scale` of its size (a run without a size of its own takes the
// label's).
text::AttributedString scaledHeader(const text::AttributedString &header, qreal scale, const QFont &base)
{
    text::AttributedString out;
    header.enumerateAttributes({0, header.length()}, [&](text::Range range, const text::Attributes &attributes) {
        text::Attributes scaled = attributes;
        text::Font font = attributes.font();
        font.pointSize = (font.pointSize > 0 ? font.pointSize : base.pointSizeF()) * scale;
        scaled.setFont(font);
        out.append(QStringView(header.string()).mid(range.location, range.length), scaled);
    });
    return out;
}

} // namespace

namespace {

qreal oneLineWidth(const text::AttributedString &header, const QFont &base)
{
    return text::AttributedLabel::sizeThatFits(header, QWIDGETSIZE_MAX, base, 1).width();
}

// The header with the poster's name (the text between the first isolate and its close) cut short with an
// ellipsis, as little as lets the line fit `width`; the rest (icons, capcode, number and age) untouched.
// A header without a name comes back as it is.
text::AttributedString headerWithNameElided(const text::AttributedString &header, qreal width, const QFont &base)
{
    const QString &line = header.string();
    const qsizetype open = line.indexOf(QChar(0x2068));
    const qsizetype close = line.lastIndexOf(QChar(0x2069));
    if (open < 0 || close <= open + 1)
        return header;
    const QString name = line.mid(open + 1, close - open - 1);
    // Cut only between whole characters as the reader sees them.
    std::vector<qsizetype> cuts{0};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    for (qsizetype at = graphemes.toNextBoundary(); at > 0 && at < name.size(); at = graphemes.toNextBoundary())
        cuts.push_back(at);
    const auto cutAt = [&](qsizetype kept) {
        QString head = name.left(kept);
        while (!head.isEmpty() && head.back().isSpace())
            head.chop(1);
        text::AttributedString out = header;
        // An isolate or embedding the kept part leaves open is closed before the ellipsis.
        out.replaceCharacters({int(open + 1), int(name.size())}, text::balancedIsolates(head) + QChar(0x2026));
        return out;
    };
    // The longest start of the name that fits; the ellipsis alone when none does.
    std::size_t low = 0, high = cuts.size() - 1;
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        if (oneLineWidth(cutAt(cuts[mid]), base) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    return cutAt(cuts[low]);
}

} // namespace

void KVRBasePostCell::fitHeader(qreal width)
{
    if (m_header.length() == 0 || width <= 0 || width == m_headerFittedTo)
        return;
    m_headerFittedTo = width;
    const QFont base = m_timeLabel->font();
    if (m_headerWidth < 0)
        m_headerWidth = oneLineWidth(m_header, base);
    if (m_headerWidth <= width) {
        if (m_headerShrunk)
            m_timeLabel->setAttributedText(m_header);
        m_headerShrunk = false;
        return;
    }
    // Type does not shrink exactly in proportion: step down until the line fits, or to the least size.
    text::AttributedString fitted;
    qreal fittedWidth = m_headerWidth;
    for (qreal scale = std::floor(width / m_headerWidth * 20) / 20;; scale -= 0.05) {
        scale = std::max(scale, kLeastHeaderScale);
        fitted = scaledHeader(m_header, scale, base);
        fittedWidth = oneLineWidth(fitted, base);
        if (scale <= kLeastHeaderScale || fittedWidth <= width)
            break;
    }
    // Still too long at the least size: the name gives way, so the number and age stay in view.
    if (fittedWidth > width)
        fitted = headerWithNameElided(fitted, width, base);
    m_timeLabel->setAttributedText(fitted);
    m_headerShrunk = true;
}

qreal KVRBasePostCell::layoutHeader(qreal width)
{
    const qreal th = m_timeLabelHeight;
    const qreal centreY = kMargin + th / 2;
    m_flagImageView->setFrame(QRectF(QPointF(kMargin, centreY - kFlagSize.height() / 2), kFlagSize));
    qreal badgeWidth = 0;
    if (!m_userIDLabel->isHidden() && !m_userIDLabel->text().isEmpty()) {
        badgeWidth = m_userIDLabel->sizeThatFits(QSizeF()).width();
        m_userIDLabel->setFrame(QRectF(width - kMargin - badgeWidth, kMargin, badgeWidth, th));
    }
    const qreal timeRight = width - kMargin - (badgeWidth > 0 ? badgeWidth + kBadgeGap : 0);
    const QRect header = ui::toPixels(QRectF(m_flagLeft, kMargin, qMax<qreal>(0, timeRight - m_flagLeft), th));
    fitHeader(header.width());
    m_timeLabel->setGeometry(header);
    return kMargin + th + kMargin;
}

void KVRBasePostCell::layoutSubviews()
{
    KVRTableViewCell::layoutSubviews();
    if (!m_hasSetupViews)
        return;
    const QRectF content = contentView()->bounds();
    const qreal top = layoutHeader(content.width());
    const qreal left = commentLeft();
    const QRectF comment(left, top, qMax<qreal>(0, content.width() - left - kMargin),
                         qMax<qreal>(0, content.height() - top - kMargin));
    m_replyLabel->setGeometry(ui::toPixels(comment));
}

// ---- KVRPostTextViewCell ----------------------------------------------------------------------------------

KVRPostTextViewCell::KVRPostTextViewCell(ui::TableViewCellStyle style, const QString &reuseIdentifier, QWidget *parent)
    : KVRBasePostCell(style, reuseIdentifier, parent)
{
    setupViews();
    setupConstraints();
}

// ---- KVRPostImageViewCell ---------------------------------------------------------------------------------

KVRPostImageViewCell::KVRPostImageViewCell(ui::TableViewCellStyle style, const QString &reuseIdentifier,
                                           QWidget *parent)
    : KVRBasePostCell(style, reuseIdentifier, parent)
{
    setupViews();
    setupConstraints();
}

QFont KVRPostImageViewCell::imageInfoFont()
{
    return KVRApplicationFont::boldApplicationFontOfSize(kInfoFontSize);
}

void KVRPostImageViewCell::setupViews()
{
    if (hasSetupViews())
        return;
    KVRBasePostCell::setupViews();
    m_imageInfoLabel = new ui::Label();
    m_imageInfoLabel->setFont(imageInfoFont());
    m_imageInfoLabel->setNumberOfLines(2);
    m_imageInfoLabel->setTextAlignment(ui::TextAlignment::Center);
    m_postImageView = new KVRButton(ui::ButtonType::Custom);
    m_postImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    m_thumbnailLayoutView = new ui::View();
    m_thumbnailLayoutView->addSubview(m_imageInfoLabel);
    m_thumbnailLayoutView->addSubview(m_postImageView);
    contentView()->addSubview(m_thumbnailLayoutView);
    // The look that selecting and highlighting give the thumbnail is its look from the start.
    blackenThumbnail();
}

void KVRPostImageViewCell::setupConstraints()
{
    if (hasSetupConstraints())
        return;
    KVRBasePostCell::setupConstraints();
}

void KVRPostImageViewCell::layoutSubviews()
{
    KVRBasePostCell::layoutSubviews();
    if (!m_thumbnailLayoutView)
        return;
    const qreal t = m_thumbnailSize;
    const qreal top = kMargin + timeLabelHeight() + kMargin;
    const qreal infoHeight = m_imageInfoLabel->sizeThatFits(QSizeF(t, 0)).height();
    const qreal h = t + kMargin + infoHeight;
    m_thumbnailLayoutView->setFrame(QRectF(kMargin, top, t, h));
    m_postImageView->setFrame(QRectF(0, 0, t, t));
    m_imageInfoLabel->setFrame(QRectF(0, t + kMargin, t, infoHeight));
}

void KVRPostImageViewCell::blackenThumbnail()
{
    // The thumbnail stands on black, its corners rounded, whether or not the row is selected.
    if (m_postImageView) {
        m_postImageView->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 1));
        m_postImageView->setCornerRadius(kThumbnailCornerRadius);
        m_postImageView->setClipsToBounds(true);
    }
}

void KVRPostImageViewCell::setSelected(bool selected, bool animated)
{
    KVRBasePostCell::setSelected(selected, animated);
    blackenThumbnail();
}

void KVRPostImageViewCell::setHighlighted(bool highlighted, bool animated)
{
    KVRBasePostCell::setHighlighted(highlighted, animated);
    blackenThumbnail();
}

void KVRPostImageViewCell::prepareForReuse()
{
    KVRBasePostCell::prepareForReuse();
    m_postImageView->setHidden(false);
    m_postImageView->setImage(QImage());
    m_imageInfoLabel->setHidden(false);
}
