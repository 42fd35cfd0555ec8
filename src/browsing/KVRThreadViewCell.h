#pragma once

#include "common/KVRButton.h"
#include "common/KVRThemedLabel.h"
#include "platform/text/attributed_label.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_cell.h"

// A label that places its text at the top, in the middle or at the bottom of its area.
class KVRTitleLabel : public ui::Label
{
    Q_OBJECT

public:
    enum : qint64 { Top = 0, Middle = 1, Bottom = 2 };

    explicit KVRTitleLabel(QWidget *parent = nullptr);

    qint64 verticalAlignment() const { return m_verticalAlignment; }
    void setVerticalAlignment(qint64 alignment);

    // Where the text is drawn inside `bounds`: its measured size, placed by the alignment; any other
    // alignment value draws in the whole of `bounds`.
    QRectF textRectForBoundsLimitedToNumberOfLines(const QRectF &bounds, int lines) const;

    void layoutSubviews() override;

protected:
    void paintText(QPainter &painter, const QRectF &rect) override;

private:
    qint64 m_verticalAlignment = Top;
};

// The table row that summarises one thread: a square thumbnail, a header line (name, capcode, number
// and age, with icons and a flag), the title and the reply and image counts. The board index and the
// watcher list fill it themselves.
class KVRThreadViewCell : public ui::TableViewCell
{
    Q_OBJECT

public:
    static constexpr qreal kThumbnailSize = 70;
    static constexpr qreal kFlagLeftWithFlag = 32;
    static constexpr qreal kFlagLeftWithoutFlag = 8;

    explicit KVRThreadViewCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                               const QString &reuseIdentifier = QString(), QWidget *parent = nullptr);

    KVRTitleLabel *title() const { return m_title; }
    KVRThemedLabel *repliesImagesCount() const { return m_repliesImagesCount; }
    KVRButton *thumbnailImageView() const { return m_thumbnailImageView; }
    ui::ImageView *flagImageView() const { return m_flagImageView; }
    text::AttributedLabel *nameLabel() const { return m_nameLabel; }
    qreal flagLeft() const { return m_flagLeft; }
    void setFlagLeft(qreal constant);
    QString board() const { return m_board; }
    void setBoard(const QString &board) { m_board = board; }

    // The header line's font; the height the header needs at `width` (never less than the row's 14-point
    // line: its text's own lines, descenders included, its icons, and every line it wraps to); and what
    // the row needs beyond one line of the header's text (icons taller than it, wrapping).
    static QFont nameFont();
    static qreal headerHeight(const text::AttributedString &header, qreal width);
    static qreal extraHeaderHeight(const text::AttributedString &header, qreal width);
    // Width of the header line in a row whose title is `titleWidth` wide, with or without a flag.
    static qreal headerWidthForTitleWidth(qreal titleWidth, bool flag)
    {
        return titleWidth - (flag ? kFlagLeftWithFlag : kFlagLeftWithoutFlag);
    }

    // Takes the settings' text size for the title (cells are filled again after it changes).
    void applyFontSize();

    void setupViews();
    void setupConstraints();

    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;
    void prepareForReuse() override;
    void layoutSubviews() override;

protected:
    // A right-click is the desktop's long press: the row's long-press recogniser begins where it was made.

private:
    KVRTitleLabel *m_title = nullptr;
    KVRThemedLabel *m_repliesImagesCount = nullptr;
    KVRButton *m_thumbnailImageView = nullptr;
    ui::ImageView *m_flagImageView = nullptr;
    text::AttributedLabel *m_nameLabel = nullptr;
    qreal m_flagLeft = 0;
    qreal m_fontSize = 0;
    QString m_board;
    bool m_didSetupViews = false;
    bool m_didSetupConstraints = false;
};
