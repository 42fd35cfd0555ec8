#include "model/KVRModelServices.h"

#include "model/KVRJSONReading.h"
#include "service/KVR4ChanAPI.h"

#include <iterator>

namespace kvrmodel {

namespace {

bool isJsonNull(const QVariant &value)
{
    return value.metaType().id() == QMetaType::Nullptr;
}

bool isPresent(const QVariant &value)
{
    return value.isValid() && !isJsonNull(value);
}

// The one source a title is made from: the subject when there is one, else the comment; JSON null in
// either place means there is no title. Older threads send an empty subject where they have none, and are
// titled by their comment like threads that send no subject. Never a null QString: callers put it
// straight into labels and dictionaries.
QString titleSource(const QVariant &subject, const QVariant &comment)
{
    QString source;
    if (isJsonNull(subject) || isJsonNull(comment))
        source = QString();
    else if (isPresent(subject) && !subject.toString().isEmpty())
        source = subject.toString();
    else if (isPresent(comment))
        source = comment.toString();
    return source.isNull() ? QStringLiteral("") : source;
}

} // namespace

int capcodeValue(const QString &capCode)
{
    if (capCode == QLatin1String("mod"))
        return 1;
    if (capCode == QLatin1String("admin"))
        return 2;
    if (capCode == QLatin1String("admin_highlight"))
        return 4;
    if (capCode == QLatin1String("developer"))
        return 3;
    return 0;
}

QString titleHTML(const QVariant &subject, const QVariant &comment)
{
    return titleSource(subject, comment);
}

QString titleHTML(const QString &subject, const QString &comment)
{
    return titleSource(subject.isNull() ? QVariant() : QVariant(subject),
                       comment.isNull() ? QVariant() : QVariant(comment));
}

ThreadCounts threadCounts(const QVariantList &posts)
{
    ThreadCounts counts;
    if (posts.isEmpty())
        return counts;
    const QVariantMap first = posts.first().toMap();
    counts.replies = kvrjson::integer(first, QStringLiteral("replies"), -1);
    counts.images = kvrjson::integer(first, QStringLiteral("images"), -1);
    const bool hasReplies = counts.replies >= 0;
    const bool hasImages = counts.images >= 0;
    if (hasReplies && hasImages)
        return counts;
    qint64 replies = 0;
    qint64 images = 0;
    for (qsizetype i = 1; i < posts.size(); ++i) {
        if (posts.at(i).typeId() != QMetaType::QVariantMap)
            continue;
        ++replies;
        // A post has a file when it names one, as a post object tells it.
        if (!kvrjson::text(posts.at(i).toMap(), QStringLiteral("filename")).isNull())
            ++images;
    }
    if (!hasReplies)
        counts.replies = replies;
    if (!hasImages)
        counts.images = images;
    return counts;
}

QString fileSizeText(double bytes)
{
    static const char *const units[] = {"bytes", "KB", "MB", "GB", "TB"};
    constexpr size_t lastUnit = std::size(units) - 1;
    size_t unit = 0;
    double value = bytes;
    while (value > 1024 && unit < lastUnit) {
        value *= 1.0 / 1024;
        ++unit;
    }
    return QString::asprintf("%4.2f %s", value, units[unit]);
}

QUrl mediaURL(const QString &tim, const QString &ext, const QString &board, bool thumbnail)
{
    if (tim.isEmpty() || ext.isEmpty())
        return QUrl();
    return KVR4ChanAPI::sharedInstance().imageURLWithImageIdentifierWithExtensionForBoardIsThumbnail(tim, ext, board,
                                                                                                    thumbnail);
}

QUrl flagURL(const QString &countryCode, bool boardOwn)
{
    if (countryCode.isEmpty() || countryCode == QLatin1String("XX"))
        return QUrl();
    return KVR4ChanAPI::sharedInstance().flagImageURLFromCountryNameTroll(countryCode, boardOwn);
}

void creationAndLastPostDates(const QVariantMap &thread, QDateTime &creation, QDateTime &lastPost)
{
    creation = QDateTime::fromSecsSinceEpoch(kvrjson::integer(thread, QStringLiteral("time")));
    lastPost = creation;
    const auto replies = thread.constFind(QStringLiteral("last_replies"));
    if (replies != thread.constEnd()) {
        const QVariantList list = replies->toList();
        const qint64 time = list.isEmpty() ? 0 : kvrjson::integer(list.constLast().toMap(), QStringLiteral("time"));
        lastPost = QDateTime::fromSecsSinceEpoch(time);
    }
}

} // namespace kvrmodel
