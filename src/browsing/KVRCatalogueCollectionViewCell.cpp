#include "browsing/KVRCatalogueCollectionViewCell.h"

#include "common/KVRButton.h"
#include "common/KVRGestureRecognizers.h"
#include "common/KVRThemedLabel.h"
#include "platform/image/view_loading.h"
#include "settings/KVRSettingsManager.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <cmath>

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

qreal KVRCatalogueCollectionViewCell::titleHeight(const QString &title, const QFont &font)
{
    if (title.isEmpty())
        return 0;
    // The same measurement the label makes when it draws: word-wrapped, centred, in the title's width.
    const QRectF r = QFontMetricsF(font).boundingRect(QRectF(0, 0, TitleWidth, 1e7), Qt::TextWordWrap | Qt::AlignHCenter, title);
    return std::ceil(r.height());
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

    m_subjectLabel = new KVRThemedLabel();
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
