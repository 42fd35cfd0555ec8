#include "platform/text/html_sanitizer.h"

#include <gtest/gtest.h>

using namespace text;

// Whether markup read alone ends inside markup: every place a cut can fall inside a tag, a comment or
// a declaration does; text, whole tags, and a "<" that starts no tag do not, nor do tags written inside
// a script, which holds text.
TEST(EndsInsideMarkup, EveryCutInsideATagAndNoneInText)
{
    struct Case {
        const char *html;
        bool inside;
    } cases[] = {
        {"", false},
        {"plain text", false},
        {"before <b>bold</b> after", false},
        {"<a href=\"#p1\" class=\"quotelink\">&gt;&gt;1</a>", false},
        {"<a href=#p1>x</a>", false},
        {"line<br/>line<wbr>", false},
        {"a < b and c<3", false},
        {"</>", false},
        {"<!-- note --> after", false},
        {"<script>if (a<b && c>d) x('<i')</script> after", false},
        {"<STYLE>p{}</style >", false},
        {"before <", true},
        {"before </", true},
        {"before <stro", true},
        {"before </stro", true},
        {"before <a hr", true},
        {"before <a href=\"#p1\" ", true},
        {"before <a href=", true},
        {"before <a href=\"#p1", true},
        {"before <a href='#p1", true},
        {"before <a href=#p1", true},
        {"before <br/", true},
        {"before <!-- not closed", true},
        {"before <!DOCTY", true},
        {"before <?xml", true},
        {"before </ b", true},
        {"<script>x = 1; the rest", true},
        {"<script>x</scrip", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(endsInsideMarkup(QByteArrayView(c.html)), c.inside) << c.html;
}
