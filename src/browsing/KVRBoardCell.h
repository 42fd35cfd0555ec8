#pragma once

#include "common/KVRThemedLabel.h"
#include "platform/ui/table_view_cell.h"

#include <QColor>
#include <QFont>

class QPainter;

// A round mark filled with a vertical two-colour gradient and a centred white character sized to the
// circle; the boards list shows it, red with "!", beside boards that are not work-safe.
class KVRCircleView : public ui::View
{
    Q_OBJECT

public:
    explicit KVRCircleView(QWidget *parent = nullptr);

    QColor topCircleColour() const { return m_top; }
    void setTopCircleColour(const QColor &c) { m_top = c; update(); }
    QColor bottomCircleColour() const { return m_bottom; }
    void setBottomCircleColour(const QColor &c) { m_bottom = c; update(); }

    // The mark drawn into `painter` over the rectangle (the view's bounds when it paints itself).
    void drawRect(QPainter &painter, const QRectF &rect) const;
    static void drawSubtractedTextInRect(QPainter &painter, const QString &text, const QRectF &rect);
    // The size at which `text` fills the rectangle's height: the height scaled by the font's line height
    // per unit of size, times 0.8 for one character, else divided by the text's length.
    static qreal optimumFontSizeForFontInRectWithText(const QFont &font, const QRectF &rect, const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_top;
    QColor m_bottom;
};

// One row of the boards list: the board code and title on the left, the not-work-safe mark on the right.
class KVRBoardCell : public ui::TableViewCell
{
    Q_OBJECT

public:
    static constexpr qreal kMarkSize = 25;
    static constexpr qreal kEdge = 16;
    static constexpr qreal kGap = 8;

    explicit KVRBoardCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                          const QString &reuseIdentifier = QString(), QWidget *parent = nullptr);

    KVRThemedLabel *boardNameLabel() const { return m_boardNameLabel; }
    KVRThemedLabel *boardIdentifier() const { return m_boardIdentifier; }
    KVRCircleView *nsfwIndicator() const { return m_nsfwIndicator; }
    QString boardID() const { return m_boardID; }
    void setBoardID(const QString &id) { m_boardID = id; }

    void setupViews();
    void setupConstraints();

    void layoutSubviews() override;
    QSizeF sizeThatFits(const QSizeF &size) const override;

private:
    KVRThemedLabel *m_boardNameLabel = nullptr;
    KVRThemedLabel *m_boardIdentifier = nullptr;
    KVRCircleView *m_nsfwIndicator = nullptr;
    QString m_boardID;
    bool m_didSetupViews = false;
    bool m_didSetupConstraints = false;
};
