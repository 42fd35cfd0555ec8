#pragma once

#include "platform/ui/view.h"

#include <QFont>
#include <QStringList>

#include <memory>

class QPainter;
class QTextLayout;

namespace ui {

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// A text label. It draws plain text; a label for rich or attributed text subclasses it and overrides
// `paintText` and `sizeThatFits`.
class Label : public View {
    Q_OBJECT
public:
    explicit Label(QWidget *parent = nullptr);
    explicit Label(const QString &text, QWidget *parent = nullptr);
    ~Label() override;

    QString text() const { return m_text; }
    virtual void setText(const QString &text);

    QFont font() const { return QWidget::font(); }
    void setFont(const QFont &font);
    // Sets the font to the desktop's UI font at the given point size (the toolkit's "system font").
    void setSystemFontSize(qreal pointSize, bool bold = false);

    // Invalid: the appearance's label colour.
    QColor textColor() const;
    void setTextColor(const QColor &c);
    // The appearance key read for the colour while none was set (cells use their own keys).
    void setTextColorAppearanceKey(const char *key) { m_colorKey = key; update(); }

    QColor highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(const QColor &c) { m_highlightedTextColor = c; update(); }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h) { m_highlighted = h; update(); }

    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment a);

    // 0: as many lines as the text needs.
    int numberOfLines() const { return m_lines; }
    void setNumberOfLines(int lines);

    LineBreakMode lineBreakMode() const { return m_lineBreak; }
    void setLineBreakMode(LineBreakMode m);

    // The width a multi-line label wraps at when sized; 0 uses its own width.
    qreal preferredMaxLayoutWidth() const { return m_preferredWidth; }
    void setPreferredMaxLayoutWidth(qreal w) { m_preferredWidth = w; }

    bool adjustsFontSizeToFitWidth() const { return m_adjusts; }
    void setAdjustsFontSizeToFitWidth(bool a) { m_adjusts = a; update(); }

    QSizeF sizeThatFits(const QSizeF &size) const override;

    // Keeps the drawn text as a picture and blits it at later paints while nothing it shows changed: for
    // the labels of a scrolling grid, which repaints every tile at each step with the same texts.
    void setKeepsTextPicture(bool keep);

protected:
    void paintEvent(QPaintEvent *event) override;
    virtual void paintText(QPainter &painter, const QRectF &rect);
    QColor effectiveTextColor() const;
    int qtAlignment() const;

private:
    QString elidedText(const QFontMetricsF &fm, qreal width) const;
    void paintTextPicture(QPainter &painter);
    QSizeF measure(const QSizeF &size) const;

    struct SizeAnswer;
    mutable std::unique_ptr<SizeAnswer> m_lastSize;

    struct TextPicture;
    std::unique_ptr<TextPicture> m_picture;

    QString m_text;
    QColor m_textColor;
    const char *m_colorKey = nullptr;
    QColor m_highlightedTextColor;
    bool m_highlighted = false;
    TextAlignment m_alignment = TextAlignment::Natural;
    int m_lines = 1;
    LineBreakMode m_lineBreak = LineBreakMode::TruncateTail;
    qreal m_preferredWidth = 0;
    bool m_adjusts = false;
};

// Draws a laid-out text at `topLeft`, only the lines that fit whole into `height` (the first one always);
// when lines are left over, the last one drawn ends in "…" with what follows it elided. Fixed-height
// tiles and rows show whole lines this way instead of a line cut through its middle.
void drawLinesThatFit(QPainter &painter, const QTextLayout &layout, const QPointF &topLeft, qreal height);
// The texts of the lines drawLinesThatFit draws, the last one as elided.
QStringList linesThatFit(const QTextLayout &layout, qreal height);

} // namespace ui
