#pragma once

#include <QColor>
#include <QDateTime>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <memory>

// One post of a thread, as the thread screens show it: the service's post dictionary turned into ready
// values once, when the thread is parsed, so that cells, menus and the single-post views never go back to
// the JSON. Built whole by its constructor and never changed afterwards, so it can be handed from the
// parsing thread to the main thread without a lock. "Nothing" is a null QString, an empty QUrl, an
// invalid QColor or an empty list.
class KVRPostObject
{
public:
    // The designated initialiser's inputs, in its order. Any of them may be absent.
    struct Fields {
        QString postID;          // "no" in decimal
        QString name;            // "name"
        QDateTime time;          // "time"
        QString relativeTime;    // age of `time` at the moment the parse began
        QString imageFilename;   // "filename", without extension
        QString board;
        QString comment;         // the comment page (template with the comment in place)
        QString replyHTML;       // links to the posts that quote this one
        QString userID;          // "id"
        QUrl imageURL;
        QUrl thumbnailURL;
        QSizeF imageDimensions{0, 0}; // "w" x "h"; zero when either is missing
        QString fileSize;        // "fsize" as a size text
        QString rawHTML;         // "com" as received
        QStringList replyIDs;    // numbers of the posts quoting this one, newest first
        QUrl countryURL;
        QString countryCode;     // "country" (or the board's own flag code)
        QString capCode;         // "capcode"
    };

    explicit KVRPostObject(Fields fields);

    // Reads the values the post object copies from a post dictionary of the service, taking every value
    // with the type it really has. Everything but the reply data (`replyIDs`, `replyHTML`) is filled:
    // `commentPage` is the comment template into whose "<!--CONTENT-->" the comment goes, `referenceTime`
    // the moment the relative times are measured from. A country code's flag lies under the countries' path
    // on every board, a board's own flag under the board-flag path.
    static Fields fieldsFromDictionary(const QVariantMap &post, const QString &board, const QDateTime &referenceTime,
                                       const QString &commentPage);

    // The comment with every link to a post of the same thread ("<a href=\"#p") made thread-relative
    // ("<a href=\"/#p"), placed into the comment page at "<!--CONTENT-->".
    static QString commentPageWithComment(const QString &commentPage, const QString &comment);

    // Background and text colours derived from a poster ID; both invalid for an empty ID.
    static QColor userIDBackgroundColourForID(const QString &userID);
    static QColor userIDTextColourForID(const QString &userID);

    const QString &postID() const { return m_postID; }
    const QDateTime &time() const { return m_time; }
    const QString &relativeTime() const { return m_relativeTime; }
    const QString &imageFilename() const { return m_imageFilename; }
    const QString &imageExtension() const { return m_imageExtension; }
    const QString &board() const { return m_board; }
    const QString &comment() const { return m_comment; }
    const QString &replyHTML() const { return m_replyHTML; }
    const QString &userID() const { return m_userID; }
    const QUrl &imageURL() const { return m_imageURL; }
    const QUrl &thumbnailURL() const { return m_thumbnailURL; }
    const QString &fileSize() const { return m_fileSize; }
    const QString &rawHTML() const { return m_rawHTML; }
    const QStringList &replyIDs() const { return m_replyIDs; }
    const QSizeF &imageDimensions() const { return m_imageDimensions; }
    const QColor &userIDTextColour() const { return m_userIDTextColour; }
    const QColor &userIDBackgroundColour() const { return m_userIDBackgroundColour; }
    const QUrl &countryURL() const { return m_countryURL; }
    const QString &countryCode() const { return m_countryCode; }
    const QString &name() const { return m_name; }
    const QString &capCode() const { return m_capCode; }
    int capcodeValue() const { return m_capcodeValue; }
    const QString &dateString() const { return m_dateString; }

    // The type over the size ("PNG\n29.30 KB") under a thumbnail; the type alone when no size is known.
    QString fileTypeAndSizeText() const;

    // A post with an attached file (it has a file name); the thread view shows it in an image cell.
    bool hasImage() const { return !m_imageFilename.isNull(); }

private:
    QString m_postID;
    QDateTime m_time;
    QString m_relativeTime;
    QString m_imageFilename;
    QString m_imageExtension;
    QString m_board;
    QString m_comment;
    QString m_replyHTML;
    QString m_userID;
    QUrl m_imageURL;
    QUrl m_thumbnailURL;
    QString m_fileSize;
    QString m_rawHTML;
    QStringList m_replyIDs;
    QSizeF m_imageDimensions;
    QColor m_userIDTextColour;
    QColor m_userIDBackgroundColour;
    QUrl m_countryURL;
    QString m_countryCode;
    QString m_name;
    QString m_capCode;
    int m_capcodeValue = 0;
    QString m_dateString;
};

// Posts are shared, never copied: the parse job builds them and the main thread reads them.
using KVRPostObjectPtr = std::shared_ptr<const KVRPostObject>;

// The path extension of an address's path without its dot ("webm" of ".../123.webm"); nothing when the
// last path component has no extension or there is no address.
QString kvrPathExtension(const QUrl &url);
