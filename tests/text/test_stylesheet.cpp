/*
 * Checks the stylesheet reader in three ways. First, a whole sheet is parsed once and asked, for a
 * tag name and a raw class attribute, what declaration the cascade computes. Second, bare
 * declaration bodies are parsed with StyleDeclaration::parse, and each case checks one property
 * through its own lambda. Third, Stylesheet::fromText is shown to return one shared parsed sheet
 * for equal texts, even when called from another thread. A declaration records which properties it
 * set, read through has(), so the checks ask whether a property is set before comparing its value.
 */
#include "platform/text/stylesheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace text;
using D = StyleDeclaration;

// The cascade expected here works like this. A class rule outranks an element rule wherever either
// stands, and element.class outranks both. Between equal specificities the later rule wins, so "a"
// ends with no decoration even though the comma group above also names it.
TEST(Stylesheet, SelectorsMatchByElementClassAndBothWithCascadeOrder)
{
    const auto sheet = Stylesheet::parse(QStringLiteral(R"(
        /* comment { color: black } */
        span { color: #111111; font-weight: bold }
        .quote { color: #789922 }
        span.quote { font-style: italic }
        a, .deadlink { text-decoration: line-through }
        a { text-decoration: none }
        .a.b { color: rgb(1, 2, 3) }
        div span { color: red }
        #exif { color: red }
        a:hover { color: red }
        a:link { font-size: 20px }
        @media screen { span { color: red } }
        * { line-height: 1.5 }
    )"));
    // An invalid QColor() means the colour must be unset. The decoration value is compared only
    // when decorationSet is true.
    struct Case {
        const char *tag, *classes;
        QColor colour;
        bool bold, italic;
        std::uint8_t decoration;
        bool decorationSet;
    } cases[] = {
        // Element rule alone.
        {"span", "", QColor(0x11, 0x11, 0x11), true, false, 0, false},
        // The class beats the element whatever the order; element.class adds italic.
        {"span", "quote", QColor(0x78, 0x99, 0x22), true, true, 0, false},
        {"b", "quote", QColor(0x78, 0x99, 0x22), false, false, 0, false},
        // Comma group, then a later rule of equal specificity wins.
        {"a", "", QColor(), false, false, D::NoDecoration, true},
        {"span", "deadlink", QColor(0x11, 0x11, 0x11), true, false, D::LineThrough, true},
        // Two classes needed; order and extra blanks in the attribute do not matter.
        {"i", "  b   a ", QColor(1, 2, 3), false, false, 0, false},
        {"i", "a", QColor(), false, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + "." + c.classes);
        // The class argument is the raw attribute, blanks included, so the sheet must split it
        // into names itself.
        const D d = sheet->computedFor(QByteArrayView(c.tag), QByteArrayView(c.classes));
        EXPECT_EQ(d.has(D::Color), c.colour.isValid());
        if (c.colour.isValid()) {
            EXPECT_EQ(d.color, c.colour);
        }
        EXPECT_EQ(d.has(D::FontWeight) && d.fontWeight == D::Weight::Bold, c.bold);
        EXPECT_EQ(d.has(D::FontStyle) && d.italic, c.italic);
        EXPECT_EQ(d.has(D::TextDecoration), c.decorationSet);
        if (c.decorationSet) {
            EXPECT_EQ(d.decoration, c.decoration);
        }
        // The universal rule reaches everything.
        EXPECT_TRUE(d.has(D::LineHeight));
    }
    // Rules it cannot match exactly (descendants, ids, hover, at-rule blocks) are dropped, not widened;
    // ":link" matches every link.
    EXPECT_EQ(sheet->computedFor("a", "").fontSize, (CssLength{20, CssLength::Pt}));
    // Nine selectors survive: span, .quote, span.quote, the a/.deadlink group, a, .a.b, a:link and
    // *. The count is still eight, so a comma group counts as one rule. The commented-out rule,
    // the descendant rule, the id rule, the hover rule and the @media block add none.
    EXPECT_EQ(sheet->ruleCount(), 8);
}

TEST(Stylesheet, PropertyValues)
{
    struct Case {
        const char *css;
        std::function<void(const D &)> check;
    } cases[] = {
        {"color: #fd4d32", [](const D &d) { EXPECT_EQ(d.color, QColor(0xfd, 0x4d, 0x32)); }},
        {"color: #abc", [](const D &d) { EXPECT_EQ(d.color, QColor(0xaa, 0xbb, 0xcc)); }},
        {"color: red;", [](const D &d) { EXPECT_EQ(d.color, QColor(255, 0, 0)); }},
        {"color: rgba(10, 20, 30, 0.5)", [](const D &d) { EXPECT_EQ(d.color.alpha(), 128); }},
        {"color: 800000", [](const D &d) { EXPECT_EQ(d.color, QColor(0x80, 0, 0)); }},
        // Out-of-range channels clamp (found by fuzzing: they once converted past an int's range).
        {"color: rgb(5555555555551, -1e30, 40%)", [](const D &d) { EXPECT_EQ(d.color, QColor(255, 0, 102)); }},
        {"color: rgb(nan, 0, 0)", [](const D &d) { EXPECT_FALSE(d.has(D::Color)); }},
        {"color: rgba(1, 2, 3, inf)", [](const D &d) { EXPECT_EQ(d.color, QColor(1, 2, 3)); }},
        {"color: nonsense", [](const D &d) { EXPECT_FALSE(d.has(D::Color)); }},
        {"background: url(x.png) #F0E0D6 no-repeat", [](const D &d) { EXPECT_EQ(d.backgroundColor, QColor(0xf0, 0xe0, 0xd6)); }},
        {"font-size: 12px", [](const D &d) { EXPECT_EQ(d.fontSize.resolve(20), 12); }},
        {"font-size: 1.5em", [](const D &d) { EXPECT_EQ(d.fontSize.resolve(10), 15); }},
        {"font-size: 50%", [](const D &d) { EXPECT_EQ(d.fontSize.resolve(10), 5); }},
        {"font-size: small", [](const D &d) { EXPECT_EQ(d.fontSize.resolve(10), 13); }},
        {"font-weight: 700", [](const D &d) { EXPECT_EQ(d.fontWeight, D::Weight::Bold); }},
        {"font-weight: 400", [](const D &d) { EXPECT_EQ(d.fontWeight, D::Weight::Normal); }},
        {"font-family: \"Courier New\", monospace", [](const D &d) { EXPECT_TRUE(d.monospace); }},
        {"text-decoration: underline line-through", [](const D &d) { EXPECT_EQ(d.decoration, D::Underline | D::LineThrough); }},
        {"margin: 4px 0 8px 10px", [](const D &d) {
             // The base passed to resolve does not matter for px lengths. The 0 in second place is
             // the right margin, which is not checked.
             EXPECT_EQ(d.marginTop.resolve(1), 4);
             EXPECT_EQ(d.marginBottom.resolve(1), 8);
             EXPECT_EQ(d.marginLeft.resolve(1), 10);
         }},
        {"line-height: 1.2", [](const D &d) { EXPECT_EQ(d.lineHeight.unit, CssLength::Number); }},
        {"display: none", [](const D &d) { EXPECT_EQ(d.display, D::DisplayType::None); }},
        {"white-space: pre-wrap", [](const D &d) { EXPECT_EQ(d.whiteSpace, D::WhiteSpaceMode::PreWrap); }},
        {"color: blue !important; font-style: italic", [](const D &d) {
             // The !important flag is accepted without breaking the declaration that follows it.
             EXPECT_EQ(d.color, QColor(0, 0, 255));
             EXPECT_TRUE(d.italic);
         }},
        // The doubled attribute a spoiler block carries reads as nothing harmful.
        {"style=", [](const D &d) { EXPECT_EQ(d.mask, 0u); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.css);
        // Worked values for the cases above. In rgb, 40% becomes 0.4 × 255 = 102, a huge channel
        // clamps to 255 and a huge negative one to 0. An alpha of 0.5 gives 128, and an infinite
        // alpha leaves the colour opaque. Lengths resolve against the base passed: px ignores it
        // (12 at base 20), while em and % scale it (1.5 × 10 = 15, and 50% of 10 = 5). The margin
        // shorthand runs top, right, bottom, left.
        c.check(D::parse(QString::fromUtf8(c.css)));
    }
}

TEST(Stylesheet, EqualTextsShareOneParsedSheetAcrossThreads)
{
    const QString css = QStringLiteral(".quote { color: #789922 }");
    const auto a = Stylesheet::fromText(css);
    std::shared_ptr<const Stylesheet> b;
    // A separate QString built on another thread still finds the sheet parsed first. So the cache
    // is keyed by the text's content and shared between threads.
    std::thread([&] { b = Stylesheet::fromText(QString(css)); }).join();
    EXPECT_EQ(a.get(), b.get());
    // One trailing blank makes a different key, so texts are not normalised before lookup.
    EXPECT_NE(Stylesheet::fromText(css + QLatin1Char(' ')).get(), a.get());
}
