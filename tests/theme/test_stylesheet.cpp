// The comment stylesheet made from the bundle's "comment_style" template.
#include "platform/foundation/bundle.h"
#include "platform/text/html_renderer.h"
#include "platform/text/stylesheet.h"
#include "theme/KVRColours.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The template's fill words. They are matched literally and case-sensitively, so each must be
// spelled exactly as the template spells it.
const char *const kPlaceholders[] = {"POSTDATA", "TEXTCOLOR", "BACKRGOUNDCOLOR", "LINKCOLOUR", "QUOTECOLOUR",
                                     "QLC", "N_LINK_COLOUR", "RLC"};

TEST(CommentStylesheet, HexColoursAreSixUpperCaseDigitsTruncated)
{
    // Each channel becomes two upper-case hex digits in red, green, blue order: (65, 131, 196)
    // gives 41, 83, C4.
    EXPECT_EQ(KVRColours::hexString(QColor(128, 0, 0)), "800000");
    EXPECT_EQ(KVRColours::hexString(QColor(65, 131, 196)), "4183C4");
    EXPECT_EQ(KVRColours::hexString(QColor(255, 255, 255)), "FFFFFF");
    EXPECT_EQ(KVRColours::hexString(QColor(0, 0, 0)), "000000");
    // 229.5 on the 0-255 scale is written as 229 (E5), not rounded up.
    EXPECT_EQ(KVRColours::hexString(QColor::fromRgbF(0.9f, 0.9f, 0.9f)), "E5E5E5");
    // Every table colour survives the trip exactly.
    for (int v = 0; v < 256; ++v) {
        // Red runs 0..255, green 255..0 and blue 0..127, so every byte value appears in some
        // channel.
        const QColor c(v, 255 - v, v / 2);
        ASSERT_EQ(KVRColours::hexString(c), c.name().mid(1).toUpper()) << v;
    }
}

TEST(CommentStylesheet, EveryPlaceholderOfTheTemplateIsFilledFromTheAppliedScheme)
{
    const QString templ = foundation::Bundle::main().stringForResource("comment_style", "css");
    // An empty template would let the comparisons below pass trivially.
    ASSERT_FALSE(templ.isEmpty());
    // A placeholder absent from the template would leave its replacement below untested.
    for (const char *word : kPlaceholders)
        EXPECT_TRUE(templ.contains(QLatin1String(word))) << word << " is not used by the template";

    struct Case {
        int scheme;
        const char *label, *threadCell, *quote, *quoteLink;
    };
    // The expected strings are the table colours in hex. For example, Classic's label (128, 0, 0)
    // gives 800000 and its thread cell (240, 224, 214) gives F0E0D6.
    const Case cases[] = {
        {0, "800000", "F0E0D6", "789922", "3D6622"},
        {1, "000000", "D6DAF0", "789922", "3D6622"},
        {2, "FFFFFF", "282A2E", "B5BD68", "75C441"},
        {3, "262626", "DDDDDD", "789922", "3D6622"},
        {4, "000000", "FFFFFF", "789922", "3D6622"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scheme);
        KVRColours::sharedManager().loadColoursForColourScheme(c.scheme);
        // The scheme is loaded first because the text is filled from the applied scheme.
        const QString css = KVRColours::styleSheetForColourScheme(c.scheme);
        for (const char *word : kPlaceholders)
            EXPECT_FALSE(css.contains(QLatin1String(word))) << word;
        QString expected = templ;
        // POSTDATA is removed rather than given a value.
        expected.remove("POSTDATA");
        expected.replace("TEXTCOLOR", c.label);
        expected.replace("BACKRGOUNDCOLOR", c.threadCell);
        // LINKCOLOUR, QLC and N_LINK_COLOUR all take the link colour, which is the same in every
        // scheme. No word contains another, so the order of these replacements is free.
        expected.replace("LINKCOLOUR", "4183C4");
        expected.replace("QUOTECOLOUR", c.quote);
        expected.replace("QLC", "4183C4");
        expected.replace("N_LINK_COLOUR", "4183C4");
        expected.replace("RLC", c.quoteLink);
        EXPECT_EQ(css, expected);
        // The colours the template writes after "#" are all six upper-case hex digits.
        const QRegularExpression colour("#([0-9A-Za-z_]+)");
        for (auto it = colour.globalMatch(css); it.hasNext();) {
            const QString digits = it.next().captured(1);
            EXPECT_TRUE(QRegularExpression("^[0-9A-F]{6}$").match(digits).hasMatch()) << digits.toStdString();
        }
        // The holder's stylesheet object carries the same text and applies it.
        const auto sheet = KVRColours::CSS();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->text(), css);
        // The parsed sheet must give a quote span the same colour as the filled text.
        const text::StyleDeclaration quote = sheet->computedFor("span", "quote");
        ASSERT_TRUE(quote.has(text::StyleDeclaration::Color));
        EXPECT_EQ(KVRColours::hexString(quote.color), QString::fromLatin1(c.quote));
    }
}

TEST(CommentStylesheet, TemplatesAreFilledLiterallyAndCaseSensitively)
{
    // Classic fixes the expected values: label 800000, thread cell F0E0D6, quote 789922, quote
    // link 3D6622.
    KVRColours::sharedManager().loadColoursForColourScheme(0);
    struct Case {
        QString templ, expected;
    };
    const Case cases[] = {
        {"body { margin: 0 }", "body { margin: 0 }"},                 // nothing to fill: unchanged
        {"", ""},
        {"POSTDATAa{color:#LINKCOLOUR}POSTDATA", "a{color:#4183C4}"},
        {"LINKCOLOUR LINKCOLOUR textcolor", "4183C4 4183C4 textcolor"},
        {"#TEXTCOLOR/#BACKRGOUNDCOLOR/#RLC/#QLC/#N_LINK_COLOUR/#QUOTECOLOUR",
         "#800000/#F0E0D6/#3D6622/#4183C4/#4183C4/#789922"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KVRColours::fillStyleSheetTemplate(c.templ), c.expected) << c.templ.toStdString();
}

TEST(CommentStylesheet, WithoutAnAppliedSchemeTheSettingDecides)
{
    // Nothing applied in this process yet: the getters, and so the stylesheet, use the current scheme (0).
    ASSERT_FALSE(KVRColours::sharedManager().colours()->CSS);
    // With no stylesheet in the holder, it is built from the current setting's scheme; under
    // scheme 0 the label colour 800000 appears in it.
    const auto sheet = KVRColours::CSS();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->text().contains("800000"));
    EXPECT_EQ(sheet->text(), KVRColours::styleSheetForColourScheme(3)); // the argument selects nothing
}

TEST(CommentStylesheet, CommentsRenderInTheSchemesColours)
{
    const QString comment = QStringLiteral(
        "<a href=\"#p123\" class=\"quotelink\">&gt;&gt;123</a><br><span class=\"quote\">&gt;green</span><br>"
        "plain words<br><span class=\"deadlink\">&gt;&gt;99</span> <a href=\"https://example.org/\">site</a>");
    // Comments are rendered inside the bundle's comment page, as the thread pipeline does.
    QString page = foundation::Bundle::main().stringForResource("html_comment_template", "html");
    ASSERT_TRUE(page.contains("<!--CONTENT-->"));
    page.replace("<!--CONTENT-->", comment);
    for (int scheme : {0, 2, 3}) {
        SCOPED_TRACE(scheme);
        KVRColours::sharedManager().loadColoursForColourScheme(scheme);
        text::HtmlOptions options;
        options.baseURL = QStringLiteral("applewebdata://0");
        options.defaultStyleSheet = KVRColours::CSS();
        const text::AttributedString rendered = text::attributedStringFromHTML(page, options);
        const QString plain = rendered.string();
        // Finds the needle in the plain text and returns the foreground at its second character,
        // for example the second '>' of ">>123". A missing needle is reported, and index 0 is then
        // read.
        auto colourOf = [&](const QString &needle) {
            const int at = plain.indexOf(needle);
            EXPECT_GE(at, 0) << needle.toStdString();
            return rendered.attributesAtIndex(at + 1).foreground();
        };
        // Quote links and plain links both take the link colour.
        EXPECT_EQ(colourOf(">>123"), KVRColours::linkTextColor());
        EXPECT_EQ(colourOf(">green"), KVRColours::quoteTextColorWithColourScheme(scheme));
        EXPECT_EQ(colourOf("plain"), KVRColours::labelTextColorWithColourScheme(scheme));
        EXPECT_EQ(colourOf("site"), KVRColours::linkTextColor());
        const int dead = plain.indexOf(QStringLiteral(">>99"));
        ASSERT_GE(dead, 0);
        // The dead link is checked only for strikethrough, not for colour.
        EXPECT_TRUE(rendered.attributesAtIndex(dead + 1).strikethrough());
    }
}

} // namespace
