/*
 * Builds and lays out the table row that summarises one thread, plus a label that draws its text
 * at the top, middle or bottom of its frame. The cell creates its subviews once, takes the title's
 * text size from the settings, and positions every subview by hand in layoutSubviews from the
 * content view's size and the flag offset. The static header measures use the same 11-point font
 * as the header label, so a row height computed before any cell exists matches the header height
 * the cell later lays out. setFlagLeft only marks the cell for layout; the next layout pass moves
 * the name.
 */
#include "browsing/KVRThreadViewCell.h"

#include "platform/image/view_loading.h"
#include "platform/ui/gesture_recognizer.h"
#include "settings/KVRSettingsManager.h"

#include <QApplication>
#include <QFontMetricsF>

namespace {
// The margin above the header, between thumbnail and text, to the right of the name and below the
// count line.
constexpr qreal kGap = 8;
// Height of the count line, and the least height given to the header's first line.
constexpr qreal kLineHeight = 14;
// The flag's fixed box; with the aspect-fit mode a flag image of another shape is scaled inside
// it.
constexpr qreal kFlagWidth = 16;
constexpr qreal kFlagHeight = 11;
// Title size used when the settings report zero or less.
constexpr qreal kDefaultFontSize = 14;
} // namespace

// ---- KVRTitleLabel ---------------------------------------------------------------------------------------

KVRTitleLabel::KVRTitleLabel(QWidget *parent)
    : ui::Label(parent)
{
}

void KVRTitleLabel::setVerticalAlignment(qint64 alignment)
{
    m_verticalAlignment = alignment;
    // A repaint is enough: the alignment only moves the text inside the label's own frame, in
    // paintText.
    update();
}

QRectF KVRTitleLabel::textRectForBoundsLimitedToNumberOfLines(const QRectF &bounds, int lines) const
{
    if (m_verticalAlignment < Top || m_verticalAlignment > Bottom)
        return bounds;
    // Measured at the bounds' width with unlimited height, then capped at `lines` lines of line
    // spacing (0 means no cap). Example: spacing 17 and 2 lines cap a 60-point measure at 34.
    QSizeF measured = sizeThatFits(QSizeF(bounds.width(), 0));
    if (lines > 0)
        measured.setHeight(std::min(measured.height(), QFontMetricsF(font()).lineSpacing() * lines));
    // Text taller than the bounds is cut to the bounds' height, so the rect never extends outside
    // them.
    const qreal height = std::min(measured.height(), bounds.height());
    const qreal width = bounds.width();
    switch (m_verticalAlignment) {
    case Middle:
        // Example: bounds 100 high at y 0 with text 40 high place the text at y 30.
        return QRectF(bounds.x(), bounds.y() + (bounds.height() - height) * 0.5, width, height);
    case Bottom:
        return QRectF(bounds.x(), bounds.y() + bounds.height() - height, width, height);
    default:
        return QRectF(bounds.x(), bounds.y(), width, height);
    }
}

void KVRTitleLabel::paintText(QPainter &painter, const QRectF &rect)
{
    // The base label paints only inside the aligned rect, so the text sits where the alignment
    // puts it instead of being centred in the whole frame.
    ui::Label::paintText(painter, textRectForBoundsLimitedToNumberOfLines(rect, numberOfLines()));
}

void KVRTitleLabel::layoutSubviews()
{
    // Text wraps at the width the label has now (it changes with the window).
    if (preferredMaxLayoutWidth() != bounds().width())
        setPreferredMaxLayoutWidth(bounds().width());
    ui::Label::layoutSubviews();
}

// ---- KVRThreadViewCell -----------------------------------------------------------------------------------

KVRThreadViewCell::KVRThreadViewCell(ui::TableViewCellStyle style, const QString &reuseIdentifier, QWidget *parent)
    : ui::TableViewCell(style, reuseIdentifier, parent)
{
    setAccessoryType(ui::TableViewCellAccessory::DisclosureIndicator);
    // Subviews exist before any fill; setupConstraints only records that it ran, since geometry
    // comes from layoutSubviews.
    setupViews();
    setupConstraints();
}

void KVRThreadViewCell::setupViews()
{
    // Without this guard a second call would stack a second set of subviews over the first.
    if (m_didSetupViews)
        return;
    m_didSetupViews = true;
    m_title = new KVRTitleLabel;
    // No line limit: the title wraps until the frame that layoutSubviews gives it is full.
    m_title->setNumberOfLines(0);
    m_title->setLineBreakMode(ui::LineBreakMode::WordWrap);
    // Needs m_title to exist. Because m_fontSize starts at 0 and the size chosen is always above
    // 0, this first call always sets the title's font.
    applyFontSize();
    m_repliesImagesCount = new KVRThemedLabel;
    m_repliesImagesCount->setSystemFontSize(10);
    m_repliesImagesCount->setTextAlignment(ui::TextAlignment::Right);
    m_thumbnailImageView = new KVRButton(ui::ButtonType::Custom);
    m_thumbnailImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    // Black fills the letterbox bars left by aspect-fit scaling of thumbnails that are not square.
    m_thumbnailImageView->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 1));
    m_flagImageView = new ui::ImageView;
    m_flagImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    m_nameLabel = new text::AttributedLabel;
    m_nameLabel->setFont(nameFont());
    m_nameLabel->setVerticalAlignment(text::AttributedLabel::VerticalAlignment::Center);
    // All five views go into the content view, so the table's accessory does not overlap them.
    for (QWidget *view : {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_repliesImagesCount),
                          static_cast<QWidget *>(m_thumbnailImageView), static_cast<QWidget *>(m_flagImageView),
                          static_cast<QWidget *>(m_nameLabel)})
        contentView()->addSubview(view);
}

QFont KVRThreadViewCell::nameFont()
{
    // The header label, headerHeight and extraHeaderHeight all use this font, so measured and
    // drawn header heights agree.
    QFont small = QApplication::font();
    small.setPointSizeF(11);
    return small;
}

qreal KVRThreadViewCell::headerHeight(const text::AttributedString &header, qreal width)
{
    // Measured from the fonts and icons shown: a 14-point line cuts the descenders of the header's text at
    // most text sizes, and icons (a sticky, closed or moderator's thread) and a long name or capcode that
    // wraps need more.
    const qreal wrapped = text::AttributedLabel::sizeThatFits(header, std::max<qreal>(1, width), nameFont()).height();
    // Example: a header that wraps to 27.3 points returns 28; a single line measuring 12 returns
    // 14.
    return std::max<qreal>(kLineHeight, std::ceil(wrapped));
}

qreal KVRThreadViewCell::extraHeaderHeight(const text::AttributedString &header, qreal width)
{
    // What the row needs beyond one line of the header's text alone (its formula keeps room for that line):
    // icons standing taller than the text and wrapping of a long name or capcode.
    const QFont font = nameFont();
    const qreal wrapped = text::AttributedLabel::sizeThatFits(header, std::max<qreal>(1, width), font).height();
    text::AttributedString words;
    // Image runs (the sticky, closed and capcode icons) are dropped, leaving the header's text
    // alone.
    header.enumerateAttributes({0, header.length()}, [&](text::Range range, const text::Attributes &attributes) {
        if (!attributes.has(text::Attribute::Image))
            words.append(QStringView(header.string()).mid(range.location, range.length), attributes);
    });
    // Measured at unbounded width, this is the single text line that the row-height formula
    // already counts.
    const qreal oneLine = text::AttributedLabel::sizeThatFits(words, QWIDGETSIZE_MAX, font).height();
    return std::max<qreal>(0, std::ceil(wrapped - oneLine));
}

void KVRThreadViewCell::setupConstraints()
{
    // The geometry is worked out in layoutSubviews from the row's size and flagLeft.
    m_didSetupConstraints = true;
}

void KVRThreadViewCell::applyFontSize()
{
    const double size = KVRSettingsManager::sharedManager()->fontSize();
    const qreal wanted = size > 0 ? size : kDefaultFontSize;
    // Fills run for every displayed row; an unchanged size leaves the title's font alone.
    if (wanted == m_fontSize)
        return;
    m_fontSize = wanted;
    m_title->setSystemFontSize(wanted);
}

void KVRThreadViewCell::setFlagLeft(qreal constant)
{
    if (m_flagLeft == constant)
        return;
    m_flagLeft = constant;
    // The new offset is used only at the next layoutSubviews, where it moves the name's left edge.
    setNeedsLayout();
}

void KVRThreadViewCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const QRectF content = contentView()->bounds();
    const qreal w = content.width();
    const qreal h = content.height();
    // The thumbnail is always 70 by 70 at the top left, whatever height the row has.
    m_thumbnailImageView->setFrame(QRectF(0, 0, kThumbnailSize, kThumbnailSize));
    // Example: with a flag the name starts at 70 + 32 = 102; without one, at 70 + 8 = 78.
    const qreal nameLeft = kThumbnailSize + m_flagLeft;
    const qreal nameWidth = std::max<qreal>(0, w - nameLeft - kGap);
    // A header too long for one line wraps and pushes the title down rather than losing its end.
    const qreal nameHeight = headerHeight(m_nameLabel->attributedText(), nameWidth);
    m_nameLabel->setGeometry(ui::toPixels(QRectF(nameLeft, kGap, nameWidth, nameHeight)));
    // The flag stands on the baseline of the name's first line.
    const QFontMetricsF nameMetrics(m_nameLabel->font());
    // The first line is at least 14 high, and the font's height is centred inside it before the
    // ascent is added.
    const qreal firstLine = std::max<qreal>(kLineHeight, std::ceil(nameMetrics.height()));
    // Example: font height 13, ascent 10, nameHeight 28 gives firstLine 14 and baseline 8 + 0.5 +
    // 10 = 18.5, so the 11-high flag spans 7.5 to 18.5.
    const qreal baseline = kGap + (std::min(firstLine, nameHeight) - nameMetrics.height()) / 2 + nameMetrics.ascent();
    // The flag's x stays at 78 whatever m_flagLeft is; only the name moves aside for it.
    m_flagImageView->setFrame(QRectF(kThumbnailSize + kGap, baseline - kFlagHeight, kFlagWidth, kFlagHeight));
    // Counts take the last 14-point line above the bottom gap.
    const qreal countTop = h - kGap - kLineHeight;
    m_repliesImagesCount->setFrame(
        QRectF(kThumbnailSize + kGap, countTop, std::max<qreal>(0, w - kGap - kThumbnailSize - kGap), kLineHeight));
    // The title fills the space from the header's bottom to the count line. A header that wraps
    // shrinks this space, and the height never drops below 0.
    const qreal titleTop = kGap + nameHeight;
    m_title->setFrame(QRectF(kThumbnailSize + kGap, titleTop, std::max<qreal>(0, w - kThumbnailSize - kGap),
                             std::max<qreal>(0, countTop - titleTop)));
}

void KVRThreadViewCell::setSelected(bool selected, bool animated)
{
    ui::TableViewCell::setSelected(selected, animated);
    // Black is set again after the base selection styling, so the thumbnail keeps the background
    // set in setupViews.
    m_thumbnailImageView->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 1));
}

void KVRThreadViewCell::setHighlighted(bool highlighted, bool animated)
{
    ui::TableViewCell::setHighlighted(highlighted, animated);
    // Same as setSelected, for the highlight that comes while a press is held.
    m_thumbnailImageView->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 1));
}

void KVRThreadViewCell::prepareForReuse()
{
    ui::TableViewCell::prepareForReuse();
    // The previous thread's tap action and thread number are dropped before the row shows another
    // thread.
    m_thumbnailImageView->removeAllActions();
    m_thumbnailImageView->setData(QVariant());
    // Cancelling the pending load stops a late answer for the old thread from landing on the new
    // one.
    image::cancelImageLoad(m_thumbnailImageView, ui::StateNormal);
    m_thumbnailImageView->setImage(QImage(), ui::StateNormal);
    // A fill for a thread without a picture turns interaction off, so reuse turns it back on.
    m_thumbnailImageView->setUserInteractionEnabled(true);
}

