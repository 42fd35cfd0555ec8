// Text, HTML and time helpers of KVRSharedMethods.
#include "common/KVRSharedMethods.h"
#include "model/KVRModelServices.h"

#include "platform/text/html_renderer.h"
#include "theme/KVRColours.h"

#include <QHash>
#include <QLocale>
#include <QStringDecoder>

#include <cstdlib>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr qsizetype TitleLimit = 200;
// A teaser fills a tile with the whole comment; the board takes 2,000 characters.
constexpr qsizetype TeaserLimit = 4000;
// Markup read for a title: far beyond the markup of the longest comment the board takes (quote links,
// line breaks and spoilers around 2,000 characters make some 15,000).
constexpr qsizetype TitleMarkupLimit = 32768;
// A title shows 200 characters: even quote links throughout make those of some 1,200 units of markup.
constexpr qsizetype ShortTitleMarkupLimit = 8192;

// The first `limit` UTF-16 units and "…" for longer texts. A cut between the halves of a surrogate pair
// would leave a broken character (shown as a replacement box, and invalid when encoded), so the cut then
// falls one unit earlier.
QString cutText(const QString &text, qsizetype limit, bool mark)
{
    if (text.size() <= limit)
        return text;
    qsizetype cut = limit;
    if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
        --cut;
    return mark ? text.left(cut) + QChar(0x2026) : text.left(cut);
}

// The first `limit` units of markup, ending before a tag the limit would cut (a "<" left at the end
// reads as text).
QString markupPrefix(const QString &html, qsizetype limit)
{
    QString prefix = cutText(html, limit, false);
    if (prefix.size() == html.size())
        return prefix;
    const qsizetype open = prefix.lastIndexOf(u'<');
    if (open >= 0 && prefix.indexOf(u'>', open) < 0)
        prefix.truncate(open);
    return prefix;
}

QString limitedTitle(const QString &text)
{
    return cutText(text, TitleLimit, true);
}

} // namespace

std::optional<text::AttributedString> KVRSharedMethods::attributedStringFromHTML(const QString &html)
{
    if (html.isNull())
        return std::nullopt;
    text::HtmlOptions options;
    options.baseURL = QStringLiteral("applewebdata://0");
    options.defaultHeadIndent = 0;
    options.defaultStyleSheet = KVRColours::CSS();
    const QByteArray utf8 = html.toUtf8();
    return text::attributedStringFromHTML(QByteArrayView(utf8), options);
}

text::LinkAttributes KVRSharedMethods::linkAttributesForZelAttributedLabel()
{
    text::LinkAttributes attributes;
    attributes.underline = false;
    attributes.foreground = KVRColours::linkTextColor();
    return attributes;
}

text::LinkAttributes KVRSharedMethods::activeLinkAttributesForZelAttributedLabel()
{
    text::LinkAttributes attributes;
    attributes.backgroundFill = QColor::fromRgbF(0.5, 0.5, 0.5, 0.5);
    attributes.cornerRadius = 1.0;
    attributes.fillPadding = 1.0;
    return attributes;
}

QString KVRSharedMethods::stringFromHTMLSubjectCommentLimitText(const QVariant &subject, const QVariant &comment,
                                                                bool limitText)
{
    const QString source = kvrmodel::titleHTML(subject, comment);
    const qsizetype markupLimit = limitText ? ShortTitleMarkupLimit : TitleMarkupLimit;
    const bool markupCut = source.size() > markupLimit;
    const std::optional<text::AttributedString> rendered = attributedStringFromHTML(markupPrefix(source, markupLimit));
    if (!rendered)
        return QStringLiteral("");
    const QString plain = rendered->string().isNull() ? QStringLiteral("") : rendered->string();
    if (limitText)
        return limitedTitle(markupCut && plain.size() <= TitleLimit ? plain + QChar(0x2026) : plain);
    // A text cut short says so, as a title does.
    return cutText(markupCut && plain.size() <= TeaserLimit ? plain + QChar(0x2026) : plain, TeaserLimit, true);
}

QString KVRSharedMethods::limitedTitleText(const QString &title)
{
    return limitedTitle(title);
}

QString KVRSharedMethods::boundedTitleHTML(const QString &html)
{
    return markupPrefix(html, ShortTitleMarkupLimit);
}

std::optional<QString> KVRSharedMethods::stringFromDataWithColourScheme(const QByteArray &data, int colourScheme)
{
    Q_UNUSED(colourScheme)
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString KVRSharedMethods::titleHTMLFromHTMLSubjectComment(const QVariant &subject, const QVariant &comment)
{
    return kvrmodel::titleHTML(subject, comment);
}

QString KVRSharedMethods::stringByRemovingLinesFromString(const QString &string)
{
    QString result = string;
    for (QChar &c : result) {
        const char16_t u = c.unicode();
        if ((u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return result;
}

void KVRSharedMethods::addOPIdentifierToCommentWithPostID(QString &comment, const QString &postID)
{
    if (!postID.isEmpty()) {
        // Post numbers are digits, so a match followed by another digit is a longer number (a quote of 1001
        // when the opening post is 100) and stays unmarked.
        const QString quote = QStringLiteral("\"quotelink\">&gt;&gt;") + postID;
        const QString marker = QStringLiteral(" [OP]");
        // The marked comment is built in one pass: inserting each mark in place moved the rest of the
        // comment every time, quadratic in a long post that quotes the opening post throughout.
        QString marked;
        qsizetype copied = 0;
        qsizetype from = 0;
        while ((from = comment.indexOf(quote, from)) >= 0) {
            const qsizetype end = from + quote.size();
            from = end;
            if (end < comment.size() && comment.at(end).isDigit())
                continue;
            if (copied == 0)
                marked.reserve(comment.size() + 16 * marker.size());
            marked.append(QStringView(comment).mid(copied, end - copied)).append(marker);
            copied = end;
        }
        if (copied > 0) {
            marked.append(QStringView(comment).mid(copied));
            comment = std::move(marked);
        }
    }
    // Each dead quote shows "[!] " before its arrows. The board writes a dead quote typed with one arrow too
    // many (">>>34511118") as that arrow followed by the dead quote: the arrows right before the mark go into
    // the dead quote behind it, so the board's text stays whole and the mark stands before all of it.
    const QString dead = QStringLiteral("<span class=\"deadlink\">&gt;&gt;");
    const QString open = QStringLiteral("<span class=\"deadlink\">");
    const QString arrow = QStringLiteral("&gt;");
    QString marked;
    qsizetype copied = 0;
    qsizetype from = 0;
    while ((from = comment.indexOf(dead, from)) >= 0) {
        qsizetype arrows = from;
        while (arrows - arrow.size() >= copied && QStringView(comment).mid(arrows - arrow.size(), arrow.size()) == arrow)
            arrows -= arrow.size();
        marked.append(QStringView(comment).mid(copied, arrows - copied))
            .append(open)
            .append(QStringLiteral("[!] "))
            .append(QStringView(comment).mid(arrows, from - arrows));
        copied = from + open.size();
        from += dead.size();
    }
    if (copied > 0) {
        marked.append(QStringView(comment).mid(copied));
        comment = std::move(marked);
    }
}

const QCalendar &KVRSharedMethods::sharedCalendar()
{
    return kvrmodel::gregorianCalendar();
}

QString KVRSharedMethods::stringFromIntegerSuffix(qint64 value, const QString &suffix)
{
    return kvrmodel::countText(value, suffix);
}

QString KVRSharedMethods::timeDifferenceBetweenStart(const QDateTime &date, const QDateTime &now)
{
    return kvrmodel::relativeTime(date, now);
}

QString KVRSharedMethods::timeDifferenceStepByStep(const QDateTime &date, const QDateTime &now)
{
    return kvrmodel::relativeTimeStepByStep(date, now);
}

QString KVRSharedMethods::ageText(bool negative, qint64 years, qint64 days, qint64 seconds)
{
    return kvrmodel::ageText(negative, years, days, seconds);
}

QString KVRSharedMethods::dateStringFromDate(const QDateTime &date)
{
    return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

void KVRSharedMethods::setCreationDateAndLastPostDateFromPostDictionary(QDateTime *creationDate,
                                                                       QDateTime *lastPostDate,
                                                                       const QVariantMap &postDictionary)
{
    QDateTime created;
    QDateTime last;
    kvrmodel::creationAndLastPostDates(postDictionary, created, last);
    if (creationDate)
        *creationDate = created;
    if (lastPostDate)
        *lastPostDate = last;
}

QVariant KVRSharedMethods::objectForKeyInDictionary(const QString &key, const QVariant &dictionary)
{
    if (!dictionary.isValid())
        return QVariant();
    const QVariantMap map = dictionary.toMap();
    const auto it = map.constFind(key);
    return it == map.constEnd() ? QVariant() : *it;
}

QVariant KVRSharedMethods::safeObjectWithObject(const QVariant &object)
{
    return object.isValid() ? object : QVariant::fromValue(nullptr);
}
