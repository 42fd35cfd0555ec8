#pragma once

#include "platform/ui/label.h"

// The poster-ID badge: a label with rounded corners (radius 6) whose text stands 3 points in from each
// side, so its natural size is its text's plus 6 in width.
class KVRRoundedLabel : public ui::Label
{
    Q_OBJECT

public:
    static constexpr qreal kCornerRadius = 6;
    static constexpr qreal kHorizontalPadding = 3;

    explicit KVRRoundedLabel(QWidget *parent = nullptr);

    // Text, background colour and text colour, in that order; then the badge takes its natural size.
    void setTextUserIDTextBackgroundColourTextColour(const QString &text, const QColor &background,
                                                     const QColor &textColour);

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
