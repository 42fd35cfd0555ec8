/*
 * Plain text helpers: byte counts go to the model's file-size formatter, and reply and image
 * counts pick a singular or plural word.
 */
#include "common/KVRUitilities.h"

#include "model/KVRModelServices.h"

QString KVRUitilities::transformedValue(double bytes)
{
    return kvrmodel::fileSizeText(bytes);
}

QString KVRUitilities::repliesStringWithCount(qint64 count)
{
    return count == 1 ? QStringLiteral("reply") : QStringLiteral("replies");
}

QString KVRUitilities::imagesStringWithCount(qint64 count)
{
    return count == 1 ? QStringLiteral("image") : QStringLiteral("images");
}
