#pragma once

#include "platform/text/attributed_string.h"
#include "platform/text/text_layout.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace text {

class AttributedLabel;

// What a label tells about touches. Every callback has a do-nothing default.
class AttributedLabelDelegate {
public:
    virtual ~AttributedLabelDelegate() = default;
    // A press and release on the same link.
    virtual void attributedLabelDidSelectLinkWithURL(AttributedLabel *label, const QString &url);
    // A press held on a link for the long-press duration; `point` in the label's coordinates.
    virtual void attributedLabelDidLongPressLinkWithURLAtPoint(AttributedLabel *label, const QString &url, QPointF point);
    // A press and release that hit no link; `point` is where it ended.
    virtual void attributedLabelTouchEndedWithoutLink(AttributedLabel *label, QPointF point);
};

// How links look, over the text's own attributes. Unset values leave the text's look alone.
struct LinkAttributes {
    std::optional<QColor> foreground;
    std::optional<bool> underline;
    QColor backgroundFill; // drawn behind the link's glyphs; invalid: none
    qreal cornerRadius = 0;
    qreal fillPadding = 0; // the fill reaches this far beyond the glyphs on each side
    bool isEmpty() const { return !foreground && !underline && !backgroundFill.isValid(); }
};

// A label that draws attributed text with tappable links: links in the text's attributes, links added
// over ranges, and (when asked) web addresses found in the text. Layouts are cached per width.
class AttributedLabel : public QWidget {
    Q_OBJECT
public:
    enum class VerticalAlignment { Center, Top, Bottom };

    explicit AttributedLabel(QWidget *parent = nullptr);
    ~AttributedLabel() override;

    void setAttributedText(const AttributedString &text);
    const AttributedString &attributedText() const { return m_text; }
    void setText(const QString &plain);
    QString text() const { return m_text.string(); }

    void setDelegate(AttributedLabelDelegate *delegate) { m_delegate = delegate; }
    AttributedLabelDelegate *delegate() const { return m_delegate; }

    // Colour of text whose attributes give none.
    void setTextColor(const QColor &colour);
    QColor textColor() const;

    // Links as they normally look, while touched, and while touched when the link was detected in the
    // text rather than given by it.
    void setLinkAttributes(const LinkAttributes &a);
    void setActiveLinkAttributes(const LinkAttributes &a);
    void setActiveDetectedLinkAttributes(const LinkAttributes &a);
    const LinkAttributes &linkAttributes() const { return m_linkAttributes; }
    const LinkAttributes &activeLinkAttributes() const { return m_activeLinkAttributes; }
    const LinkAttributes &activeDetectedLinkAttributes() const { return m_activeDetectedLinkAttributes; }

    // Finds web addresses (http, https, www) in the text and makes them links.
    void setDetectsLinks(bool on);
    bool detectsLinks() const { return m_detectsLinks; }

    // A link over a range of the text, above any link the text itself has there. Cleared with the text.
    void addLinkToURL(const QString &url, Range range);

    // Whether a press near (not on) a link counts for it.
    void setExtendsLinkTouchArea(bool on) { m_extendsLinkTouchArea = on; }
    bool extendsLinkTouchArea() const { return m_extendsLinkTouchArea; }

    void setVerticalAlignment(VerticalAlignment a);
    VerticalAlignment verticalAlignment() const { return m_verticalAlignment; }
    // 0: as many lines as the text needs.
    void setNumberOfLines(int lines);
    int numberOfLines() const { return m_numberOfLines; }
    // The width the label's natural size wraps at; 0: no limit.
    void setPreferredMaxLayoutWidth(qreal width);
    qreal preferredMaxLayoutWidth() const { return m_preferredMaxLayoutWidth; }
    void setLongPressDuration(int ms) { m_longPressTimer.setInterval(ms); }
    // Pictures of inline images. By default an image whose source is a resource of the application
    // (":/...") is drawn; nothing else is ever loaded.
    void setImageProvider(std::function<QImage(const InlineImage &)> provider);

    // The link at a point in the label's coordinates (empty for none).
    QString linkAtPoint(QPointF point) const;

    // A press on a label in a list that moves more than a few points is a drag of the list: the label
    // lets go of it and hands it to this (set once by the kit that knows the lists), which answers
    // whether it took the drag. Positions are global: where the press went down, where it is now.
    using DragHandoff = std::function<bool(QWidget *label, const QPointF &pressAt, const QPointF &now)>;
    static void setDragHandoff(DragHandoff handoff);
    static constexpr qreal ClickSlop = 6;
    // Where the character at `index` is drawn, in the label's coordinates (empty when not drawn).
    QRectF rectForCharacter(int index) const;

    // The size `text` needs at `width` in `font`, the same as the label draws it. Needs no label and may
    // run on any thread, so table row heights can be computed off the main thread.
    static QSizeF sizeThatFits(const AttributedString &text, qreal width, const QFont &font, int numberOfLines = 0);
    // Takes a layout already built (by TextLayout::build, on this thread) for measuring the label's text, so
    // the label draws those lines instead of laying the text out a second time. Ignored unless it was built
    // from the text the label shows, in its font and number of lines.
    void adoptLayout(const std::shared_ptr<const TextLayout> &layout, const AttributedString &builtFrom,
                     const QFont &font, int numberOfLines = 0);
    QSizeF sizeThatFits(QSizeF size) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Link {
        Range range;
        QString url;
        bool detected;
    };
    std::shared_ptr<const TextLayout> layoutForWidth(qreal width) const;
    QPointF textOrigin(const TextLayout &layout) const;
    const Link *linkAt(QPointF point) const;
    const Link *linkAtIndex(int index) const;
    void rebuild();
    void invalidateLayouts();
    void setActiveLink(const Link *link);
    void longPressed();

    AttributedString m_text;
    AttributedString m_display; // m_text with the link attributes applied
    std::vector<Link> m_links;  // explicit links first, then the text's, then detected ones
    std::vector<Link> m_explicitLinks;
    AttributedLabelDelegate *m_delegate = nullptr;
    LinkAttributes m_linkAttributes;
    LinkAttributes m_activeLinkAttributes;
    LinkAttributes m_activeDetectedLinkAttributes;
    QColor m_textColor;
    bool m_detectsLinks = false;
    bool m_extendsLinkTouchArea = false;
    VerticalAlignment m_verticalAlignment = VerticalAlignment::Center;
    int m_numberOfLines = 0;
    qreal m_preferredMaxLayoutWidth = 0;
    mutable std::vector<std::shared_ptr<const TextLayout>> m_layouts; // most recent last

    std::optional<Link> m_activeLink;
    bool m_pressed = false;
    bool m_longPressFired = false;
    QPointF m_pressPoint;
    QPointF m_pressGlobal;
    QTimer m_longPressTimer;
    std::function<QImage(const InlineImage &)> m_imageProvider;
};

} // namespace text
