// Text, HTML and time helpers of KVRSharedMethods.
#include "common/KVRSharedMethods.h"
#include "model/KVRJSONReading.h"

#include "platform/text/html_renderer.h"
#include "theme/KVRColours.h"

#include <QLocale>
#include <QStringDecoder>

namespace {

bool isJsonNull(const QVariant &value)
{
    return value.metaType().id() == QMetaType::Nullptr;
}

bool isPresent(const QVariant &value)
{
    return value.isValid() && !isJsonNull(value);
}

// The one source a title is made from: the subject when present, else the comment; JSON null in either
// place means there is no title. Never a null QString: callers put it straight into labels and dictionaries.
QString titleSource(const QVariant &subject, const QVariant &comment)
{
    QString source;
    if (isJsonNull(subject) || isJsonNull(comment))
        source = QString();
    else if (isPresent(subject))
        source = subject.toString();
    else if (isPresent(comment))
        source = comment.toString();
    return source.isNull() ? QStringLiteral("") : source;
}

constexpr qsizetype TitleLimit = 200;

// The first 200 UTF-16 units and "…" for longer texts. A cut between the halves of a surrogate pair
// would leave a broken character (shown as a replacement box, and invalid when encoded), so the cut then
// falls one unit earlier.
QString limitedTitle(const QString &text)
{
    if (text.size() <= TitleLimit)
        return text;
    qsizetype cut = TitleLimit;
    if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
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
    const QString source = titleSource(subject, comment);
    const std::optional<text::AttributedString> rendered = attributedStringFromHTML(source);
    if (!rendered)
        return QStringLiteral("");
    const QString plain = rendered->string().isNull() ? QStringLiteral("") : rendered->string();
    return limitText ? limitedTitle(plain) : plain;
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
    return titleSource(subject, comment);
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
        qsizetype from = 0;
        while ((from = comment.indexOf(quote, from)) >= 0) {
            const qsizetype end = from + quote.size();
            if (end < comment.size() && comment.at(end).isDigit()) {
                from = end;
                continue;
            }
            comment.insert(end, marker);
            from = end + marker.size();
        }
    }
    comment.replace(QStringLiteral("<span class=\"deadlink\">&gt;&gt;"),
                    QStringLiteral("<span class=\"deadlink\">[!] &gt;&gt;"));
}

const QCalendar &KVRSharedMethods::sharedCalendar()
{
    static const QCalendar calendar(QCalendar::System::Gregorian);
    return calendar;
}

QString KVRSharedMethods::stringFromIntegerSuffix(qint64 value, const QString &suffix)
{
    return QString::number(value) + QLatin1Char(' ') + suffix;
}

QString KVRSharedMethods::timeDifferenceBetweenStart(const QDateTime &date, const QDateTime &now)
{
    // Calendar arithmetic in local time, as the reader's clock shows it: a year is a calendar year and a
    // day a calendar day, so daylight-saving changes do not shift the counts.
    //
    // A date out of range (the service's "time" can be any number) is invalid and has no age; each step
    // below stops at the first invalid date, since an invalid date compares below every valid one.
    if (!date.isValid() || !now.isValid())
        return QStringLiteral("?");
    QDateTime from = date.toLocalTime();
    QDateTime to = now.toLocalTime();
    if (!from.isValid() || !to.isValid())
        return QStringLiteral("?");
    const bool negative = from > to;
    if (negative)
        std::swap(from, to);

    const auto fits = [&to](const QDateTime &candidate) { return candidate.isValid() && candidate <= to; };
    const QCalendar &calendar = sharedCalendar();
    int years = to.date().year(calendar) - from.date().year(calendar);
    // At most one step back: adding the difference in calendar years overshoots by less than a year.
    if (years > 0 && !fits(from.addYears(years)))
        --years;
    const QDateTime afterYears = from.addYears(years);
    if (!fits(afterYears))
        return QStringLiteral("?");

    qint64 days = afterYears.daysTo(to);
    // daysTo counts calendar days; a daylight-saving change can put the last one a few hours out.
    if (days > 0 && !fits(afterYears.addDays(days)))
        --days;
    if (fits(afterYears.addDays(days + 1)))
        ++days;
    const QDateTime afterDays = afterYears.addDays(days);
    if (days < 0 || !fits(afterDays))
        return QStringLiteral("?");
    const qint64 rest = afterDays.msecsTo(to) / 1000;

    const qint64 sign = negative ? -1 : 1;
    const struct {
        qint64 count;
        const char *unit;
    } parts[] = {
        {years, "y"}, {days, "d"}, {rest / 3600, "h"}, {rest / 60 % 60, "m"}, {rest % 60, "s"},
    };
    for (const auto &part : parts) {
        if (part.count != 0)
            return stringFromIntegerSuffix(sign * part.count, QString::fromLatin1(part.unit));
    }
    return QStringLiteral("?");
}

QString KVRSharedMethods::dateStringFromDate(const QDateTime &date)
{
    return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

void KVRSharedMethods::setCreationDateAndLastPostDateFromPostDictionary(QDateTime *creationDate,
                                                                       QDateTime *lastPostDate,
                                                                       const QVariantMap &postDictionary)
{
    const QDateTime created = QDateTime::fromSecsSinceEpoch(kvrjson::integer(postDictionary, QStringLiteral("time")));
    QDateTime last = created;
    const auto replies = postDictionary.constFind(QStringLiteral("last_replies"));
    if (replies != postDictionary.constEnd()) {
        const QVariantList list = replies->toList();
        const qint64 time = list.isEmpty() ? 0 : kvrjson::integer(list.constLast().toMap(), QStringLiteral("time"));
        last = QDateTime::fromSecsSinceEpoch(time);
    }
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
