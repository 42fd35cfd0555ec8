/*
 * Builds the thread objects of the catalogue and board index from a thread dictionary, and
 * compares them. fromDictionary reads each key through the kvrjson readers into Fields and hands
 * them to the constructor, which derives the image extension, capcode value, HTML title and
 * relative time. valueForKey serves the catalogue's sort by field name, and operator== compares
 * every stored member.
 */
#include "model/KVRThreadObject.h"

#include "model/KVRJSONReading.h"
#include "model/KVRModelServices.h"
#include "model/KVRPostObject.h"

KVRThreadObject::KVRThreadObject(Fields f)
    : m_threadID(std::move(f.threadID)),
      m_timestamp(std::move(f.timestamp)),
      m_subject(std::move(f.subject)),
      m_title(std::move(f.title)),
      m_replies(f.replies),
      m_images(f.images),
      m_thumbnailURL(std::move(f.thumbnailURL)),
      m_lastPostDate(std::move(f.lastPostDate)),
      m_creationDate(std::move(f.creationDate)),
      m_locked(f.locked),
      m_stickied(f.stickied),
      m_countryURL(std::move(f.countryURL)),
      m_countryCode(std::move(f.countryCode)),
      m_name(std::move(f.name)),
      m_capCode(std::move(f.capCode)),
      m_imageURL(std::move(f.imageURL)),
      m_imageExtension(kvrPathExtension(m_imageURL).toLower()),
      m_imageFilename(std::move(f.imageFilename))
{
    m_capcodeValue = kvrmodel::capcodeValue(m_capCode);
    // f.comment was not moved out above, so it is still intact here; it is not kept once the title
    // is made.
    m_htmlTitle = kvrmodel::titleHTML(m_subject, f.comment);
    // Measured against the clock at construction, so two objects built from one dictionary at
    // different moments can differ in relativeTime and then compare unequal.
    m_relativeTime = kvrmodel::relativeTime(m_creationDate, QDateTime::currentDateTimeUtc());
}

KVRThreadObject KVRThreadObject::fromDictionary(const QVariantMap &thread, const QString &board,
                                                const QString &title)
{
    Fields f;
    f.threadID = kvrjson::text(thread, QStringLiteral("no"));
    f.subject = kvrjson::text(thread, QStringLiteral("sub"));
    f.name = kvrjson::text(thread, QStringLiteral("name"));
    f.comment = kvrjson::text(thread, QStringLiteral("com"));
    f.title = title;
    f.replies = kvrjson::integer(thread, QStringLiteral("replies"), 0);
    f.images = kvrjson::integer(thread, QStringLiteral("images"), 0);
    f.timestamp = kvrjson::text(thread, QStringLiteral("time"));
    // Fills both dates through the references, from the dictionary's own keys.
    kvrmodel::creationAndLastPostDates(thread, f.creationDate, f.lastPostDate);
    f.imageFilename = kvrjson::text(thread, QStringLiteral("filename"));
    const QString tim = kvrjson::text(thread, QStringLiteral("tim"));
    const QString ext = kvrjson::text(thread, QStringLiteral("ext"));
    f.imageURL = kvrmodel::mediaURL(tim, ext, board, false);
    f.thumbnailURL = kvrmodel::mediaURL(tim, ext, board, true);
    f.locked = kvrjson::truth(thread, QStringLiteral("closed"));
    f.stickied = kvrjson::truth(thread, QStringLiteral("sticky"));
    f.limitTitle = true;
    bool boardOwnFlag = false;
    f.countryCode = kvrjson::flagCode(thread, &boardOwnFlag);
    f.countryURL = kvrmodel::flagURL(f.countryCode, boardOwnFlag);
    f.capCode = kvrjson::text(thread, QStringLiteral("capcode"));
    return KVRThreadObject(std::move(f));
}

QVariant KVRThreadObject::valueForKey(const QString &key) const
{
    // Dates come back as QDateTime values and counts as qint64 values, so a sort on one key always
    // compares values of one type.
    if (key == QLatin1String("lastPostDate"))
        return m_lastPostDate;
    if (key == QLatin1String("creationDate"))
        return m_creationDate;
    if (key == QLatin1String("replies"))
        return m_replies;
    if (key == QLatin1String("images"))
        return m_images;
    return QVariant();
}

bool KVRThreadObject::operator==(const KVRThreadObject &o) const
{
    // Neither limitTitle nor the comment is stored, so two objects whose Fields differ only in
    // those compare equal.
    return m_threadID == o.m_threadID && m_timestamp == o.m_timestamp && m_subject == o.m_subject
        && m_title == o.m_title && m_replies == o.m_replies && m_images == o.m_images
        && m_thumbnailURL == o.m_thumbnailURL && m_lastPostDate == o.m_lastPostDate
        && m_creationDate == o.m_creationDate && m_locked == o.m_locked && m_stickied == o.m_stickied
        && m_countryURL == o.m_countryURL && m_countryCode == o.m_countryCode && m_name == o.m_name
        && m_capCode == o.m_capCode && m_htmlTitle == o.m_htmlTitle && m_capcodeValue == o.m_capcodeValue
        && m_relativeTime == o.m_relativeTime && m_imageURL == o.m_imageURL
        && m_imageExtension == o.m_imageExtension && m_imageFilename == o.m_imageFilename;
}
