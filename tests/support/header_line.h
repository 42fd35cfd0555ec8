#pragma once

// What a reader sees of a post's or thread's header line: its number ("No. 123") and its age ("(1 y)")
// each drawn whole on one line of the label, wherever the line wraps.
#include "platform/text/attributed_label.h"

#include <QRectF>
#include <gtest/gtest.h>

namespace lumaret::test {

// Checks that every character of the range is drawn inside the label, all on the same line; answers the
// number of characters checked.
inline int expectDrawnOnOneLine(const text::AttributedLabel *label, qsizetype from, qsizetype to, const char *what)
{
    const QString shown = label->attributedText().string();
    const QRectF inside = QRectF(label->rect()).adjusted(-0.5, -0.5, 0.5, 0.5);
    const QRectF first = label->rectForCharacter(int(from));
    int checked = 0;
    for (qsizetype i = from; i < to; ++i, ++checked) {
        const QRectF glyph = label->rectForCharacter(int(i));
        EXPECT_FALSE(glyph.isEmpty()) << what << ": not drawn at " << i << " of " << shown.toStdString();
        EXPECT_TRUE(inside.contains(glyph)) << what << ": drawn outside the label in " << shown.toStdString();
        EXPECT_NEAR(glyph.top(), first.top(), 0.5) << what << " breaks over two lines in " << shown.toStdString();
    }
    return checked;
}

// The header's age, its last bracketed part, and its number (from "No." to before the age), each drawn
// whole on one line.
inline void expectNumberAndAgeWhole(const text::AttributedLabel *label)
{
    const QString shown = label->attributedText().string();
    const qsizetype age = shown.lastIndexOf(QLatin1Char('('));
    ASSERT_GT(age, 0) << shown.toStdString();
    ASSERT_TRUE(shown.endsWith(QLatin1Char(')'))) << shown.toStdString();
    const qsizetype number = shown.lastIndexOf(QStringLiteral("No."), age);
    ASSERT_GE(number, 0) << shown.toStdString();
    EXPECT_GE(expectDrawnOnOneLine(label, age, shown.size(), "the age"), 3);
    qsizetype numberEnd = age;
    while (numberEnd > number && shown.at(numberEnd - 1).isSpace())
        --numberEnd;
    EXPECT_GE(expectDrawnOnOneLine(label, number, numberEnd, "the number"), 5);
}

} // namespace lumaret::test
