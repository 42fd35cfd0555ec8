#pragma once

// A small speech bubble with a message that points at a rectangle, shown above the other views of the
// view it is presented in until it is dismissed.

#include "platform/ui/view.h"

#include <QFont>

namespace ui {
class Label;
}

namespace views {

class TipBubble : public ui::View {
    Q_OBJECT
public:
    // Appearance settings every bubble takes while it was given no colour of its own.
    static constexpr const char *BubbleColorKey = "TipBubble.bubbleColor";
    static constexpr const char *TextColorKey = "TipBubble.textColor";

    enum class Direction { Up, Down };
    static constexpr qreal ArrowHeight = 8;
    static constexpr qreal Padding = 8;

    explicit TipBubble(const QString &message = QString(), QWidget *parent = nullptr);

    QString message() const;
    void setMessage(const QString &message);
    void setTextFont(const QFont &font);
    QFont textFont() const;
    // Invalid: the appearance's colours, else a dark grey bubble with white text.
    void setBubbleColor(const QColor &c) { m_bubble = c; update(); }
    void setTextColor(const QColor &c);
    QColor bubbleColor() const;
    QColor textColor() const;

    // Shows the bubble in `view`, its arrow at the middle of `rect` (in `view`'s coordinates), on the
    // side `direction` says (Down: below the rectangle), at most `maxWidth` wide.
    void presentPointingAtRect(const QRectF &rect, QWidget *view, Direction direction, qreal maxWidth, bool animated);
    void dismissAnimated(bool animated);
    bool isShown() const { return m_shown; }

    ui::Label *label() const { return m_label; }
    void layoutSubviews() override;

protected:
    void appearanceDidChange() override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ui::Label *m_label = nullptr;
    QColor m_bubble;
    QColor m_text;
    Direction m_direction = Direction::Down;
    qreal m_arrowX = 0;
    bool m_shown = false;
};

} // namespace views
