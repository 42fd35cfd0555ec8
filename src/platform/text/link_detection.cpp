/*
 * Finds web addresses in plain text in one forward scan: each possible start is checked against
 * three prefixes, extended to the first character that ends an address, trimmed of trailing
 * punctuation, and the scan resumes after it.
 */
#include "platform/text/link_detection.h"

namespace text {

namespace {

// Case-insensitive; near the end of `text` the slice is shorter than `prefix`, so it compares
// unequal.
bool startsWithAt(const QString &text, qsizetype i, QLatin1StringView prefix)
{
    return QStringView(text).mid(i, prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

bool endsAddress(QChar c)
{
    return c.isSpace() || c == u'<' || c == u'>' || c == u'"' || c == u'\u3000' || c.category() == QChar::Other_Control
        || c == QChar::ObjectReplacementCharacter;
}

} // namespace

std::vector<DetectedLink> detectWebAddresses(const QString &text)
{
    std::vector<DetectedLink> links;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        const bool candidate = (c == u'h' || c == u'H' || c == u'w' || c == u'W')
                            && (i == 0 || !(text[i - 1].isLetterOrNumber() || text[i - 1] == u'.' || text[i - 1] == u'/'));
        qsizetype prefix = 0;
        if (candidate) {
            if (startsWithAt(text, i, QLatin1StringView("https://")))
                prefix = 8;
            else if (startsWithAt(text, i, QLatin1StringView("http://")))
                prefix = 7;
            else if (startsWithAt(text, i, QLatin1StringView("www.")))
                prefix = 4;
        }
        if (!prefix) {
            ++i;
            continue;
        }
        qsizetype end = i + prefix;
        while (end < n && !endsAddress(text[end]))
            ++end;
        // Sentence punctuation after an address is not part of it; a closing bracket is only when the
        // address opened one.
        while (end > i + prefix) {
            const QChar last = text[end - 1];
            if (QStringView(u".,;:!?'").contains(last)) {
                --end;
                continue;
            }
            if (last == u')' || last == u']') {
                const QChar open = last == u')' ? u'(' : u'[';
                const QStringView body = QStringView(text).mid(i, end - i);
                if (body.count(open) < body.count(last)) {
                    --end;
                    continue;
                }
            }
            break;
        }
        if (end - i > prefix) {
            const QString address = text.mid(i, end - i);
            links.push_back({{int(i), int(end - i)},
                             prefix == 4 ? QStringLiteral("http://") + address : address});
        }
        // `end` is at least `i + prefix`, so the scan always advances.
        i = end;
    }
    return links;
}

} // namespace text
