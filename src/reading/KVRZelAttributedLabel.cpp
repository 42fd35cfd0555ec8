/*
 * Sets up the comment label: link touch areas limited to the link text, no line limit, a wrap
 * width that follows the widget's width, and a comment font derived from the application font.
 */
#include "reading/KVRZelAttributedLabel.h"

#include "platform/ui/view.h"

#include <QApplication>
#include <QResizeEvent>

KVRZelAttributedLabel::KVRZelAttributedLabel(QWidget *parent)
    : text::AttributedLabel(parent)
{
    text::AttributedLabel::setExtendsLinkTouchArea(false);
    setNumberOfLines(0);
}

void KVRZelAttributedLabel::resizeEvent(QResizeEvent *event)
{
    text::AttributedLabel::resizeEvent(event);
    const qreal w = event->size().width();
    // Only a changed width resets the wrap width and asks the enclosing ui::View to lay out again.
    // A resize that changes only the height leaves both alone.
    if (w != preferredMaxLayoutWidth()) {
        setPreferredMaxLayoutWidth(w);
        if (auto *container = qobject_cast<ui::View *>(parentWidget()))
            container->setNeedsLayout();
    }
}

QFont KVRZelAttributedLabel::commentFontOfSize(qreal pointSize)
{
    QFont f = QApplication::font();
    // A size of zero or below falls back to 14 points.
    f.setPointSizeF(pointSize > 0 ? pointSize : 14);
    return f;
}

void KVRZelAttributedLabel::setCommentFontSize(qreal pointSize)
{
    const QFont f = commentFontOfSize(pointSize);
    if (font() != f)
        setFont(f);
}
