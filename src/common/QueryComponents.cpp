/*
 * Turns an address's query into a map from each decoded key to all its decoded values.
 * queryComponents takes the fully encoded query, dictionaryFromQueryComponents splits it into
 * pairs, and stringByDecodingURLFormat decodes each side; a pair whose key or value fails is
 * dropped.
 */
#include "common/QueryComponents.h"

#include <QStringDecoder>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<QString> stringByDecodingURLFormat(const QString &text)
{
    QString spaced = text;
    // Plus becomes a space before percent decoding, so an escaped %2B still comes out as a literal
    // plus.
    spaced.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QByteArray utf8 = spaced.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        // Both hex digits must exist and be valid: "%4" at the end or "%zz" fails the whole string
        // instead of passing through.
        const int high = i + 1 < utf8.size() ? hexValue(utf8.at(i + 1)) : -1;
        const int low = i + 2 < utf8.size() ? hexValue(utf8.at(i + 2)) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        // Example: "%2F" gives 2 * 16 + 15 = 47, one byte; i then skips the two digits just read.
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QueryDictionary dictionaryFromQueryComponents(const QString &query)
{
    QueryDictionary result;
    const QStringList parts = query.split(QLatin1Char('&'));
    for (const QString &part : parts) {
        const QStringList pieces = part.split(QLatin1Char('='));
        if (pieces.size() < 2)
            continue;
        const std::optional<QString> key = stringByDecodingURLFormat(pieces.at(0));
        const std::optional<QString> value = stringByDecodingURLFormat(pieces.at(1));
        if (!key || !value)
            continue;
        // Repeated keys collect in order: "a=1&a=2" gives a mapped to "1", "2".
        result[*key].append(*value);
    }
    return result;
}

std::optional<QueryDictionary> queryComponents(const QUrl &url)
{
    if (!url.hasQuery())
        return std::nullopt;
    return dictionaryFromQueryComponents(url.query(QUrl::FullyEncoded));
}
