// Titles and teaser texts rendered from real comment shapes, capcode labels and icons, and post header lines.
#include "common/KVRSharedMethods.h"
#include "platform/foundation/bundle.h"
#include "platform/text/attributed_label.h"
#include "platform/ui/image.h"
#include "theme/KVRColours.h"

#include <QTextLayout>
#include <cmath>
#include <gtest/gtest.h>

#include "support/header_line.h"

namespace {

// Every literal in these tests passes through here so that its UTF-8 bytes, including the Japanese
// and emoji cases, are read as UTF-8.
QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Subject and comment are QVariants so the tests can pass strings, a default QVariant and a
// variant holding nullptr. Limit defaults to false, so nothing is cut unless a test asks for it.
QString teaser(const QVariant &subject, const QVariant &comment, bool limit = false)
{
    return KVRSharedMethods::stringFromHTMLSubjectCommentLimitText(subject, comment, limit);
}

// What the thread view shows in its bar: the rendered title on one line.
QString oneLine(const QString &text)
{
    // simplified() trims the ends and collapses any whitespace left after the line removal into
    // single spaces. That is how the two <br> between "bad post" and the ban notice end up as one
    // space in the expected text.
    return KVRSharedMethods::stringByRemovingLinesFromString(text).simplified();
}

// Each real comment shape is rendered with no subject and flattened to one line. Quote links, dead
// links, <wbr> breaks, entities, code blocks, ban notices, unclosed tags and images all come down
// to their visible text only.
TEST(SharedTitles, PlainTitlesOfRealCommentShapes)
{
    struct Case {
        const char *comment;
        const char *expected;
    } cases[] = {
        {R"(<a href="#p123" class="quotelink">&gt;&gt;123</a><br>I agree)", ">>123 I agree"},
        {R"(<span class="quote">&gt;be me</span><br><span class="quote">&gt;no gf</span>)", ">be me >no gf"},
        {R"(<a href="/g/thread/456#p789" class="quotelink">&gt;&gt;789</a> and <a href="/gd/" class="quotelink">&gt;&gt;&gt;/gd/</a>)",
         ">>789 and >>>/gd/"},
        {R"(<span class="deadlink">&gt;&gt;41</span> gone)", ">>41 gone"},
        {R"(https://example.org/a-very-long<wbr>-address<wbr>.html)", "https://example.org/a-very-long-address.html"},
        {R"(It&#039;s &quot;fine&quot;&#44; &amp; &lt;ok&gt;)", "It's \"fine\", & <ok>"},
        {R"(<s>hidden</s> text)", "hidden text"},
        {R"(<pre class="prettyprint">int main() {}</pre>)", "int main() {}"},
        {R"(bad post<br><br><b style="color: red;">(USER WAS BANNED FOR THIS POST)</b>)", "bad post (USER WAS BANNED FOR THIS POST)"},
        {"日本語のスレッド &gt; テスト", "日本語のスレッド > テスト"},
        {R"(<b>unclosed <i>markup<br>still text)", "unclosed markup still text"},
        {R"(<font color="red">staff</font> <img src="http://example.org/x.png" alt="">note)", "staff note"},
    };
    // The raw comment is streamed into the failure message so that a failing row names its own
    // input.
    for (const Case &c : cases)
        EXPECT_EQ(oneLine(teaser(QVariant(), str(c.comment))), str(c.expected)) << c.comment;
}

TEST(SharedTitles, SubjectAloneTitlesAThreadAndNullEmptiesIt)
{
    // A variant holding nullptr is a different value from a default QVariant, so the tests check
    // both kinds of absence.
    const QVariant null = QVariant::fromValue(nullptr);
    // When a subject is present it alone becomes the title, with its entities decoded, and the
    // comment is ignored.
    EXPECT_EQ(teaser(str("Rust &amp; C++ general"), str("comment text")), str("Rust & C++ general"));
    // An empty subject, as older threads send where they have none, is no subject.
    EXPECT_EQ(teaser(str(""), str("comment text")), str("comment text"));
    // A null comment empties the result even when a usable subject is given.
    EXPECT_EQ(teaser(str("Subject"), null), str(""));
    EXPECT_EQ(teaser(null, str("comment")), str(""));
    // With nothing at all, the result is an empty string. The next check makes sure it is not a
    // null QString, so callers can use it without a null test.
    EXPECT_EQ(teaser(QVariant(), QVariant()), str(""));
    EXPECT_FALSE(teaser(QVariant(), QVariant()).isNull());
}

TEST(SharedTitles, LimitCutsAt200UnitsWithoutSplittingASurrogatePair)
{
    // Exactly 200 UTF-16 units is within the limit, so the text comes back unchanged with no
    // ellipsis.
    const QString a200(200, QLatin1Char('a'));
    const QString ellipsis(QChar(0x2026));
    EXPECT_EQ(teaser(QVariant(), a200, true), a200);
    // At 201 units the text is cut to its first 200 units and U+2026 is appended.
    EXPECT_EQ(teaser(QVariant(), a200 + QStringLiteral("b"), true), a200 + ellipsis);
    // Without the limit flag, the same 201-unit text is returned in full.
    EXPECT_EQ(teaser(QVariant(), a200 + QStringLiteral("b"), false), a200 + QStringLiteral("b"));

    // An emoji is two UTF-16 units; at units 199-200 it would be cut in half, so it goes whole.
    const QString emoji = str("😀");
    const QString a199(199, QLatin1Char('a'));
    // Here 199 'a's, a 2-unit emoji and a 4-unit tail make 205 units. Cutting at 200 would keep
    // only the first half of the emoji, so the whole emoji is dropped and 199 units remain before
    // the ellipsis.
    const QString cut = teaser(QVariant(), a199 + emoji + QStringLiteral("tail"), true);
    EXPECT_EQ(cut, a199 + ellipsis);
    EXPECT_FALSE(cut.toUtf8().contains("\xef\xbf\xbd"));
    // Ending exactly at unit 200 it stays.
    const QString a198(198, QLatin1Char('a'));
    EXPECT_EQ(teaser(QVariant(), a198 + emoji + QStringLiteral("tail"), true), a198 + emoji + ellipsis);
}

TEST(SharedTitles, RenderingKeepsLinksRecognisableAndGivesNothingForNoText)
{
    // A null QString renders to an empty optional rather than an empty attributed string.
    EXPECT_FALSE(KVRSharedMethods::attributedStringFromHTML(QString()).has_value());
    const auto rendered = KVRSharedMethods::attributedStringFromHTML(
        str(R"(<a href="#p123" class="quotelink">&gt;&gt;123</a> see <a href="/g/thread/456#p789" class="quotelink">&gt;&gt;789</a>)"));
    ASSERT_TRUE(rendered.has_value());
    EXPECT_EQ(rendered->linkAtIndex(2), str("applewebdata://0#p123"));
    // The second link's offset is looked up in the rendered text, because the rendered spacing
    // decides where ">>789" lands.
    const int other = int(rendered->string().indexOf(QStringLiteral(">>789")));
    ASSERT_GE(other, 0);
    // Only the prefix of the link is checked, which confirms that a path href is joined to the
    // same base.
    EXPECT_TRUE(rendered->linkAtIndex(other + 1).startsWith(QStringLiteral("applewebdata://0/g/thread/456")));
}

// Capcodes 2 and 4 both map to the Admin label and colour. Capcode 0 has no label and gets the
// plain name colour.
TEST(SharedCapcodes, LabelsAndNameColoursFollowTheCapcodeTable)
{
    struct Case {
        int value;
        const char *label;
        QColor colour;
    } cases[] = {
        {0, "", KVRColours::nameColour()},
        {1, " ## Mod ", KVRColours::moderatorCapcodeColour()},
        {2, " ## Admin ", KVRColours::adminCapcodeColour()},
        {3, " ## Dev ", KVRColours::developerCapcodeColour()},
        {4, " ## Admin ", KVRColours::adminCapcodeColour()},
    };
    for (const Case &c : cases) {
        QColor colour; // absent: still filled in
        EXPECT_EQ(KVRSharedMethods::capCodeSubstringFromCapCodeNameColour(c.value, &colour), str(c.label)) << c.value;
        // The expected colour is checked for validity so that two invalid colours cannot compare
        // equal and pass the row.
        EXPECT_TRUE(c.colour.isValid());
        EXPECT_EQ(colour, c.colour) << c.value;
    }
    // Capcode 9 lies outside the table: the label is empty and the colour passed in is left as it
    // was.
    QColor kept(1, 2, 3);
    EXPECT_EQ(KVRSharedMethods::capCodeSubstringFromCapCodeNameColour(9, &kept), str(""));
    EXPECT_EQ(kept, QColor(1, 2, 3));
}

TEST(SharedCapcodes, IconsComeFromTheBundleAndGoInFrontOfTitles)
{
    // Capcodes 0 and 5 have no icon, so a null image comes back.
    EXPECT_TRUE(KVRSharedMethods::capcodeUIImageFromCapcode(0).isNull());
    EXPECT_TRUE(KVRSharedMethods::capcodeUIImageFromCapcode(5).isNull());
    EXPECT_EQ(KVRSharedMethods::capcodeUIImageFromCapcode(1), ui::imageNamed(QStringLiteral("Moderator.png")));
    EXPECT_EQ(KVRSharedMethods::capcodeUIImageFromCapcode(4), ui::imageNamed(QStringLiteral("Admin.png")));
    EXPECT_FALSE(KVRSharedMethods::capcodeUIImageFromCapcode(3).isNull());
    // Without an icon, the attributed-string form gives an empty optional.
    EXPECT_FALSE(KVRSharedMethods::capcodeImageFromCapcode(0).has_value());

    const auto dev = KVRSharedMethods::capcodeImageFromCapcode(3);
    ASSERT_TRUE(dev.has_value());
    // The icon string is a space followed by one U+FFFC, and the image attribute sits on the
    // U+FFFC at index 1.
    EXPECT_EQ(dev->string(), str(" \uFFFC"));
    EXPECT_TRUE(dev->attributesAtIndex(1).image().source.endsWith(QStringLiteral("Developer.png")));
    // Whoever draws the text loads the picture from the source.
    EXPECT_FALSE(QImage(dev->attributesAtIndex(1).image().source).isNull());

    // With no capcode and neither locked nor sticky, there is nothing to attach.
    EXPECT_FALSE(KVRSharedMethods::imageAttachmentsFromCapcodeLockedSticky(0, false, false).has_value());
    text::AttributedString title(QStringLiteral("Sticky thread"));
    KVRSharedMethods::appendImageAttchmentsFromCapcodeLockedStickyToAttributedString(1, true, true, title);
    // Each of the three icons is followed by a space and placed in front of the existing title
    // text.
    EXPECT_EQ(title.string(), str("\uFFFC \uFFFC \uFFFC Sticky thread"));
    // The expected order of the icons is lock, then pin, then the capcode icon.
    const char *icons[] = {"Lock.png", "Pin.png", "Moderator.png"};
    for (int i = 0; i < 3; ++i) {
        // The icons sit at the even indices 0, 2 and 4, because each one is a single U+FFFC
        // followed by a space.
        const text::Attributes a = title.attributesAtIndex(2 * i);
        ASSERT_TRUE(a.has(text::Attribute::Image)) << i;
        EXPECT_TRUE(a.image().source.endsWith(QLatin1String(icons[i]))) << a.image().source.toStdString();
        // A positive width means the icon takes up room when the text is laid out.
        EXPECT_GT(a.image().size.width(), 0);
    }
    // The title's own text, starting at its 'S', carries no image attribute.
    EXPECT_FALSE(title.attributesAtIndex(int(title.string().indexOf(QLatin1Char('S')))).has(text::Attribute::Image));

    text::AttributedString name(QStringLiteral("Anonymous"));
    // Capcode 0 appends nothing, so the name stays as it was.
    KVRSharedMethods::appendCapcodeImageFromCapcodeToAttributedString(0, name);
    EXPECT_EQ(name.string(), str("Anonymous"));
    KVRSharedMethods::appendCapcodeImageFromCapcodeToAttributedString(2, name);
    // Unlike the title icons, the capcode icon goes in front of the name with a space before it
    // rather than after it.
    EXPECT_EQ(name.string(), str(" \uFFFCAnonymous"));
}

// A header wrapped at any width that holds its number and its age each on a line keeps each of them whole,
// and its capcode label: the line breaks before them, never inside "## Admin", "No. 57400001" or "(12 y)".
TEST(SharedHeaders, AWrappedHeaderNeverBreaksInsideTheNumberOrTheAge)
{
    // Capcode 2 puts the "## Admin" label into the header. The long name makes the single-line
    // header wide enough that there is a range of widths to test.
    const text::AttributedString header = KVRSharedMethods::attributedTextFromNameRelativeTimePostNumberNameColourTextColourCapCode(
        QStringLiteral("A rather long poster name"), QStringLiteral("12 y"), QStringLiteral("57400001"), Qt::black,
        Qt::black, 2);
    text::AttributedLabel label;
    label.setAttributedText(header);
    const QFont font = label.font();
    const QString &line = header.string();
    // This measures a substring of the header laid out at unbounded width, giving the width that
    // span needs on a single line.
    const auto oneLine = [&](qsizetype from, qsizetype to) {
        return text::AttributedLabel::sizeThatFits(header.substring({int(from), int(to - from)}), QWIDGETSIZE_MAX, font, 1).width();
    };
    // The age is the last parenthesised part of the header, so its start is found with
    // lastIndexOf.
    const qsizetype number = line.indexOf(QStringLiteral("No.")), age = line.lastIndexOf(QLatin1Char('('));
    ASSERT_GT(number, 0);
    // The 8 is the length of "57400001". The start width is the larger of the number span and the
    // age span, rounded up, plus one pixel so that each span fits on a line.
    const int least = int(std::ceil(std::max(oneLine(number, line.indexOf(QStringLiteral("57400001")) + 8),
                                             oneLine(age, line.size())))) + 1;
    const int whole = int(std::ceil(text::AttributedLabel::sizeThatFits(header, QWIDGETSIZE_MAX, font, 1).width()));
    // The single-line width must be larger than the start width, or the loop would test no wrapped
    // width at all.
    ASSERT_LT(least, whole);
    for (int width = least; width <= whole; ++width) {
        SCOPED_TRACE(width);
        // The label's height is taken from the height needed at this width, so every wrapped line
        // is shown for the checks.
        label.resize(width, int(std::ceil(text::AttributedLabel::sizeThatFits(header, width, font).height())));
        lumaret::test::expectNumberAndAgeWhole(&label);
        // "##", a no-break space and "Admin" make 2 + 1 + 5 = 8 units, which is the span that must
        // not be split.
        const qsizetype capcode = header.string().indexOf(QStringLiteral("##"));
        lumaret::test::expectDrawnOnOneLine(&label, capcode, capcode + 8, "the capcode label");
        // The loop stops at the first failing width so that one fault does not repeat at every
        // wider width.
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST(SharedHeaders, HeaderLineSetsNameAndLabelApartFromNumberAndTime)
{
    const QColor nameColour(10, 20, 30), textColour(40, 50, 60);
    // The number and the time keep their spaces from breaking: a wrapped line never splits them.
    const QString number = foundation::tr(QStringLiteral("NO. %@"))
                               .replace(QStringLiteral("%@"), QStringLiteral("123"))
                               .replace(QLatin1Char(' '), QChar(0x00A0));

    // With an empty name and capcode 0, the header holds only the number and the time.
    const text::AttributedString plain = KVRSharedMethods::attributedTextFromNameRelativeTimePostNumberNameColourTextColourCapCode(
        QString(), QStringLiteral("5 m"), QStringLiteral("123"), nameColour, textColour, 0);
    // The time's space becomes U+00A0 as well, so "5 m" cannot wrap apart.
    EXPECT_EQ(plain.string(), number + QStringLiteral(" (5\u00A0m)"));
    // The number and time use the text colour, not bold, at point size 10.
    EXPECT_EQ(plain.attributesAtIndex(0).foreground(), textColour);
    EXPECT_FALSE(plain.attributesAtIndex(0).font().bold);
    EXPECT_EQ(plain.attributesAtIndex(0).font().pointSize, 10);

    // The entity in the name is decoded. The name is then wrapped in U+2068 and U+2069 and
    // followed by two spaces and a label whose inner space is U+00A0.
    const text::AttributedString mod = KVRSharedMethods::attributedTextFromNameRelativeTimePostNumberNameColourTextColourCapCode(
        QStringLiteral("Mods &amp; Janitors"), QStringLiteral("2 d"), QStringLiteral("123"), nameColour, textColour, 1);
    const QString namePart = QStringLiteral("\u2068Mods & Janitors\u2069  ##\u00A0Mod ");
    EXPECT_EQ(mod.string(), namePart + number + QStringLiteral(" (2\u00A0d)"));
    text::Range bold;
    const text::Attributes head = mod.attributesAtIndex(0, &bold);
    // The bold run covers the whole name part, isolates and capcode label included, and ends where
    // the number begins.
    EXPECT_EQ(bold, (text::Range{0, int(namePart.size())}));
    // With capcode 1 the name part takes the moderator colour, not the nameColour passed in.
    EXPECT_EQ(head.foreground(), KVRColours::moderatorCapcodeColour());
    EXPECT_TRUE(head.font().bold);
    const text::Attributes tail = mod.attributesAtIndex(mod.length() - 1);
    EXPECT_EQ(tail.foreground(), textColour);
    EXPECT_FALSE(tail.font().bold);

    // A direction control in the name stays in it: laid out, the number still reads left to right after
    // the name, and a closing isolate in the name cannot end the isolation early.
    for (const QString &name : {QStringLiteral("Anon\u202Eymous"), QStringLiteral("Anon\u2069\u202Eymous"),
                                QStringLiteral("\u2067Anon\u202Eymous")}) {
        SCOPED_TRACE(name.toStdString());
        const QString line = KVRSharedMethods::attributedTextFromNameRelativeTimePostNumberNameColourTextColourCapCode(
                                 name, QStringLiteral("5 m"), QStringLiteral("123"), nameColour, textColour, 0)
                                 .string();
        // The header is laid out as a single line in the default font so that visual x positions
        // can be compared.
        QTextLayout layout(line, QFont());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const int n = int(line.indexOf(number));
        ASSERT_GE(n, 0);
        // cursorToX gives visual positions, so first below last means the number's characters run
        // left to right on screen.
        const qreal first = layout.lineAt(0).cursorToX(n);
        const qreal last = layout.lineAt(0).cursorToX(n + number.size() - 1);
        // The index of "ymous" plus 5 is the logical end of the name.
        const qreal nameEnd = layout.lineAt(0).cursorToX(int(line.indexOf(QStringLiteral("ymous")) + 5));
        EXPECT_LT(first, last) << "the number reads left to right";
        EXPECT_LT(nameEnd, first) << "the number stands after the name";
        EXPECT_TRUE(line.contains(QStringLiteral("Anon\u202Eymous"))) << "the name is kept as written";
    }

    // Capcode 0 gives the scheme's own name colour, whatever the caller passed.
    const text::AttributedString anon = KVRSharedMethods::attributedTextFromNameRelativeTimePostNumberNameColourTextColourCapCode(
        QStringLiteral("Anonymous"), QStringLiteral("1 s"), QStringLiteral("9"), nameColour, textColour, 0);
    EXPECT_EQ(anon.attributesAtIndex(0).foreground(), KVRColours::nameColour());
}

} // namespace
