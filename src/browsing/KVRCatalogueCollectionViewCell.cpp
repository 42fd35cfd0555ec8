#include "browsing/KVRCatalogueCollectionViewCell.h"

#include "common/KVRButton.h"
#include "common/KVRGestureRecognizers.h"
#include "common/KVRThemedLabel.h"
#include "platform/image/view_loading.h"
#include "settings/KVRSettingsManager.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace {

// Lays the title out in lines of `width`, breaking between words and, for a word longer than a line,
// inside it (as the toolkit's word wrapping does), each line centred. Answers the height of the lines.
qreal layOutTitle(QTextLayout &layout, qreal width)
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return std::ceil(y);
}

// The tile's title: measured and drawn by the same line layout, so the tile is exactly as tall as its text.
class TitleLabel : public KVRThemedLabel
{
public:
    QSizeF sizeThatFits(const QSizeF &size) const override
    {
        const qreal width = size.width() > 0 ? size.width() : KVRCatalogueCollectionViewCell::TitleWidth;
        return {width, KVRCatalogueCollectionViewCell::titleHeight(text(), font(), width)};
    }

protected:
    void paintText(QPainter &painter, const QRectF &rect) override
    {
        if (text().isEmpty())
            return;
        QTextLayout layout(text(), font());
        const qreal height = layOutTitle(layout, rect.width());
        const qreal top = height < rect.height() ? rect.top() + (rect.height() - height) / 2 : rect.top();
        painter.save();
        painter.setClipRect(rect);
        painter.setPen(textColor());
        layout.draw(&painter, QPointF(rect.left(), top));
        painter.restore();
    }
};

} // namespace

KVRCatalogueCollectionViewCell::KVRCatalogueCollectionViewCell(QWidget *parent)
    : ui::CollectionViewCell(parent)
{
    setup();
    setupViews();
}

void KVRCatalogueCollectionViewCell::setup()
{
    setCornerRadius(CornerRadius);
    setClipsToBounds(true);
}

QFont KVRCatalogueCollectionViewCell::titleFont()
{
    QFont font = QApplication::font();
    const double size = KVRSettingsManager::sharedManager()->fontSize();
    font.setPointSizeF(size > 0 ? size : 14);
    return font;
}

qreal KVRCatalogueCollectionViewCell::titleHeight(const QString &title, const QFont &font, qreal width)
{
    if (title.isEmpty())
        return 0;
    QTextLayout layout(title, font);
    return layOutTitle(layout, width);
}

qreal KVRCatalogueCollectionViewCell::heightForTitle(const QString &title, const QFont &font)
{
    return ThumbnailSide + Spacing + CountsHeight + Spacing + titleHeight(title, font) + TitleInset;
}

void KVRCatalogueCollectionViewCell::setupViews()
{
    m_imageThumbnail = new KVRButton(ui::ButtonType::Custom);
    m_imageThumbnail->setContentMode(ui::ContentMode::ScaleAspectFit);

    m_repliesImagesLabel = new KVRThemedLabel();
    m_repliesImagesLabel->setSystemFontSize(CountsFontSize);
    m_repliesImagesLabel->setTextAlignment(ui::TextAlignment::Center);

    m_subjectLabel = new TitleLabel();
    m_subjectLabel->setFont(titleFont());
    m_subjectLabel->setNumberOfLines(0);
    m_subjectLabel->setTextAlignment(ui::TextAlignment::Center);

    // Straight on the tile, not in its content view, in this order.
    addSubview(m_imageThumbnail);
    addSubview(m_repliesImagesLabel);
    addSubview(m_subjectLabel);

    // One recogniser each on the tile and on its thumbnail (which takes its own presses), made once: the
    // screen asks which item the tile shows when the press happens, so a reused tile never acts for the
    // item it showed before.
    for (ui::View *target : {static_cast<ui::View *>(this), static_cast<ui::View *>(m_imageThumbnail)}) {
        auto *press = new KVRLongPressGestureRecognizer([this](ui::GestureRecognizer *r) {
            if (r->state() == ui::GestureRecognizerState::Began)
                Q_EMIT longPressed(this);
        }, target);
        target->addGestureRecognizer(press);
    }
}

void KVRCatalogueCollectionViewCell::layoutSubviews()
{
    ui::CollectionViewCell::layoutSubviews();
    const QRectF b = bounds();
    m_imageThumbnail->setFrame(QRectF(0, 0, b.width(), ThumbnailSide));
    const qreal countsTop = ThumbnailSide + Spacing;
    m_repliesImagesLabel->setFrame(QRectF(0, countsTop, b.width(), CountsHeight));
    const qreal titleTop = countsTop + CountsHeight + Spacing;
    m_subjectLabel->setFrame(QRectF(TitleInset, titleTop, qMax<qreal>(0, b.width() - 2 * TitleInset),
                                    qMax<qreal>(0, b.height() - TitleInset - titleTop)));
}

void KVRCatalogueCollectionViewCell::prepareForReuse()
{
    ui::CollectionViewCell::prepareForReuse();
    image::cancelImageLoad(m_imageThumbnail, ui::StateNormal);
    m_imageThumbnail->setImage(QImage(), ui::StateNormal);
    m_imageThumbnail->removeAllActions();
    m_imageThumbnail->setData(QVariant());
    m_imageThumbnail->setUserInteractionEnabled(true);
}

void KVRCatalogueCollectionViewCell::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    Q_EMIT longPressed(this);
}
