#pragma once

#include "platform/text/attributed_label.h"
#include "platform/ui/geometry.h"

// The comment label of the post cells and the single-post view: an attributed label with tappable links
// whose touch area is always the link's own text, that wraps at its own width, and that knows the row it
// shows.
class KVRZelAttributedLabel : public text::AttributedLabel
{
    Q_OBJECT

public:
    explicit KVRZelAttributedLabel(QWidget *parent = nullptr);

    // Touches count for a link only inside the link's own text, whatever is asked.
    void setExtendsLinkTouchArea(bool) { text::AttributedLabel::setExtendsLinkTouchArea(false); }
    bool extendsLinkTouchArea() const { return false; }

    // The font comments are measured and drawn in: the system font at the reader's size. The rendered
    // text carries it on every character; the label needs it too for what has no character of its own
    // (a blank line between two line breaks), so that rows are as tall as what is drawn.
    static QFont commentFontOfSize(qreal pointSize);
    // Takes the comment font of that size, unless it has it already.
    void setCommentFontSize(qreal pointSize);

    ui::IndexPath indexPath() const { return m_indexPath; }
    void setIndexPath(const ui::IndexPath &indexPath) { m_indexPath = indexPath; }

protected:
    // The label's wrapping width follows its width; the cell then lays out again.
    void resizeEvent(QResizeEvent *event) override;

private:
    ui::IndexPath m_indexPath;
};
