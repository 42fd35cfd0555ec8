/*
 * Escapes and decodes HTML character references. unescapeHTMLEntities copies the text between '&'s
 * and hands each '&' to decodeReference. That function decodes a numeric reference, or a named one
 * ("apos" is checked before libxml2's entity table), and answers the index after its ';'. When it
 * recognises no reference, the '&' stays as text and scanning resumes just after it.
 */
#include "platform/text/html_renderer.h"

#include <libxml/HTMLparser.h>

namespace text {

QString escapeHTMLEntities(const QString &text)
{
    QString out;
    // Reserves an eighth extra for references longer than the characters they replace.
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

namespace {

void appendCodePoint(QString &out, char32_t cp)
{
    // References to nothing, to surrogates or beyond Unicode read as the replacement character.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = 0xFFFD;
    out += QString::fromUcs4(&cp, 1);
}

// Decodes the reference starting at text[i] == '&'; answers the index after it, or i when it is none.
qsizetype decodeReference(const QString &text, qsizetype i, QString &out)
{
    // A reference is short: looking further for its ';' would make a text of many '&' cost its length
    // squared.
    const qsizetype inReach = QStringView(text).mid(i + 1, 33).indexOf(u';');
    if (inReach < 0)
        return i;
    const qsizetype semicolon = i + 1 + inReach;
    const QStringView body = QStringView(text).mid(i + 1, semicolon - i - 1);
    if (body.isEmpty())
        return i;
    if (body[0] == u'#') {
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        const QStringView digits = body.mid(hex ? 2 : 1);
        // More than eight digits is refused before conversion, so the value fits a uint. An
        // out-of-range value such as "&#x110000;" passes here and becomes U+FFFD in
        // appendCodePoint.
        if (digits.isEmpty() || digits.size() > 8)
            return i;
        bool ok = false;
        const uint cp = digits.toUInt(&ok, hex ? 16 : 10);
        if (!ok)
            return i;
        appendCodePoint(out, cp);
        return semicolon + 1;
    }
    for (QChar c : body) {
        // Names are ASCII letters and digits only, so the toLatin1 below loses nothing.
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80))
            return i;
    }
    if (body == u"apos") {
        out += u'\'';
        return semicolon + 1;
    }
    const QByteArray name = body.toLatin1();
    const htmlEntityDesc *entity = htmlEntityLookup(reinterpret_cast<const xmlChar *>(name.constData()));
    if (!entity)
        return i;
    appendCodePoint(out, entity->value);
    return semicolon + 1;
}

} // namespace

QString unescapeHTMLEntities(const QString &text)
{
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (amp >= 0) {
        out.append(QStringView(text).mid(from, amp - from));
        const qsizetype next = decodeReference(text, amp, out);
        // An unrecognised '&' is kept and scanning goes on after it. For example, "&&amp;" fails
        // at index 0, because its body "&amp" holds a '&', then decodes at index 1, giving "&&".
        if (next == amp) {
            out += u'&';
            from = amp + 1;
        } else {
            from = next;
        }
        amp = text.indexOf(u'&', from);
    }
    out.append(QStringView(text).mid(from));
    return out;
}

} // namespace text
