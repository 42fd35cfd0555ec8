/*
 * Extracts a page's readable text in one forward pass: Reader copies the text between tags into a
 * raw buffer, adds a blank wherever a non-inline tag stands, skips script and style content and
 * sets comments aside. The first element whose id matches is tracked by counting nested tags of
 * its name, and its start and end are kept as offsets into the raw buffer. Character references
 * are decoded and white space collapsed only after the pass, for the whole text and for the
 * element's slice alike.
 */
#include "platform/text/page_text.h"

#include "platform/text/html_renderer.h"

#include <string_view>

namespace text {

namespace {

// The ASCII white space markup uses between names and attributes; text is collapsed later by
// QChar::isSpace, which covers more.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

enum class Kind { Other, Inline, Void, HiddenRawText };

// What an element is, by its name in any case. Names are read for every tag of a page: no allocation,
// no case-folding library call.
Kind kindOf(QStringView name)
{
    // The longest known name has six characters, so any longer name is Other before the buffer is
    // written.
    char lower[8];
    if (name.size() > 6)
        return Kind::Other;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c >= u'A' && c <= u'Z')
            lower[i] = char(c - u'A' + 'a');
        else if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            lower[i] = char(c);
        else
            return Kind::Other;
    }
    const std::string_view n(lower, size_t(name.size()));
    // Elements that flow within a line: the words on either side of them are one text.
    static constexpr std::string_view inlineNames[] = {"a", "abbr", "b", "big", "code", "em", "font", "i", "s",
                                                       "small", "span", "strike", "strong", "sub", "sup", "tt",
                                                       "u", "wbr"};
    // Elements without content or end tag: they open nothing.
    static constexpr std::string_view voidNames[] = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                                     "link", "meta", "param", "source", "track"};
    for (std::string_view known : inlineNames) {
        if (n == known)
            return Kind::Inline;
    }
    for (std::string_view known : voidNames) {
        if (n == known)
            return Kind::Void;
    }
    // Elements whose content is not markup and is not shown: it runs to their end tag.
    if (n == "script" || n == "style")
        return Kind::HiddenRawText;
    // Names holding other characters, such as "svg:a" or "my-tag", land here too.
    return Kind::Other;
}

// White space made single blanks, trimmed.
QString collapsed(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // `blank` is set only once something is written and is written only before the next visible
    // character, so leading and trailing white space vanish: " a \n b " gives "a b".
    bool blank = false;
    for (QChar c : text) {
        if (c.isSpace()) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

// Holds views into the page and the id, so both must outlive it; readPageText makes one Reader for
// a single read().
class Reader
{
public:
    Reader(QStringView html, QStringView elementId)
        : m_html(html)
        , m_id(elementId)
    {
        m_raw.reserve(html.size());
    }

    PageText read()
    {
        const qsizetype n = m_html.size();
        qsizetype i = 0;
        while (i < n) {
            // Each search starts at `i`, which only grows; markup always answers a position past
            // `lt`, so the loop ends.
            const qsizetype lt = m_html.indexOf(u'<', i);
            if (lt < 0) {
                m_raw += m_html.mid(i);
                break;
            }
            m_raw += m_html.mid(i, lt - i);
            i = markup(lt);
        }
        PageText page;
        // `m_raw` still holds references as written; they are decoded only now, once tags are
        // gone.
        page.text = collapsed(unescapeHTMLEntities(m_raw));
        if (m_elementStart >= 0) {
            page.foundElement = true;
            // `m_elementEnd` stays -1 when the count never fell back to zero: "<div
            // id=x>a<div>b</div>" leaves it at one.
            const qsizetype end = m_elementEnd >= 0 ? m_elementEnd : m_raw.size();
            page.elementText = collapsed(unescapeHTMLEntities(m_raw.mid(m_elementStart, end - m_elementStart)));
        }
        page.comments = std::move(m_comments);
        return page;
    }

private:
    // Reads what starts at the '<' at `lt`; answers where reading goes on.
    qsizetype markup(qsizetype lt)
    {
        const qsizetype n = m_html.size();
        // A '<' at the very end has no next character and falls through to text.
        const QChar next = lt + 1 < n ? m_html[lt + 1] : QChar();
        if (m_html.mid(lt + 1, 3) == u"!--") {
            // The search for "-->" starts after "<!--", so "<!-->" does not close itself; a
            // comment never closed takes the rest of the page, and none of it reaches the text.
            const qsizetype end = m_html.indexOf(u"-->", lt + 4);
            m_comments.append(m_html.mid(lt + 4, (end < 0 ? n : end) - (lt + 4)).toString());
            return end < 0 ? n : end + 3;
        }
        if (next == u'!' || next == u'?')
            return skipPast(u'>', lt + 2);   // a declaration or a processing instruction
        if (next == u'/') {
            if (lt + 2 < n && isAsciiLetter(m_html[lt + 2]))
                return endTag(lt + 2);
            return skipPast(u'>', lt + 2);   // "</>" or "</ x>": nothing to show
        }
        if (isAsciiLetter(next))
            return startTag(lt + 1);
        m_raw += u'<';   // a '<' that starts no tag is text
        return lt + 1;
    }

    // Answers the page's end when `c` never comes, so the rest is dropped.
    qsizetype skipPast(char16_t c, qsizetype from) const
    {
        const qsizetype at = m_html.indexOf(c, from);
        return at < 0 ? m_html.size() : at + 1;
    }

    // "<br/>" reads "br".
    qsizetype nameEnd(qsizetype from) const
    {
        qsizetype i = from;
        while (i < m_html.size() && !isSpace(m_html[i]) && m_html[i] != u'/' && m_html[i] != u'>')
            ++i;
        return i;
    }

    // The blank stands for the block edge or line break of every non-inline tag, void ones
    // included, so "a<br>b" reads "a b".
    void separate(Kind kind)
    {
        if (kind != Kind::Inline)
            m_raw += u' ';
    }

    qsizetype endTag(qsizetype from)
    {
        const qsizetype end = nameEnd(from);
        const QStringView name = m_html.mid(from, end - from);
        // An end tag's attributes are skipped by looking straight for '>'.
        const qsizetype close = m_html.indexOf(u'>', end);
        if (close < 0)
            return m_html.size();   // the page ends inside the tag
        const qsizetype after = close + 1;
        // Only end tags of the tracked name count; at zero the end is recorded before this tag's
        // own blank. Afterwards the depth stays 0 and this test fails.
        if (m_elementDepth > 0 && name.compare(m_elementName, Qt::CaseInsensitive) == 0 && --m_elementDepth == 0)
            m_elementEnd = m_raw.size();
        separate(kindOf(name));
        return after;
    }

    qsizetype startTag(qsizetype from)
    {
        const qsizetype n = m_html.size();
        const qsizetype end = nameEnd(from);
        const QStringView name = m_html.mid(from, end - from);
        bool hasId = false;
        qsizetype i = end;
        while (true) {
            // A '/' between attributes counts as a blank, so "<img/src=x>" reads one attribute.
            while (i < n && (isSpace(m_html[i]) || m_html[i] == u'/'))
                ++i;
            if (i >= n)
                return n;   // the page ends inside the tag
            if (m_html[i] == u'>')
                break;
            const qsizetype nameStart = i;
            ++i;   // an attribute's name may start with '='
            while (i < n && !isSpace(m_html[i]) && m_html[i] != u'/' && m_html[i] != u'>' && m_html[i] != u'=')
                ++i;
            const QStringView attribute = m_html.mid(nameStart, i - nameStart);
            while (i < n && isSpace(m_html[i]))
                ++i;
            // An attribute without '=' has no value; the loop goes on at the character that ended
            // its name.
            if (i >= n || m_html[i] != u'=')
                continue;
            ++i;
            while (i < n && isSpace(m_html[i]))
                ++i;
            if (i >= n)
                return n;
            QStringView value;
            if (m_html[i] == u'"' || m_html[i] == u'\'') {
                const qsizetype close = m_html.indexOf(m_html[i], i + 1);
                if (close < 0)
                    return n;   // a value never closed: the page ends inside the tag
                value = m_html.mid(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const qsizetype start = i;
                // An unquoted value runs to a blank or '>'; a '/' stays in it, as in href=a/b.
                while (i < n && !isSpace(m_html[i]) && m_html[i] != u'>')
                    ++i;
                value = m_html.mid(start, i - start);
            }
            // Compared trimmed and case-insensitively: id=" Main " matches "main".
            if (!m_id.isEmpty() && attribute.compare(u"id", Qt::CaseInsensitive) == 0
                && value.trimmed().compare(m_id, Qt::CaseInsensitive) == 0)
                hasId = true;
        }
        const qsizetype after = i + 1;
        const Kind kind = kindOf(name);
        // The blank comes before the element opens, so `m_elementStart` below falls after it.
        separate(kind);
        // Script and style content never reaches the text, even inside the tracked element.
        if (kind == Kind::HiddenRawText)
            return rawTextEnd(name, after);
        if (kind == Kind::Void)
            return after;
        // Counting only tags of the element's name needs no stack: "<div
        // id=x><p><div></div></div>" closes at the second "</div>".
        if (m_elementDepth > 0 && name.compare(m_elementName, Qt::CaseInsensitive) == 0)
            ++m_elementDepth;
        else if (hasId && m_elementStart < 0) {
            m_elementName = name;
            m_elementDepth = 1;
            // Only the first match is tracked: once `m_elementStart` is set, later ids are
            // ignored.
            m_elementStart = m_raw.size();
        }
        return after;
    }

    // Past the end tag of a script or style whose content starts at `from`; its content is not shown.
    qsizetype rawTextEnd(QStringView name, qsizetype from)
    {
        const qsizetype n = m_html.size();
        qsizetype i = from;
        while (true) {
            const qsizetype close = m_html.indexOf(u"</", i);
            if (close < 0)
                return n;
            const qsizetype nameStart = close + 2;
            // Only "</", the same name, then a blank, '/' or '>' ends the element; "</scripts>" or
            // "</b>" inside a script is passed over.
            if (m_html.mid(nameStart, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
                const qsizetype after = nameStart + name.size();
                if (after >= n)
                    return n;
                if (isSpace(m_html[after]) || m_html[after] == u'/' || m_html[after] == u'>') {
                    // Keeps the words on either side of the element apart.
                    m_raw += u' ';
                    return skipPast(u'>', after);
                }
            }
            // Resuming past "</" keeps every search moving forward.
            i = nameStart;
        }
    }

    QStringView m_html;
    QStringView m_id;
    // Text outside tags as written, references still encoded, with the blanks `separate` adds.
    QString m_raw;
    QStringList m_comments;
    QStringView m_elementName;
    // Open tags of the tracked element's name, itself included; zero once it has closed.
    int m_elementDepth = 0;
    // Offset into `m_raw` where the tracked element's text begins, -1 until one is found.
    qsizetype m_elementStart = -1;
    qsizetype m_elementEnd = -1;
};

} // namespace

PageText readPageText(QStringView html, QStringView elementId)
{
    return Reader(html, elementId).read();
}

} // namespace text
