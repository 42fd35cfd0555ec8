#pragma once

#include "platform/ui/collection_view.h"

#include <QFont>
#include <QPointer>
#include <QStringList>

#include <memory>

class KVRButton;
class KVRThemedLabel;
class KVRLongPressGestureRecognizer;

// One thread of the catalogue as a rounded tile: its thumbnail in a 147-point square at the top, under it
// the reply and image counts, and under those the title on as many lines as it needs, centred.
//
// A press held on the tile (or on its thumbnail), or the context menu, asks for the thread's options
// through `longPressed`; the screen resolves which item the tile shows at that moment.
class KVRCatalogueCollectionViewCell : public ui::CollectionViewCell
{
    Q_OBJECT

public:
    static constexpr qreal ThumbnailSide = 147;
    static constexpr qreal Spacing = 8;          // between the thumbnail, the counts and the title
    static constexpr qreal CountsHeight = 12;
    static constexpr qreal CountsFontSize = 12;
    static constexpr qreal TitleInset = 8;       // the title's left, right and bottom margins
    static constexpr qreal TitleWidth = ThumbnailSide - 2 * TitleInset;
    static constexpr qreal CornerRadius = 4;

    explicit KVRCatalogueCollectionViewCell(QWidget *parent = nullptr);

    KVRButton *imageThumbnail() const { return m_imageThumbnail; }
    KVRThemedLabel *repliesImagesLabel() const { return m_repliesImagesLabel; }
    KVRThemedLabel *subjectLabel() const { return m_subjectLabel; }

    // The font the title is drawn in: the system font at the "FontSize" setting.
    static QFont titleFont();
    // The height of the title wrapped into `width` in `font`, as the title label draws it.
    static qreal titleHeight(const QString &title, const QFont &font, qreal width = TitleWidth);
    // The title as the tile shows it: one paragraph, its line breaks turned into spaces.
    static QString tileText(const QString &title);
    // The lines the title is laid out in at `width`, as the tile draws them.
    static QStringList titleLines(const QString &title, const QFont &font, qreal width = TitleWidth);
    // The lines a title label `height` high shows: those that fit whole, the last ending in "…" when
    // lines are left over.
    static QStringList shownTitleLines(const QString &title, const QFont &font, qreal height, qreal width = TitleWidth);
    // The height a tile needs to show `title` whole in `font`.
    static qreal heightForTitle(const QString &title, const QFont &font);

    // Titles laid out ahead on a background thread (a catalogue of long comments costs a long turn
    // to shape); the main thread takes them with takeTitleLayouts before it measures and draws them.
    struct TitleLayouts;
    static std::shared_ptr<const TitleLayouts> layOutTitles(const QStringList &titles, const QFont &font,
                                                            qreal width = TitleWidth);
    static void takeTitleLayouts(const TitleLayouts &layouts);

    // Rounded corners that clip the thumbnail. The screen calls it again each time it fills the tile.
    void setup();

    void prepareForReuse() override;
    void layoutSubviews() override;

Q_SIGNALS:
    void longPressed(KVRCatalogueCollectionViewCell *cell);

protected:

private:
    void setupViews();

    KVRButton *m_imageThumbnail = nullptr;
    KVRThemedLabel *m_repliesImagesLabel = nullptr;
    KVRThemedLabel *m_subjectLabel = nullptr;
};
