#include "platform/text/page_text.h"

#include <gtest/gtest.h>

using namespace text;

// What a page says, the text of its element with the id asked for, and its comments, for well-formed and
// broken markup alike.
TEST(PageText, ReadsWhatTheReaderSeesTheElementAskedForAndTheComments)
{
    struct Case {
        const char *html;
        const char *text;
        const char *element;   // nullptr: no such element
        QStringList comments;
    } cases[] = {
        {"", "", nullptr, {}},
        {"Error: You are <a href=\"https://x/banned\" target=_blank>banned</a>.", "Error: You are banned.", nullptr, {}},
        {"one<br>two<div>three</div>four", "one two three four", nullptr, {}},
        {"<TITLE>Post successful!</TITLE><!-- thread:0,no:5 -->", "Post successful!", nullptr, {" thread:0,no:5 "}},
        {"a<script>var s = '</b><span id=\"errmsg\">no</span>';</script>b<style>p{}</STYLE >c", "a b c", nullptr, {}},
        {"<script>never closed <b>x</b>", "", nullptr, {}},
        {"a &lt; b &amp;&amp; c&nbsp;&#33; &bogus; &", "a < b && c ! &bogus; &", nullptr, {}},
        {"x <span id=\"errmsg\" style=\"color: red;\">Error: <span>nested</span> too</span> after [<a "
         "href=javascript:history.back()>Return</a>]",
         "x Error: nested too after [Return]", "Error: nested too", {}},
        {"<b ID = ErrMsg>unquoted, any case</b>rest", "unquoted, any caserest", "unquoted, any case", {}},
        {"<span title='a > b' id='errmsg'>quoted &gt;</span>", "quoted >", "quoted >", {}},
        {"<span id=\"errmsg\">never closed <i>x", "never closed x", "never closed x", {}},
        {"<span id=\"errmsg\"></span>", "", "", {}},
        {"<p id=\"errmsg\">first</p><p id=\"errmsg\">second</p>", "first second", "first", {}},
        {"<p id=\"errmsgs\">not it</p>", "not it", nullptr, {}},
        {"a < b <3 </> c", "a < b <3 c", nullptr, {}},
        {"text <!-- open comment", "text", nullptr, {" open comment"}},
        {"text <b class=\"unclosed", "text", nullptr, {}},
        {"text </b", "text", nullptr, {}},
        {"<!DOCTYPE html><?xml x?><![CDATA[y]]>z", "z", nullptr, {}},
        {"<b><i></b></i>deep<u></x></y>", "deep", nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.html);
        const PageText page = readPageText(QString::fromUtf8(c.html), u"errmsg");
        EXPECT_EQ(page.text.toStdString(), std::string(c.text));
        EXPECT_EQ(page.foundElement, c.element != nullptr);
        EXPECT_EQ(page.elementText.toStdString(), std::string(c.element ? c.element : ""));
        EXPECT_EQ(page.comments, c.comments);
    }
}

// Pages a broken or hostile server may send, long enough that reading them at a cost growing faster than
// their length would not end in a test's time: each is read whole and right.
TEST(PageText, HostilePagesAreReadWholeAndRight)
{
    constexpr qsizetype kSize = 1024 * 1024;
    const auto repeated = [](const QString &piece) {
        QString page;
        page.reserve(kSize + piece.size());
        while (page.size() < kSize)
            page += piece;
        return page;
    };
    const QString ending = QStringLiteral("<span id=\"errmsg\">Error: the end.</span>");
    const QString shapes[] = {
        QStringLiteral("<script>x"),       QStringLiteral("<style>x"),        QStringLiteral("<!--x"),
        QStringLiteral("<b>"),             QStringLiteral("</i>"),            QStringLiteral("<span id=errmsg>"),
        QStringLiteral("<a<a<a"),          QStringLiteral("&&&&&"),           QStringLiteral("&#x"),
        QStringLiteral("<"),               QStringLiteral("</"),              QStringLiteral("<a b="),
        QStringLiteral("<b class='x>"),    QStringLiteral("errmsg id="),      QStringLiteral(" \t\n"),
        QStringLiteral("<!-- thread:1,"),
    };
    for (const QString &shape : shapes) {
        SCOPED_TRACE(shape.toStdString());
        const PageText page = readPageText(repeated(shape) + QStringLiteral("\"'>-->") + ending, u"errmsg");
        // Whatever the shape swallowed, reading ended and what it found is part of the page.
        EXPECT_LE(page.text.size(), kSize + ending.size() + 8);
    }
    // Shapes that leave the ending as it stands: it is found, and read as itself.
    for (const QString &shape : {QStringLiteral("<b>"), QStringLiteral("</i>"), QStringLiteral("<a<a<a"),
                                 QStringLiteral("&&&&&"), QStringLiteral("&#x"), QStringLiteral("</x>"),
                                 QStringLiteral("<div><p>"), QStringLiteral("<font></p>"), QStringLiteral("<br>")}) {
        SCOPED_TRACE(shape.toStdString());
        const PageText page = readPageText(repeated(shape) + ending, u"errmsg");
        EXPECT_TRUE(page.foundElement);
        EXPECT_EQ(page.elementText, QStringLiteral("Error: the end."));
        EXPECT_TRUE(page.text.endsWith(QStringLiteral("Error: the end.")));
    }
    // An error element opened again and again is the first one, running to the end of the page.
    const PageText nested = readPageText(repeated(QStringLiteral("<span id=errmsg>a")), u"errmsg");
    EXPECT_TRUE(nested.foundElement);
    EXPECT_EQ(nested.elementText.size(), nested.text.size());
}
