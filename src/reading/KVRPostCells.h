#pragma once

// The table cells that show one post in the thread view: the base with the header line (name, capcode,
// number, time), the flag, the poster-ID badge and the comment; the text cell; and the image cell, which
// adds the thumbnail button and the file's type and size. Cells hold no post data: the thread view writes
// every field. Subviews are made once per cell and placed by the cell's own layout pass (the geometry of
// the constraints: header line 8 from the top, comment 8 below it and 8 from the right and bottom edges).

#include "common/KVRTableViewCell.h"
#include "reading/KVRRoundedLabel.h"
#include "reading/KVRZelAttributedLabel.h"

#include <QFont>
#include <QPointer>

namespace ui {
class ImageView;
class Label;
class GestureRecognizer;
}
class KVRButton;
class KVRTapGestureRecognizer;
class KVRSwipeGestureRecognizer;
class KVRLongPressGestureRecognizer;

class KVRBasePostCell : public KVRTableViewCell
{
    Q_OBJECT

public:
    static constexpr qreal kMargin = 8;
    static constexpr qreal kFlagLeftWithFlag = 32;
    static constexpr qreal kFlagLeftWithoutFlag = 8;
    static constexpr QSizeF kFlagSize{16, 11};

    KVRBasePostCell(ui::TableViewCellStyle style, const QString &reuseIdentifier, QWidget *parent = nullptr);

    // The font of the poster-ID badge.
    static QFont userIDFont();

    KVRZelAttributedLabel *replyLabel() const { return m_replyLabel; }
    text::AttributedLabel *timeLabel() const { return m_timeLabel; }
    // The header line's text (name, capcode, number, age, icons). Where the line is too narrow for it (a
    // long name or capcode next to a poster ID in a narrow window) it is drawn smaller, down to
    // kLeastHeaderScale of its size; past that the poster's name is cut short with an ellipsis. The post's
    // number and age always stay in view.
    void setHeader(const text::AttributedString &header);
    static constexpr qreal kLeastHeaderScale = 0.7;
    KVRRoundedLabel *userIDLabel() const { return m_userIDLabel; }
    ui::ImageView *flagImageView() const { return m_flagImageView; }

    // Where the header line starts: 32 with a flag, 8 without.
    qreal flagLeft() const { return m_flagLeft; }
    void setFlagLeft(qreal constant);

    bool hasSetupViews() const { return m_hasSetupViews; }
    bool hasSetupConstraints() const { return m_hasSetupConstraints; }

    // The header line's height, fixed when the cell sets itself up: the font size, at least 14, and never
    // less than the header's text needs, descenders included (main thread: it measures with the
    // application's font, at once unless measureHeaderLineInBackground has done it).
    qreal timeLabelHeight() const { return m_timeLabelHeight; }
    static qreal timeLabelHeightForFontSize(qreal fontSize);
    // Measures the line the header's text needs on a worker (its fonts loading there too), for a screen
    // about to show posts; main thread. Nothing when it is known for the application's font already.
    static void measureHeaderLineInBackground();
    // That measurement is under way and has not landed yet.
    static bool isMeasuringHeaderLine();

    // The recognisers the thread view gives the cell, one of each kind for the cell's whole life.
    KVRTapGestureRecognizer *tapRecognizer() const { return m_tap; }
    void setTapRecognizer(KVRTapGestureRecognizer *r) { m_tap = r; }
    KVRSwipeGestureRecognizer *swipeRecognizer() const { return m_swipe; }
    void setSwipeRecognizer(KVRSwipeGestureRecognizer *r) { m_swipe = r; }

    virtual void setupViews();
    virtual void setupConstraints();

    void layoutSubviews() override;

protected:
    // The comment's left edge in the content view.
    virtual qreal commentLeft() const { return kMargin; }
    // Lays out the header line, flag and badge; answers the top of the comment.
    qreal layoutHeader(qreal width);
    // Gives the header label the header drawn at a size that fits `width`.
    void fitHeader(qreal width);

    qreal m_fontSize = 14;
    qreal m_thumbnailSize = 80;

private:
    KVRZelAttributedLabel *m_replyLabel = nullptr;
    text::AttributedLabel *m_timeLabel = nullptr;
    KVRRoundedLabel *m_userIDLabel = nullptr;
    ui::ImageView *m_flagImageView = nullptr;
    qreal m_flagLeft = kFlagLeftWithFlag;
    qreal m_timeLabelHeight = 14;
    text::AttributedString m_header;
    qreal m_headerWidth = -1;      // the header's one-line width at its own size; < 0 until measured
    qreal m_headerFittedTo = -1;   // the width the label's text was last fitted to
    bool m_headerShrunk = false;   // the label shows the header drawn smaller
    bool m_hasSetupViews = false;
    bool m_hasSetupConstraints = false;
    QPointer<KVRTapGestureRecognizer> m_tap;
    QPointer<KVRSwipeGestureRecognizer> m_swipe;
};

// A post without an attached file.
class KVRPostTextViewCell : public KVRBasePostCell
{
    Q_OBJECT

public:
    KVRPostTextViewCell(ui::TableViewCellStyle style, const QString &reuseIdentifier, QWidget *parent = nullptr);
};

// A post with an attached file: the thumbnail button and the file's type and size left of the comment.
class KVRPostImageViewCell : public KVRBasePostCell
{
    Q_OBJECT

public:
    KVRPostImageViewCell(ui::TableViewCellStyle style, const QString &reuseIdentifier, QWidget *parent = nullptr);

    // The font of the file's type and size under the thumbnail.
    static QFont imageInfoFont();

    KVRButton *postImageView() const { return m_postImageView; }
    ui::Label *imageInfoLabel() const { return m_imageInfoLabel; }
    ui::View *thumbnailLayoutView() const { return m_thumbnailLayoutView; }

    KVRLongPressGestureRecognizer *longPressRecognizer() const { return m_longPress; }
    void setLongPressRecognizer(KVRLongPressGestureRecognizer *r) { m_longPress = r; }

    void setupViews() override;
    void setupConstraints() override;
    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;
    void prepareForReuse() override;
    void layoutSubviews() override;

protected:
    qreal commentLeft() const override { return kMargin + m_thumbnailSize + kMargin; }

private:
    void blackenThumbnail();

    KVRButton *m_postImageView = nullptr;
    ui::Label *m_imageInfoLabel = nullptr;
    ui::View *m_thumbnailLayoutView = nullptr;
    QPointer<KVRLongPressGestureRecognizer> m_longPress;
};
