/*
 * Turns a service post dictionary into the Fields a KVRPostObject is built from, and derives what
 * the constructor adds: the image extension, the poster-ID colours, the capcode value and the date
 * string. fieldsFromDictionary reads each key through the kvrjson readers and fills every field
 * except the reply data, and the constructor then moves those Fields in. Both ID colours come from
 * one hash that multiplies by 31, so a given ID always gets the same background and text pair.
 */
#include "model/KVRPostObject.h"

#include "model/KVRJSONReading.h"
#include "model/KVRModelServices.h"

namespace {

const QString kContentMarker = QStringLiteral("<!--CONTENT-->");

// The poster-ID hash: h := h * 31 + c over the UTF-16 units, wrapping at 32 bits.
quint32 userIDHash(const QString &userID)
{
    quint32 h = 0;
    for (const QChar c : userID)
        h = h * 31u + c.unicode();
    return h;
}

} // namespace

QString kvrPathExtension(const QUrl &url)
{
    if (url.isEmpty())
        return QString();
    const QString path = url.path();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Gives nothing when no dot follows the last slash, when the dot opens the last component
    // (".../.webm": slash 2, dot 3) or when it ends the path (".../x."); with neither slash nor
    // dot both are -1, and -1 <= 0 also gives nothing.
    if (dot <= slash + 1 || dot == path.size() - 1)
        return QString();
    return path.mid(dot + 1);
}

QColor KVRPostObject::userIDBackgroundColourForID(const QString &userID)
{
    if (userID.isEmpty())
        return QColor();
    const quint32 h = userIDHash(userID);
    // Uses the hash's top three bytes as red, green and blue and drops the low byte; a
    // one-character ID such as "A" hashes to 65, which lies wholly in the low byte, so its
    // background is black.
    const int r = int(h >> 24);
    const int g = int((h >> 16) & 255u);
    const int b = int((h >> 8) & 255u);
    return QColor::fromRgbF(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 1.0f);
}

QColor KVRPostObject::userIDTextColourForID(const QString &userID)
{
    if (userID.isEmpty())
        return QColor();
    const quint32 h = userIDHash(userID);
    // Weighs the same three bytes as the background into a 0 to 255 luminance; "A" gives 0 and so
    // white text.
    const double luminance =
        0.299 * double(h >> 24) + 0.587 * double((h >> 16) & 255u) + 0.114 * double((h >> 8) & 255u);
    // Light backgrounds get black text; exactly 170 still counts as dark.
    return luminance > 170.0 ? QColor::fromRgbF(0, 0, 0, 1) : QColor::fromRgbF(1, 1, 1, 1);
}

KVRPostObject::KVRPostObject(Fields f)
    : m_postID(std::move(f.postID)),
      m_time(std::move(f.time)),
      m_relativeTime(std::move(f.relativeTime)),
      m_imageFilename(std::move(f.imageFilename)),
      m_imageExtension(kvrPathExtension(f.imageURL)),
      m_board(std::move(f.board)),
      m_comment(std::move(f.comment)),
      m_replyHTML(std::move(f.replyHTML)),
      m_userID(std::move(f.userID)),
      m_imageURL(std::move(f.imageURL)),
      m_thumbnailURL(std::move(f.thumbnailURL)),
      m_fileSize(std::move(f.fileSize)),
      m_rawHTML(std::move(f.rawHTML)),
      m_replyIDs(std::move(f.replyIDs)),
      m_imageDimensions(f.imageDimensions),
      m_countryURL(std::move(f.countryURL)),
      m_countryCode(std::move(f.countryCode)),
      m_name(std::move(f.name)),
      m_capCode(std::move(f.capCode))
{
    // Only a null ID skips this; an empty non-null ID still reaches the colour functions, which
    // return invalid colours for it.
    if (!m_userID.isNull()) {
        m_userIDBackgroundColour = userIDBackgroundColourForID(m_userID);
        m_userIDTextColour = userIDTextColourForID(m_userID);
    }
    m_capcodeValue = kvrmodel::capcodeValue(m_capCode);
    // The date string is the relative time measured when the dictionary was read, not one worked
    // out again later.
    m_dateString = m_relativeTime;
}

QString KVRPostObject::fileTypeAndSizeText() const
{
    const QString type = m_imageExtension.toUpper();
    // With neither an extension nor a size the text is empty.
    return m_fileSize.isEmpty() ? type : type + QLatin1Char('\n') + m_fileSize;
}

QString KVRPostObject::commentPageWithComment(const QString &commentPage, const QString &comment)
{
    QString page = commentPage;
    QString inThread = comment;
    // Example: "<a href=\"#p123\">" becomes "<a href=\"/#p123\">". Every marker in the page is
    // replaced, and a page without the marker drops the comment.
    inThread.replace(QLatin1String("<a href=\"#p"), QLatin1String("<a href=\"/#p"));
    page.replace(kContentMarker, inThread);
    return page;
}

KVRPostObject::Fields KVRPostObject::fieldsFromDictionary(const QVariantMap &post, const QString &board,
                                                          const QDateTime &referenceTime, const QString &commentPage)
{
    Fields f;
    f.postID = kvrjson::text(post, QStringLiteral("no"));
    f.name = kvrjson::text(post, QStringLiteral("name"));
    f.time = kvrjson::secondsSince1970(post, QStringLiteral("time"));
    f.relativeTime = kvrmodel::relativeTime(f.time, referenceTime);
    f.imageFilename = kvrjson::text(post, QStringLiteral("filename"));
    f.board = board;

    f.rawHTML = kvrjson::text(post, QStringLiteral("com"));
    // Without a "com" key the comment is the template itself, with its marker still in place.
    f.comment = f.rawHTML.isNull() ? commentPage : commentPageWithComment(commentPage, f.rawHTML);

    f.userID = kvrjson::text(post, QStringLiteral("id"));

    const QString tim = kvrjson::text(post, QStringLiteral("tim"));
    const QString ext = kvrjson::text(post, QStringLiteral("ext"));
    f.imageURL = kvrmodel::mediaURL(tim, ext, board, false);
    f.thumbnailURL = kvrmodel::mediaURL(tim, ext, board, true);

    // Set only when both keys are present; otherwise the Fields default of zero by zero stays.
    if (kvrjson::has(post, QStringLiteral("w")) && kvrjson::has(post, QStringLiteral("h")))
        f.imageDimensions = QSizeF(kvrjson::real(post, QStringLiteral("w")), kvrjson::real(post, QStringLiteral("h")));

    // The service sends 0 (or nothing) for a file it has deleted: no size is known, so none is shown.
    const qint64 fileBytes = kvrjson::integer(post, QStringLiteral("fsize"), 0);
    f.fileSize = fileBytes > 0 ? kvrmodel::fileSizeText(double(fileBytes)) : QString();

    bool boardOwnFlag = false;
    // flagCode reports through boardOwnFlag whether the code is the board's own flag, which
    // decides the path flagURL builds.
    f.countryCode = kvrjson::flagCode(post, &boardOwnFlag);
    f.countryURL = kvrmodel::flagURL(f.countryCode, boardOwnFlag);

    f.capCode = kvrjson::text(post, QStringLiteral("capcode"));
    return f;
}
