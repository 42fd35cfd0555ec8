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

    ui::IndexPath indexPath() const { return m_indexPath; }
    void setIndexPath(const ui::IndexPath &indexPath) { m_indexPath = indexPath; }

protected:
    // The label's wrapping width follows its width; the cell then lays out again.
    void resizeEvent(QResizeEvent *event) override;

private:
    ui::IndexPath m_indexPath;
};
