#include "model/KVRModelServices.h"

#include "common/KVRSharedMethods.h"
#include "common/KVRUitilities.h"
#include "service/KVR4ChanAPI.h"

namespace kvrmodel {

int capcodeValue(const QString &capCode)
{
    return KVRSharedMethods::capCodeValueFromString(capCode);
}

QString relativeTime(const QDateTime &date, const QDateTime &reference)
{
    return KVRSharedMethods::timeDifferenceBetweenStart(date, reference);
}

QString titleHTML(const QString &subject, const QString &comment)
{
    return KVRSharedMethods::titleHTMLFromHTMLSubjectComment(subject.isNull() ? QVariant() : QVariant(subject),
                                                             comment.isNull() ? QVariant() : QVariant(comment));
}

QString fileSizeText(double bytes)
{
    return KVRUitilities::transformedValue(bytes);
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
    return KVRSharedMethods::countryURLFromCodeTroll(countryCode, boardOwn);
}

void creationAndLastPostDates(const QVariantMap &thread, QDateTime &creation, QDateTime &lastPost)
{
    KVRSharedMethods::setCreationDateAndLastPostDateFromPostDictionary(&creation, &lastPost, thread);
}

} // namespace kvrmodel
