/*
 * Tests the HTML-to-AttributedString renderer together with its URL and entity helpers. Most tests
 * list Cases of markup, expected plain text and checks on named substrings. runCases renders each
 * Case, compares the text with newlines and tabs made visible, and runs each Span check on the
 * attributes that at() finds. renderComment places markup inside the comment page fixture and
 * renders it with a stylesheet whose colour placeholders are filled with hex values, so a colour
 * check tells which rule applied. Other tests cover malformed input, the stylesheet cascade,
 * backgrounds, paragraph styles, URL resolution, entity escaping, and rendering a whole fixture
 * thread on several threads at once.
 */
#include "platform/text/html_renderer.h"

#include "support/test_app.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace text;
using lumaret::test::fixturePath;

namespace {

// A file that fails to open is reported as a non-fatal failure, and readAll on the unopened file
// then gives an empty string.
QString readFixture(const QString &name)
{
    QFile f(fixturePath(QStringLiteral("comments/") + name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

// Distinct colours per placeholder, so that a test can tell which rule coloured a run.
const QColor textColour(0x80, 0x00, 0x00);
// Each value matches the hex text that commentOptions substitutes for its placeholder; for
// example, QLC becomes 0000AA, which is quoteLinkColour.
const QColor linkColour(0x41, 0x83, 0xC4);
const QColor quoteColour(0x78, 0x99, 0x22);
const QColor quoteLinkColour(0x00, 0x00, 0xAA);
const QColor replyLinkColour(0xDD, 0x00, 0x00);

HtmlOptions commentOptions()
{
    QString css = readFixture(QStringLiteral("comment_style.css"));
    // Every occurrence of each placeholder in the fixture stylesheet is replaced by a hex value
    // without the leading hash, and POSTDATA is removed entirely.
    const std::pair<const char *, const char *> colours[] = {
        {"POSTDATA", ""}, {"TEXTCOLOR", "800000"}, {"BACKRGOUNDCOLOR", "F0E0D6"}, {"LINKCOLOUR", "4183C4"},
        {"QUOTECOLOUR", "789922"}, {"QLC", "0000AA"}, {"N_LINK_COLOUR", "00AA00"}, {"RLC", "DD0000"},
    };
    for (const auto &[placeholder, colour] : colours)
        css.replace(QLatin1String(placeholder), QLatin1String(colour));
    HtmlOptions options;
    options.baseURL = QStringLiteral("applewebdata://0");
    options.defaultStyleSheet = Stylesheet::fromText(css);
    return options;
}

// A comment as the thread pipeline renders it: inside the comment page.
AttributedString renderComment(const QString &comment)
{
    // Function-local statics are initialised once, and C++ makes that initialisation thread-safe,
    // so the four threads in the last test share one page and one set of options.
    static const QString page = readFixture(QStringLiteral("comment_page.html"));
    static const HtmlOptions options = commentOptions();
    // The page is copied first because replace edits in place and the static page is const; the
    // marker is replaced by the comment markup.
    return attributedStringFromHTML(QString(page).replace(QLatin1String("<!--CONTENT-->"), comment), options);
}

// Finds the first occurrence of needle. If it is missing, the failed expectation is recorded and
// index 0 is checked instead, so the caller still gets attributes to test.
Attributes at(const AttributedString &s, const QString &needle)
{
    const qsizetype i = s.string().indexOf(needle);
    EXPECT_GE(i, 0) << "missing: " << needle.toStdString();
    // The whole needle must carry one set of attributes.
    Range r;
    const Attributes a = s.attributesAtIndex(int(std::max<qsizetype>(i, 0)), &r);
    if (i >= 0) {
        // The effective range already contains i, so reaching at least i plus the needle's length
        // proves that no attribute changes inside the needle.
        EXPECT_GE(r.end(), i + needle.size()) << "attributes change inside: " << needle.toStdString();
    }
    return a;
}

QString shown(QString s)
{
    // Makes newlines and tabs visible in failure messages, where they would otherwise break the
    // output.
    return s.replace(u'\n', QLatin1String("\\n")).replace(u'\t', QLatin1String("\\t"));
}

// text is a UTF-16 literal searched for in the rendered string, and check receives that
// substring's attributes.
struct Span {
    const char16_t *text;
    std::function<void(const Attributes &)> check;
};
struct Case {
    const char *name;
    QString html;
    QString expected;
    std::vector<Span> spans;
};

// Checks are built as lambdas so that a Span can mix these helpers with ad hoc ones; noLink checks
// that no Link attribute exists at all, not merely an empty one.
auto link(QString url) { return [url](const Attributes &a) { EXPECT_EQ(a.link(), url); }; }
auto colourIs(QColor c) { return [c](const Attributes &a) { EXPECT_EQ(a.foreground(), c); }; }
auto noLink() { return [](const Attributes &a) { EXPECT_FALSE(a.has(Attribute::Link)); }; }
// A fold expression runs every given check in order on the same attributes, so all failures are
// reported, not just the first.
template<typename... F>
auto all(F... f) { return [=](const Attributes &a) { (f(a), ...); }; }

void runCases(const std::vector<Case> &cases, const std::function<AttributedString(const QString &)> &render)
{
    for (const Case &c : cases) {
        // Each case name, and below each span text, labels any failure inside the loop.
        SCOPED_TRACE(c.name);
        const AttributedString s = render(c.html);
        EXPECT_EQ(shown(s.string()).toStdString(), shown(c.expected).toStdString());
        EXPECT_TRUE(s.isConsistent());
        for (const Span &span : c.spans) {
            SCOPED_TRACE(QString::fromUtf16(span.text).toStdString());
            span.check(at(s, QString::fromUtf16(span.text)));
        }
    }
}

} // namespace

TEST(HtmlRenderer, CommentShapesTheServiceSends)
{
    // The expected texts show a br becoming a newline, trailing breaks after blocks adding no
    // extra line, table cells joined by tabs and rows by newlines, and scripts, images and frames
    // reduced to their visible text or alt text. Links are expected resolved against the base URL,
    // and the class of a link or span selects its colour from the filled-in stylesheet.
    const std::vector<Case> cases = {
        {"quote link in the thread (as the pipeline rewrites it) and plain text",
         R"(<a href="/#p123" class="quotelink">&gt;&gt;123</a><br>I agree)", ">>123\nI agree",
         {{u">>123", all(link("applewebdata://0/#p123"), colourIs(quoteLinkColour),
                         [](const Attributes &a) { EXPECT_FALSE(a.underline()); })},
          {u"I agree", all(noLink(), colourIs(textColour))}}},
        {"quote link with a bare fragment", R"(<a href="#p123" class="quotelink">&gt;&gt;123</a>)", ">>123",
         {{u">>123", link("applewebdata://0#p123")}}},
        {"link to another thread",
         R"(<a href="/g/thread/456#p789" class="quotelink">&gt;&gt;789</a> see)", ">>789 see",
         {{u">>789", link("applewebdata://0/g/thread/456#p789")}, {u" see", noLink()}}},
        {"link to another board", R"(<a href="/gd/" class="quotelink">&gt;&gt;&gt;/gd/</a> is better)",
         ">>>/gd/ is better", {{u">>>/gd/", link("applewebdata://0/gd/")}}},
        {"green text", R"(<span class="quote">&gt;be me</span><br><span class="quote">&gt;2014</span><br>mfw)",
         ">be me\n>2014\nmfw", {{u">be me", colourIs(quoteColour)}, {u"mfw", colourIs(textColour)}}},
        {"dead quote", R"(<span class="deadlink">&gt;&gt;123</span><br>was deleted)", ">>123\nwas deleted",
         {{u">>123", all(noLink(), colourIs(quoteLinkColour), [](const Attributes &a) { EXPECT_TRUE(a.strikethrough()); })}}},
        {"reply links above the comment",
         R"(<a href="/#p5" class="replylink">&gt;&gt;5</a> <a href="/#p6" class="replylink">&gt;&gt;6</a> <br><br>text)",
         ">>5 >>6\n\ntext",
         {{u">>5", all(link("applewebdata://0/#p5"), colourIs(replyLinkColour))}, {u">>6", link("applewebdata://0/#p6")}}},
        {"hidden spoiler block with its doubled style attribute, and a revealed one",
         R"(it was <s><a style="style="font-family: monospace"" href="FT_INDEX:1">SPOILER</a></s> and <s>Snape</s>)",
         "it was SPOILER and Snape",
         {{u"SPOILER", link("applewebdata://0/FT_INDEX:1")},
          {u"Snape", all(noLink(), [](const Attributes &a) { EXPECT_FALSE(a.strikethrough()); })}}},
        {"code block keeps its spaces and lines",
         R"(try<pre class="prettyprint">int main() {<br>    if (a &lt; b)  return 1;<br>}</pre>ok)",
         "try\nint main() {\n    if (a < b)  return 1;\n}\nok",
         {{u"    if (a < b)  return 1;", [](const Attributes &a) { EXPECT_TRUE(a.font().monospace); }},
          {u"ok", [](const Attributes &a) { EXPECT_FALSE(a.font().monospace); }}}},
        {"a line break right after a code block starts the next line, nothing more",
         R"(look:<pre class="prettyprint">int x;<br>x++;</pre><br>after)", "look:\nint x;\nx++;\nafter",
         {{u"x++;", [](const Attributes &a) { EXPECT_TRUE(a.font().monospace); }},
          {u"after", [](const Attributes &a) { EXPECT_FALSE(a.font().monospace); }}}},
        {"two line breaks after a code block leave one empty line",
         R"(<pre class="prettyprint">tree<br>└── a</pre><br><br>after)",
         QStringLiteral(u"tree\n\u2514\u2500\u2500 a\n\nafter"), {}},
        {"a code block ending in its own line break", R"(<pre>code<br></pre><br>after)", "code\nafter", {}},
        {"line break after any block's end", R"(a<div>b</div><br>c)", "a\nb\nc", {}},
        {"a line break at a block's start still makes an empty line", R"(a<div><br>b</div>)", "a\n\nb", {}},
        {"ban note", R"(lol<br><br><b style="color: red;">(USER WAS BANNED FOR THIS POST)</b>)",
         "lol\n\n(USER WAS BANNED FOR THIS POST)",
         {{u"(USER WAS BANNED FOR THIS POST)", all(colourIs(QColor(255, 0, 0)), [](const Attributes &a) { EXPECT_TRUE(a.font().bold); })}}},
        {"ban note in strong", R"(x<br><br><strong style="color: red;">(USER WAS BANNED FOR THIS POST)</strong>)",
         "x\n\n(USER WAS BANNED FOR THIS POST)",
         {{u"(USER WAS", all(colourIs(QColor(255, 0, 0)), [](const Attributes &a) { EXPECT_TRUE(a.font().bold); })}}},
        {"fortune", R"(roll<span class="fortune" style="color:#fd4d32"><br><br><b>Your fortune: Good Luck</b></span>)",
         "roll\n\nYour fortune: Good Luck", {{u"Your fortune: Good Luck", colourIs(QColor(0xfd, 0x4d, 0x32))}}},
        {"exif table",
         R"x(<span class="abbr">[EXIF data available. Click <a href="javascript:void(0)" onclick="toggle('exif1')">here</a> to show/hide.]</span><br>)x"
         R"(<table class="exif" id="exif1"><tr><td colspan="2"><b></b></td></tr><tr><td colspan="2"><b>Camera-Specific Properties:</b></td></tr>)"
         R"(<tr><td>Equipment Make</td><td>Canon</td></tr><tr><td>F-Number</td><td>f/2.8</td></tr></table>)",
         "[EXIF data available. Click here to show/hide.]\nCamera-Specific Properties:\nEquipment Make\tCanon\nF-Number\tf/2.8",
         {{u"here", link("javascript:void(0)")}, {u"Camera-Specific", [](const Attributes &a) { EXPECT_TRUE(a.font().bold); }}}},
        {"entities", R"(I&#039;d say &quot;no&quot; &amp; that&#039;s it&#44; 3 &lt; 4 &gt; 2 &copy;&nbsp;&#x1F600;)",
         QStringLiteral("I'd say \"no\" & that's it, 3 < 4 > 2 \u00a9\u00a0") + QString::fromUtf8("\U0001F600"), {}},
        {"word breaks inside an address",
         R"(source: https://www.example.com/articles/2014/05/02/some-very-lo<wbr>ng-title.html)",
         "source: https://www.example.com/articles/2014/05/02/some-very-long-title.html", {}},
        {"Japanese and Shift-JIS art keep their characters and ideographic spaces",
         QStringLiteral(u"草生える<br><span class=\"sjis\">(´・ω・`)<br>\u3000\u3000（　）</span>"),
         QStringLiteral(u"草生える\n(´・ω・`)\n\u3000\u3000（　）"), {}},
        {"raw staff markup shows its text and loads nothing",
         R"(<font color="#ff0000">red</font><div>a block</div><img src="http://example.com/x.png" alt="[staff]"> <img src="y.gif">end)",
         "red\na block\n[staff] end", {{u"red", colourIs(QColor(255, 0, 0))}}},
        {"script and style content is not shown",
         R"(a<script>alert('x')</script> b<style>.x{}</style> c<noscript>n</noscript>)", "a b c", {}},
        {"text after frames, objects and plugins is shown",
         R"(<iframe src="http://example.com/f.html">in the frame</iframe><object data="http://example.com/o.swf"></object>)"
         R"(<embed src="http://example.com/e.swf">after them <b>all</b><embed src="x.swf"> and on)",
         "after them all and on", {{u"all", [](const Attributes &a) { EXPECT_TRUE(a.font().bold); }}}},
        {"whitespace collapses as in a browser",
         "  one \n\t two   <b> three </b>  four  ", "one two three four",
         {{u"three", [](const Attributes &a) { EXPECT_TRUE(a.font().bold); }}}},
        {"formatting tags", "<b>b</b> <i>i</i> <u>u</u> <em>em</em> <strong>st</strong>", "b i u em st",
         {{u"i", [](const Attributes &a) { EXPECT_TRUE(a.font().italic); }},
          {u"u", [](const Attributes &a) { EXPECT_TRUE(a.underline()); }},
          {u"st", [](const Attributes &a) { EXPECT_TRUE(a.font().bold); }}}},
    };
    // Each case is wrapped in the comment page, so page-level styles such as the text colour apply
    // as they do in the thread view.
    runCases(cases, renderComment);
}

TEST(HtmlRenderer, MalformedMarkupReadsAsABrowserWould)
{
    // 200 lines joined by br give the long input that the last case needs: its text must come out
    // whole with one newline per break.
    QStringList longText;
    for (int i = 0; i < 200; ++i)
        longText << QStringLiteral("line %1 of a long comment with words").arg(i);
    // These cases expect browser-like recovery: unclosed tags run to the end, misnested tags leave
    // y both bold and italic, and incomplete entities, tags without a closing bracket and bare
    // angle brackets are kept or dropped as listed. One trailing break adds nothing, while two
    // leave a single empty line, as in "a\n".
    const std::vector<Case> cases = {
        {"unclosed bold runs to the end", "a <b>bold", "a bold",
         {{u"bold", [](const Attributes &a) { EXPECT_TRUE(a.font().bold); }}}},
        {"stray end tag is ignored", "a</b> b</span></div> c", "a b c", {}},
        {"misnested tags", "<b>x<i>y</b>z</i>", "xyz",
         {{u"y", [](const Attributes &a) { EXPECT_TRUE(a.font().bold && a.font().italic); }}}},
        {"unclosed link", R"(<a href="/#p1">>>1 and on)", ">>1 and on", {{u"and on", link("applewebdata://0/#p1")}}},
        {"truncated entity at the end", "fish &am", "fish &am", {}},
        {"entity without semicolon", "AT&T rocks", "AT&T rocks", {}},
        {"bare angle brackets", "3 < 4 and 5 > 2", "3 < 4 and 5 > 2", {}},
        {"truncated tag", "text <b", "text", {}},
        {"unknown tags show their text", "<blink>hi</blink> <marquee>there</marquee>", "hi there", {}},
        {"top-level text after an element stays on its line", "<b>x</b> y <i>z</i>", "x y z", {}},
        {"block after text", "a<div>b</div>c", "a\nb\nc", {}},
        {"trailing line break ends the line", "a<br>", "a", {}},
        {"two trailing line breaks leave one empty line", "a<br><br>", "a\n", {}},
        {"empty input", "", "", {}},
        {"only markup", "<br><wbr><b></b>", "", {}},
        {"comments and doctype", "<!DOCTYPE html><!-- hidden -->shown", "shown", {}},
        {"long text read in several windows of the parser", longText.join(QLatin1String("<br>")),
         longText.join(u'\n'), {}},
    };
    // No stylesheet is set, so only the tags themselves style the text, while links still resolve
    // against the base.
    HtmlOptions options;
    options.baseURL = QStringLiteral("applewebdata://0");
    runCases(cases, [&](const QString &html) { return attributedStringFromHTML(html, options); });
}

TEST(HtmlRenderer, StylesheetsCascadeFromDefaultsToDocumentToStyleAttribute)
{
    HtmlOptions options;
    // In the default sheet, the class rule outranks the tag rule for b, so "bx" is expected to be
    // 020202 while a plain b is 010101.
    options.defaultStyleSheet = Stylesheet::parse(QStringLiteral("b { color: #010101 } .x { color: #020202 }"));
    // Text under no styled element, such as "plain", takes this colour.
    options.defaultTextColor = QColor(9, 9, 9);
    const QString html = QStringLiteral(
        "plain <b>b</b> <b class=\"x\">bx</b> <i class=\"x\" style=\"color: #030303\">ix</i>"
        "<style>i { font-weight: bold } .x { color: #040404 }</style> <b class=\"x\">after</b> <i>it</i>");
    // The style attribute on the first "ix" outranks both default rules. The document's own style
    // block comes after it, so it affects only "after" and "it", giving 040404 and bold.
    const AttributedString s = attributedStringFromHTML(html, options);
    EXPECT_EQ(s.string(), QStringLiteral("plain b bx ix after it"));
    EXPECT_EQ(at(s, QStringLiteral("plain")).foreground(), QColor(9, 9, 9));
    EXPECT_EQ(at(s, QStringLiteral("b")).foreground(), QColor(1, 1, 1));
    EXPECT_EQ(at(s, QStringLiteral("bx")).foreground(), QColor(2, 2, 2));
    EXPECT_EQ(at(s, QStringLiteral("ix")).foreground(), QColor(3, 3, 3));
    // A <style> block of the document applies to what follows it, above the default stylesheet.
    EXPECT_EQ(at(s, QStringLiteral("after")).foreground(), QColor(4, 4, 4));
    EXPECT_TRUE(at(s, QStringLiteral("it")).font().bold);
    // And not to the next document rendered with the same options.
    EXPECT_EQ(at(attributedStringFromHTML(QStringLiteral("<b class=\"x\">again</b>"), options), QStringLiteral("again"))
                  .foreground(),
              QColor(2, 2, 2));
}

// Block i sets the colour of class c(i+1), using two decimal digits of i % 100 read as hex. So w2
// is styled by block 1 as #000001, w6399 by block 6398 as #000098, and w0, which no block
// precedes, keeps the page text colour.
TEST(HtmlRendererScaling, ManyStyleBlocksEachStyleWhatFollowsThem)
{
    // What thousands of blocks cost against a few hundred is measured by bench/render_comments
    // ("style_blocks_ratio"): a timing ratio is the machine's load as much as the renderer's.
    QString large;
    for (int i = 0; i < 6400; ++i)
        large += QStringLiteral("<b class=\"c%1\">w%1</b> <style>.c%2 { color: #0000%3 }</style>")
                     .arg(i)
                     .arg(i + 1)
                     .arg(i % 100, 2, 10, QLatin1Char('0'));
    // Rendered through the comment page, so w0 falls back to textColour from the filled-in
    // stylesheet.
    const AttributedString s = renderComment(large);
    ASSERT_TRUE(s.isConsistent());
    // The block after each element styles the next one, not the one before.
    EXPECT_EQ(at(s, QStringLiteral("w0")).foreground(), textColour);
    EXPECT_EQ(at(s, QStringLiteral("w2")).foreground(), QColor(0, 0, 0x01));
    EXPECT_EQ(at(s, QStringLiteral("w6399")).foreground(), QColor(0, 0, 0x98));
}

// Only inline elements paint behind their text: the page's and a paragraph's background belong to the
// cell that draws the comment, so they must not come out as a box behind every run.
TEST(HtmlRenderer, BackgroundsComeOnlyFromInlineElements)
{
    // Gives the body, the paragraph and an inline class three distinct backgrounds, so the
    // expected values show which of them reached the runs.
    HtmlOptions options;
    options.defaultStyleSheet = Stylesheet::parse(QStringLiteral(
        "body { background-color: #101010 } p { background-color: #202020 } .hl { background-color: #303030 }"));
    const AttributedString s = attributedStringFromHTML(
        QStringLiteral("<html><body>page <p>para <span class=\"hl\">mark <b>bold</b></span> after</p></body></html>"),
        options);
    // The p block starts a new line after "page", and the words inside the highlighted span,
    // including the nested bold word, carry its background.
    EXPECT_EQ(s.string(), QStringLiteral("page\npara mark bold after"));
    for (const char *word : {"page", "para", "after"})
        EXPECT_FALSE(at(s, QString::fromLatin1(word)).background().isValid()) << word;
    EXPECT_EQ(at(s, QStringLiteral("mark")).background(), QColor(0x30, 0x30, 0x30));
    EXPECT_EQ(at(s, QStringLiteral("bold")).background(), QColor(0x30, 0x30, 0x30));
}

// A scheme change replaces the stylesheet object whole; the new one may be made where the old one was freed.
TEST(HtmlRenderer, ANewStylesheetTakesEffectAtOnce)
{
    HtmlOptions options;
    for (int i = 1; i <= 20; ++i) {
        // Freeing the old sheet first lets the new one be allocated at the same address, so
        // anything cached by the sheet's address would show the previous colour.
        options.defaultStyleSheet.reset(); // the old sheet goes before the new one is made
        // i is written as two hex digits, so i=20 gives #000014 and the expected blue component is
        // 0x14 = 20.
        options.defaultStyleSheet = Stylesheet::parse(QStringLiteral("b { color: #0000%1 }").arg(i, 2, 16, QLatin1Char('0')));
        const AttributedString s = attributedStringFromHTML(QStringLiteral("<b>x</b>"), options);
        ASSERT_EQ(s.attributesAtIndex(0).foreground(), QColor(0, 0, i)) << i;
    }
}

TEST(HtmlRenderer, ParagraphStylesFromBlocksAndDefaultHeadIndent)
{
    HtmlOptions options;
    // The default head indent adds to a block's left margin, so the centred div expects 5 + 10 =
    // 15, and text outside any block keeps 5.
    options.defaultHeadIndent = 5;
    options.defaultStyleSheet =
        Stylesheet::parse(QStringLiteral("div.c { text-align: center; margin-bottom: 6px; margin-left: 10px } "));
    // margin-bottom of 6px is expected as paragraphSpacing 6, and the bold "x" inside the div must
    // share the div's whole paragraph style.
    const AttributedString s = attributedStringFromHTML(QStringLiteral("<div class=\"c\">mid <b>x</b></div>after"), options);
    const ParagraphStyle centred = at(s, QStringLiteral("mid")).paragraphStyle();
    EXPECT_EQ(centred.alignment, Qt::AlignHCenter);
    EXPECT_EQ(centred.paragraphSpacing, 6);
    EXPECT_EQ(centred.headIndent, 15);
    EXPECT_EQ(at(s, QStringLiteral("x")).paragraphStyle(), centred);
    EXPECT_EQ(at(s, QStringLiteral("after")).paragraphStyle().headIndent, 5);
}

// The cases cover a base without a path, fragment-only refs, protocol-relative refs that take the
// base's scheme, absolute and javascript refs kept as they are, an empty ref yielding the base,
// surrounding spaces trimmed, dot segments removed, a bare "2" replacing the last path segment,
// and an empty base leaving the ref unchanged.
TEST(HtmlRenderer, LinksResolveAgainstTheBaseAddress)
{
    struct Case {
        const char *base, *ref, *expected;
    } cases[] = {
        {"applewebdata://0", "#p123", "applewebdata://0#p123"},
        {"applewebdata://0", "/#p5", "applewebdata://0/#p5"},
        {"applewebdata://0", "/g/thread/456#p789", "applewebdata://0/g/thread/456#p789"},
        {"applewebdata://0", "FT_INDEX:3", "applewebdata://0/FT_INDEX:3"},
        {"applewebdata://0", "/gd/", "applewebdata://0/gd/"},
        {"applewebdata://0", "//boards.4chan.org/g/thread/1#p2", "applewebdata://boards.4chan.org/g/thread/1#p2"},
        {"applewebdata://0", "https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
        {"applewebdata://0", "javascript:void(0)", "javascript:void(0)"},
        {"applewebdata://0", "", "applewebdata://0"},
        {"applewebdata://0", "  thread/1 ", "applewebdata://0/thread/1"},
        {"applewebdata://0", "../../a/./b", "applewebdata://0/a/b"},
        {"https://boards.4chan.org/g/thread/1#p2", "#p3", "https://boards.4chan.org/g/thread/1#p3"},
        {"https://boards.4chan.org/g/thread/1", "2", "https://boards.4chan.org/g/thread/2"},
        {"https://boards.4chan.org/g/thread/1", "../catalog", "https://boards.4chan.org/g/catalog"},
        {"https://boards.4chan.org/g/thread/1", "?x=1", "https://boards.4chan.org/g/thread/1?x=1"},
        {"https://boards.4chan.org/g/thread/1", "/b/", "https://boards.4chan.org/b/"},
        {"", "#p1", "#p1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.ref);
        EXPECT_EQ(resolveURL(QString::fromUtf8(c.base), QString::fromUtf8(c.ref)).toStdString(), c.expected);
    }
    // What the thread view reads after the prefix: six parts for a thread link, the spoiler number last.
    const QString thread = resolveURL(u"applewebdata://0", u"/b/thread/123#p456");
    EXPECT_EQ(thread.split(u'/').size(), 6);
    EXPECT_EQ(thread.split(u'/').last(), QStringLiteral("123#p456"));
    EXPECT_EQ(resolveURL(u"applewebdata://0", u"FT_INDEX:3").split(u'/').last(), QStringLiteral("FT_INDEX:3"));
}

TEST(HtmlRenderer, EntityEscaperAndPlainText)
{
    const QString raw = QStringLiteral("<a href=\"x\">Tom & Jerry's</a>");
    // The five characters &, <, >, " and ' are escaped, the apostrophe as &#39;, and unescaping
    // the result must give back the raw text exactly.
    const QString escaped = escapeHTMLEntities(raw);
    EXPECT_EQ(escaped, QStringLiteral("&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;"));
    EXPECT_EQ(unescapeHTMLEntities(escaped), raw);
    struct Case {
        QString in, out;
    } cases[] = {
        {QStringLiteral("&#039;&#x27;&apos;&eacute;&nbsp;"), QStringLiteral("'''\u00e9\u00a0")},
        {QStringLiteral("&bogus; & alone &amp"), QStringLiteral("&bogus; & alone &amp")},
        {QStringLiteral("&#xD800;&#0;&#1114112;"), QStringLiteral("\ufffd\ufffd\ufffd")},
        {QStringLiteral("&#128512;"), QString::fromUtf8("\U0001F600")},
        {QStringLiteral("no entities"), QStringLiteral("no entities")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unescapeHTMLEntities(c.in), c.out) << c.in.toStdString();
    // plainTextFromHTML drops the tags and decodes the entities without needing any options.
    EXPECT_EQ(plainTextFromHTML(QStringLiteral("<b>Anonymous</b> &amp; <span class=\"x\">friends</span>")),
              QStringLiteral("Anonymous & friends"));
}

// Every comment of the fixture thread: the words a reader sees are the ones QTextDocument shows, no
// markup or entity is left over, and rendering on several threads at once gives the same results.
TEST(HtmlRenderer, FixtureThreadRendersEveryCommentLikeABrowserOnAnyThread)
{
    // The fixture must hold exactly 300 posts; the assertion stops the test if it cannot be read
    // or parsed.
    const QJsonArray posts = QJsonDocument::fromJson(readFixture(QStringLiteral("thread_300.json")).toUtf8())
                                 .object().value(QLatin1String("posts")).toArray();
    ASSERT_EQ(posts.size(), 300);
    QStringList comments;
    for (const QJsonValue &p : posts) {
        // Posts without a comment are skipped, and links beginning with "#p" are rewritten to
        // "/#p", so the links resolve as they do in the thread view.
        const QString com = p.toObject().value(QLatin1String("com")).toString();
        if (!com.isEmpty())
            comments << QString(com).replace(QLatin1String("<a href=\"#p"), QLatin1String("<a href=\"/#p"));
    }
    std::vector<AttributedString> expected;
    for (const QString &c : comments)
        expected.push_back(renderComment(c));

    // The text is compared as a sorted list of words, so line breaks, spacing and word order
    // cannot cause a mismatch; only the words themselves must agree.
    auto words = [](QString s) {
        s.replace(QChar::ObjectReplacementCharacter, u' ');
        // QTextDocument collapses ideographic spaces too; a browser keeps them.
        QStringList w = s.split(QRegularExpression(QStringLiteral("[\\s\\x{3000}]+")), Qt::SkipEmptyParts);
        w.sort();
        return w;
    };
    // One document is reused, and setHtml replaces its whole content for each comment.
    QTextDocument doc;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QString &text = expected[i].string();
        SCOPED_TRACE(comments[int(i)].toStdString());
        EXPECT_TRUE(expected[i].isConsistent());
        // A leftover tag name or escaped entity in the output would show that markup went
        // unparsed.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("<(a|b|br|span|wbr|pre|s|table)\\b"))));
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("&(gt|lt|amp|quot|#\\d+);"))));
        if (comments[int(i)].contains(QLatin1String("<img")))
            continue; // QTextDocument shows a picture where we show the alt text
        doc.setHtml(comments[int(i)]);
        EXPECT_EQ(words(text), words(doc.toPlainText()));
    }

    // Each thread renders every comment into its own vector and only reads the shared list.
    // renderComment's statics were already initialised by the first loop, and each result must
    // equal the single-thread one.
    std::vector<std::vector<AttributedString>> results(4);
    std::vector<std::thread> threads;
    for (auto &out : results) {
        threads.emplace_back([&out, &comments] {
            for (const QString &c : comments)
                out.push_back(renderComment(c));
        });
    }
    for (auto &t : threads)
        t.join();
    for (const auto &out : results) {
        ASSERT_EQ(out.size(), expected.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_TRUE(out[i] == expected[i]) << comments[int(i)].toStdString();
    }
}
