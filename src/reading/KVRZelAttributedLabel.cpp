#include "reading/KVRZelAttributedLabel.h"

#include "platform/ui/view.h"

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
    if (w != preferredMaxLayoutWidth()) {
        setPreferredMaxLayoutWidth(w);
        if (auto *container = qobject_cast<ui::View *>(parentWidget()))
            container->setNeedsLayout();
    }
}
