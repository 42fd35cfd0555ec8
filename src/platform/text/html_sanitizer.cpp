#include "platform/text/html_sanitizer.h"

#include <QList>
#include <QRandomGenerator>

#include <climits>
#include <utility>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

namespace text {

namespace {

// Elements whose content is no text for a reader (programs, styles, embedded documents, a list's
// choices): dropped whole. They are the ones the comment renderer hides, so a page shows the same text
// as the thread view (the content of a drawing, a formula or a player is text to both). Elements a
// browser takes as empty (embed, frame) are not among them: the parser may hang the text after them
// inside them.
const QSet<QString> &droppedWithContent()
{
    static const QSet<QString> names{
        QStringLiteral("script"), QStringLiteral("style"),    QStringLiteral("template"), QStringLiteral("title"),
        QStringLiteral("iframe"), QStringLiteral("object"),   QStringLiteral("noscript"), QStringLiteral("select"),
        QStringLiteral("head")};
    return names;
}

const QSet<QString> &voidElements()
{
    static const QSet<QString> names{QStringLiteral("br"), QStringLiteral("wbr"), QStringLiteral("hr"), QStringLiteral("img")};
    return names;
}

QString fromXml(const xmlChar *s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString();
}

void escapeInto(QString &out, QStringView text, bool attribute)
{
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"':
            if (attribute) {
                out += QLatin1String("&quot;");
                break;
            }
            out += c;
            break;
        case 0: break;   // never valid in a page
        default: out += c;
        }
    }
}

constexpr qsizetype kMaxOutputDepth = 64;

class Writer
{
public:
    // `endMark`: the name of the element put after the input, which must not show if the input's end
    // left it inside text or a value (an attribute left open).
    Writer(const SanitizePolicy &policy, const QString &endMark)
        : m_policy(policy)
        , m_endMark(endMark)
    {
    }

    void walk(xmlNodePtr node)
    {
        for (xmlNodePtr n = node; n && !m_full; n = n->next) {
            if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
                text(fromXml(n->content));
                continue;
            }
            if (n->type != XML_ELEMENT_NODE)
                continue;   // comments, processing instructions, doctype: nothing a reader sees
            const QString name = fromXml(n->name).toLower();
            if (droppedWithContent().contains(name))
                continue;
            const auto allowed = m_policy.elements.constFind(name);
            // Where addresses are found, a word break is left out, so that an address it splits is
            // found whole (the text it breaks reads the same without it).
            const bool wordBreak = name == QLatin1String("wbr") && m_policy.detectLinks;
            // Past a depth no real markup reaches, elements are written as their content only: a browser
            // builds such a tree differently (and lost what followed it).
            if (allowed == m_policy.elements.cend() || m_closing.size() >= kMaxOutputDepth || wordBreak) {
                // A picture that is not shown is its alternative text, as in a browser that loads none.
                if (name == QLatin1String("img")) {
                    xmlChar *alt = xmlGetProp(n, BAD_CAST "alt");
                    text(fromXml(alt).simplified());
                    xmlFree(alt);
                }
                walk(n->children);
                continue;
            }
            QHash<QString, QString> attributes;
            QList<QPair<QString, QString>> ordered;
            for (xmlAttrPtr a = n->properties; a; a = a->next) {
                const QString attr = fromXml(a->name).toLower();
                if (!allowed->contains(attr) || attributes.contains(attr))
                    continue;
                xmlChar *v = xmlNodeListGetString(n->doc, a->children, 1);
                const QString value = fromXml(v);
                xmlFree(v);
                if (value.contains(m_endMark))
                    continue;
                if (m_policy.acceptAttribute && !m_policy.acceptAttribute(name, attr, value))
                    continue;
                attributes.insert(attr, value);
                ordered.append({attr, value});
            }
            if (m_policy.acceptElement && !m_policy.acceptElement(name, attributes)) {
                walk(n->children);
                continue;
            }
            QString open = QLatin1Char('<') + name;
            for (const auto &[attr, value] : ordered) {
                open += QLatin1Char(' ') + attr + QLatin1String("=\"");
                escapeInto(open, value, true);
                open += QLatin1Char('"');
            }
            open += QLatin1Char('>');
            const bool isVoid = voidElements().contains(name);
            const QString close = isVoid ? QString() : QStringLiteral("</%1>").arg(name);
            flushText();
            if (m_full || !fits(cost(open) + cost(close))) {
                m_full = true;
                break;
            }
            put(open);
            if (isVoid) {
                // The parser hangs what follows an element it does not know to be empty (wbr) inside it:
                // that content belongs after the element.
                walk(n->children);
                continue;
            }
            const bool link = name == QLatin1String("a");
            m_linkDepth += link ? 1 : 0;
            m_closing.append(close);
            m_closingCost += cost(close);
            walk(n->children);
            flushText();
            m_closing.removeLast();
            m_closingCost -= cost(close);
            m_linkDepth -= link ? 1 : 0;
            put(close);
        }
    }

    SanitizeResult finish(bool readWhole)
    {
        flushText();
        // Past the budget: the elements still open are closed, so the page stays well formed.
        while (!m_closing.isEmpty())
            put(m_closing.takeLast());
        return {m_out, m_full, !readWhole, m_detected};
    }

private:
    qsizetype cost(QStringView s) const { return m_policy.cost ? m_policy.cost(s) : s.size(); }
    bool fits(qsizetype more) const { return m_policy.budget < 0 || m_spent + more + m_closingCost <= m_policy.budget; }

    void put(const QString &s)
    {
        m_out += s;
        m_spent += cost(s);
    }

    // Text is gathered up to the next element written, so an address is looked for in all of it.
    void text(QString raw)
    {
        if (raw.contains(m_endMark))
            raw.remove(QLatin1Char('<') + m_endMark + QLatin1Char('>')).remove(m_endMark);
        m_pending += raw;
    }

    void flushText()
    {
        if (m_pending.isEmpty())
            return;
        const QString raw = std::exchange(m_pending, QString());
        if (!m_policy.detectLinks || m_linkDepth > 0) {
            plainText(raw);
            return;
        }
        qsizetype at = 0;
        for (const DetectedLink &found : m_policy.detectLinks(raw)) {
            plainText(QStringView(raw).mid(at, found.range.location - at).toString());
            at = found.range.end();
            const QString shown = raw.mid(found.range.location, found.range.length);
            if (m_full)
                return;
            if (m_policy.acceptAttribute && !m_policy.acceptAttribute(QStringLiteral("a"), QStringLiteral("href"), found.url)) {
                plainText(shown);
                continue;
            }
            QString open = QStringLiteral("<a href=\"");
            escapeInto(open, found.url, true);
            open += QLatin1String("\">");
            const QString close = QStringLiteral("</a>");
            if (!fits(cost(open) + cost(close))) {
                m_full = true;
                return;
            }
            put(open);
            m_closingCost += cost(close);
            plainText(shown);
            m_closingCost -= cost(close);
            put(close);
            m_detected << found.url;
        }
        plainText(raw.mid(at));
    }

    void plainText(const QString &raw)
    {
        if (m_full || raw.isEmpty())
            return;
        QString escaped;
        escapeInto(escaped, raw, false);
        const qsizetype c = cost(escaped);
        if (fits(c)) {
            m_out += escaped;
            m_spent += c;
            return;
        }
        // As much of the text as fits, cut between characters (never inside an entity or a surrogate pair).
        m_full = true;
        QString part;
        qsizetype spent = 0;
        QString piece;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            piece.clear();
            if (raw.at(i).isHighSurrogate() && i + 1 < raw.size())
                escapeInto(piece, QStringView(raw).mid(i++, 2), false);
            else
                escapeInto(piece, QStringView(raw).mid(i, 1), false);
            const qsizetype pc = cost(piece);
            if (!fits(spent + pc))
                break;
            part += piece;
            spent += pc;
        }
        m_out += part;
        m_spent += spent;
    }

    const SanitizePolicy &m_policy;
    const QString m_endMark;
    QString m_out;
    qsizetype m_spent = 0;
    QStringList m_closing;
    qsizetype m_closingCost = 0;
    bool m_full = false;
    QString m_pending;
    int m_linkDepth = 0;
    QStringList m_detected;
};

} // namespace

qsizetype percentEncodedSize(QStringView text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_' ||
            u == '~')
            n += 1;
        else if (u < 0x80)
            n += 3;
        else if (u < 0x800)
            n += 6;
        else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            n += 12;
            ++i;
        } else
            n += 9;
    }
    return n;
}

namespace {

// Whether the parser reached the end mark as markup: it is in the tree, and not inside an element whose
// content is dropped (an unclosed script, a list of choices, took the rest of the input with it).
bool reachedEndMark(xmlNodePtr node, const QByteArray &mark, bool inDropped)
{
    for (xmlNodePtr n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (qstrcmp(reinterpret_cast<const char *>(n->name), mark.constData()) == 0)
            return !inDropped;
        if (n->children && reachedEndMark(n->children, mark,
                                          inDropped || droppedWithContent().contains(fromXml(n->name).toLower())))
            return true;
    }
    return false;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isTagSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool startsWithNoCase(QByteArrayView text, qsizetype at, QByteArrayView prefix)
{
    return text.size() - at >= prefix.size() && text.sliced(at, prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

} // namespace

bool endsInsideMarkup(QByteArrayView html)
{
    // Where a browser reading the comment would stand: in text, or in one of a tag's parts.
    enum class State { Text, TagOpen, EndTagOpen, TagName, InTag, AttributeName, AfterAttributeName, BeforeValue,
                       QuotedValue, UnquotedValue };
    State state = State::Text;
    char quote = 0;
    QByteArray tagName;
    QByteArray lower; // the input in lower case, made when a script or style is met
    bool endTag = false;
    const qsizetype n = html.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = html[i];
        switch (state) {
        case State::Text:
            if (c == '<')
                state = State::TagOpen;
            break;
        case State::TagOpen:
            if (c == '!' || c == '?') {
                // A markup comment ends at "-->", any other declaration at ">".
                const bool comment = startsWithNoCase(html, i, "!--");
                const qsizetype end = comment ? html.indexOf("-->", i + 1) : html.indexOf('>', i);
                if (end < 0)
                    return true;
                i = end + (comment ? 2 : 0);
                state = State::Text;
            } else if (c == '/') {
                state = State::EndTagOpen;
            } else if (isAsciiLetter(c)) {
                state = State::TagName;
                endTag = false;
                tagName = QByteArray(1, char(c | 0x20));
            } else {
                state = State::Text; // "<" before anything else is text ("a < b")
                --i;
            }
            break;
        case State::EndTagOpen:
            if (isAsciiLetter(c)) {
                state = State::TagName;
                endTag = true;
                tagName = QByteArray(1, char(c | 0x20));
            } else {
                // "</>" is nothing; "</" before anything else is a comment up to ">".
                const qsizetype end = c == '>' ? i : html.indexOf('>', i);
                if (end < 0)
                    return true;
                i = end;
                state = State::Text;
            }
            break;
        case State::TagName:
        case State::InTag:
        case State::AttributeName:
        case State::AfterAttributeName:
        case State::UnquotedValue:
            if (c == '>') {
                state = State::Text;
                // Scripts and styles hold text, not markup, up to their end tag.
                if (!endTag && (tagName == "script" || tagName == "style")) {
                    if (lower.isEmpty())
                        lower = html.toByteArray().toLower();
                    const QByteArray close = "</" + tagName;
                    qsizetype at = i + 1;
                    for (;; ++at) {
                        at = lower.indexOf(close, at);
                        if (at < 0)
                            return true;
                        const qsizetype after = at + close.size();
                        if (after >= n || isTagSpace(html[after]) || html[after] == '/' || html[after] == '>')
                            break;
                    }
                    i = at - 1;
                }
            } else if (state == State::TagName) {
                if (isTagSpace(c) || c == '/')
                    state = State::InTag;
                else
                    tagName += char(isAsciiLetter(c) ? c | 0x20 : c);
            } else if (state == State::UnquotedValue) {
                if (isTagSpace(c))
                    state = State::InTag;
            } else if (c == '=' && state != State::InTag) {
                state = State::BeforeValue;
            } else if (isTagSpace(c) || c == '/') {
                if (state == State::AttributeName)
                    state = State::AfterAttributeName;
            } else if (state != State::AttributeName) {
                state = State::AttributeName;
            }
            break;
        case State::BeforeValue:
            if (c == '"' || c == '\'') {
                quote = c;
                state = State::QuotedValue;
            } else if (c == '>') {
                state = State::Text;
            } else if (!isTagSpace(c)) {
                state = State::UnquotedValue;
            }
            break;
        case State::QuotedValue:
            if (c == quote)
                state = State::InTag;
            break;
        }
    }
    return state != State::Text;
}

SanitizeResult sanitizeHTML(QByteArrayView html, const SanitizePolicy &policy)
{
    if (html.isEmpty())
        return {};
    // libxml2's global set-up must not run on two threads at once; a function-local static runs it once.
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    Q_UNUSED(initialised);
    // The fragment goes into a body of its own, as a browser would put it; nothing is fetched (NONET).
    // It is followed by an element of a name no input can know: the parser gives up on some input (a NUL
    // inside a tag, nesting past its depth limit) and keeps only what it read before, and whether it got
    // to that element says so, whatever the parser keeps of its own state once it is done.
    const QByteArray mark = QByteArrayLiteral("lumaret-end-")
                          + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    QByteArray page = QByteArrayLiteral("<!DOCTYPE html><html><body>");
    page.append(html.data(), html.size());
    page += '<' + mark + '>';
    if (page.size() > INT_MAX)
        return {QString(), false, true, {}};
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_COMPACT;
    htmlParserCtxtPtr context = htmlNewParserCtxt();
    if (!context)
        return {QString(), false, true, {}};
    htmlDocPtr doc = htmlCtxtReadMemory(context, page.constData(), int(page.size()), nullptr, "UTF-8", options);
    htmlFreeParserCtxt(context);
    if (!doc)
        return {QString(), false, true, {}};
    // The input is judged alone too: the end mark, or whatever follows the input, can close a tag the
    // input's end left open, and the parser then reads the mark whole.
    const bool readWhole = reachedEndMark(xmlDocGetRootElement(doc), mark, false) && !endsInsideMarkup(html);
    Writer writer(policy, QString::fromLatin1(mark));
    writer.walk(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return writer.finish(readWhole);
}

} // namespace text
