#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// One thread as a catalogue cell or a board index row shows it: its opening post's summary and the
// thread's counts and flags, turned into ready values once, when the page is read. Built whole by its
// constructor and never changed afterwards. "Nothing" is a null QString or an empty QUrl.
class KVRThreadObject
{
public:
    // The designated initialiser's inputs, in its order. Any of them may be absent.
    struct Fields {
        QString threadID;
        QString subject;         // subject HTML
        QString name;
        QString comment;         // the opening post's comment HTML; only used to make `htmlTitle`
        QString title;           // the plain title the builder made for the cell
        qint64 replies = 0;
        qint64 images = 0;
        QString timestamp;       // the opening post's "time" as the builder passes it
        QDateTime creationDate;
        QDateTime lastPostDate;
        QString imageFilename;
        QUrl imageURL;
        QUrl thumbnailURL;
        bool locked = false;
        bool stickied = false;
        bool limitTitle = false; // accepted for the builders' sake; it changes nothing
        QUrl countryURL;
        QString countryCode;
        QString capCode;
    };

    explicit KVRThreadObject(Fields fields);

    // Builds a thread object from a thread dictionary of a catalogue or board index page (its opening
    // post's keys plus the thread's counts and "last_replies"), reading every value with the type it
    // really has. `title` is the plain title the caller made.
    static KVRThreadObject fromDictionary(const QVariantMap &thread, const QString &board, const QString &title);

    const QString &threadID() const { return m_threadID; }
    const QString &timestamp() const { return m_timestamp; }
    const QString &subject() const { return m_subject; }
    const QString &title() const { return m_title; }
    qint64 replies() const { return m_replies; }
    qint64 images() const { return m_images; }
    const QUrl &thumbnailURL() const { return m_thumbnailURL; }
    const QDateTime &lastPostDate() const { return m_lastPostDate; }
    const QDateTime &creationDate() const { return m_creationDate; }
    bool locked() const { return m_locked; }
    bool stickied() const { return m_stickied; }
    const QUrl &countryURL() const { return m_countryURL; }
    const QString &countryCode() const { return m_countryCode; }
    const QString &name() const { return m_name; }
    const QString &capCode() const { return m_capCode; }
    const QString &htmlTitle() const { return m_htmlTitle; }
    int capcodeValue() const { return m_capcodeValue; }
    const QString &relativeTime() const { return m_relativeTime; }
    const QUrl &imageURL() const { return m_imageURL; }
    const QString &imageExtension() const { return m_imageExtension; }
    const QString &imageFilename() const { return m_imageFilename; }

    // The catalogue sorts by one field chosen by name: "lastPostDate", "creationDate", "replies" or
    // "images". Any other name gives an invalid QVariant.
    QVariant valueForKey(const QString &key) const;

    // Equal when every field is equal.
    bool operator==(const KVRThreadObject &other) const;

private:
    QString m_threadID;
    QString m_timestamp;
    QString m_subject;
    QString m_title;
    qint64 m_replies = 0;
    qint64 m_images = 0;
    QUrl m_thumbnailURL;
    QDateTime m_lastPostDate;
    QDateTime m_creationDate;
    bool m_locked = false;
    bool m_stickied = false;
    QUrl m_countryURL;
    QString m_countryCode;
    QString m_name;
    QString m_capCode;
    QString m_htmlTitle;
    int m_capcodeValue = 0;
    QString m_relativeTime;
    QUrl m_imageURL;
    QString m_imageExtension;
    QString m_imageFilename;
};

using KVRThreadObjectPtr = std::shared_ptr<const KVRThreadObject>;
