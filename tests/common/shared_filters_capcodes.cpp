// Capcode parsing and filter matching: what decides a poster's label and which threads a board hides.
#include "common/KVRSharedMethods.h"

#include <gtest/gtest.h>

namespace {

TEST(SharedCapcodes, CapcodeTextsParseExactlyAndCaseSensitively)
{
    // Null and empty strings both give 0, as does "none"; only the four exact lower-case names map
    // to 1 to 4. Capitals, a leading blank or another role name give 0.
    struct Case {
        QString text;
        int value;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral(""), 0},
        {QStringLiteral("none"), 0},
        {QStringLiteral("mod"), 1},
        {QStringLiteral("admin"), 2},
        {QStringLiteral("developer"), 3},
        {QStringLiteral("admin_highlight"), 4},
        {QStringLiteral("Mod"), 0},
        {QStringLiteral("ADMIN"), 0},
        {QStringLiteral("manager"), 0},
        {QStringLiteral("founder"), 0},
        {QStringLiteral("verified"), 0},
        {QStringLiteral(" mod"), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KVRSharedMethods::capCodeValueFromString(c.text), c.value) << c.text.toStdString();
}

TEST(SharedFilters, TermsMatchAsCaseInsensitiveSubstrings)
{
    // The "Ä" lets the "äpfel" row check that case folding covers letters beyond ASCII.
    const QString teaser = QStringLiteral("Rust rewrite thread: is it worth it? Äpfel");
    struct Case {
        QStringList terms;
        // When attempt is false the result is false, whatever the terms.
        bool attempt;
        bool matches;
    } cases[] = {
        {{QStringLiteral("REWRITE")}, true, true},
        {{QStringLiteral("REWRITE")}, false, false},       // without an attempt nothing is looked at
        {{QStringLiteral("golang"), QStringLiteral("worth it")}, true, true},
        {{QStringLiteral("golang"), QStringLiteral("python")}, true, false},
        {{QStringLiteral("äpfel")}, true, true},
        {{QStringLiteral("rust  rewrite")}, true, false},  // literal, blanks included
        {{}, true, false},
        // Blank terms would otherwise be found in every teaser and hide the whole board.
        {{QString()}, true, false},
        {{QStringLiteral("")}, true, false},
        {{QStringLiteral("   "), QStringLiteral("\t")}, true, false},
        {{QStringLiteral(""), QStringLiteral("thread")}, true, true},
    };
    // The terms joined by "|" and the attempt flag are printed on failure to identify the row.
    for (const Case &c : cases)
        EXPECT_EQ(KVRSharedMethods::commentMatchesFiltersAttempt(teaser, c.terms, c.attempt), c.matches)
            << c.terms.join(QLatin1Char('|')).toStdString() << " attempt " << c.attempt;

    // An empty teaser matches nothing, whether the term is a letter or a blank.
    EXPECT_FALSE(KVRSharedMethods::commentMatchesFiltersAttempt(QString(), {QStringLiteral("a")}, true));
    EXPECT_FALSE(KVRSharedMethods::commentMatchesFiltersAttempt(QString(), {QStringLiteral(" ")}, true));
}

} // namespace
