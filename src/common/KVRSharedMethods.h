#pragma once

#include <QByteArray>
#include <QCalendar>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>

class QWidget;
#include <optional>

// Helpers shared by nearly every screen: text and time conversions, board limits, capcodes, flags,
// filters, alerts, random names and the paths inside the application's folder.
//
// A class of static operations only. Apart from the shared calendar it keeps no state, so every operation
// is safe to call from the comment-rendering background queue unless its comment says otherwise.
//
// Values that come from the service's JSON follow one convention: an invalid QVariant is "absent", and a
// QVariant holding std::nullptr_t is the JSON null (what QJsonValue::toVariant makes of null).
class KVRSharedMethods
{
public:
    KVRSharedMethods() = delete;

    // ---- Text, HTML and times ----------------------------------------------------------------------------

    // The bytes read as UTF-8; absent when they are not valid UTF-8. The scheme is not used.
    static std::optional<QString> stringFromDataWithColourScheme(const QByteArray &data, int colourScheme);

    // The title markup of a thread: "" when either value is JSON null, else the subject when present (even
    // when empty), else the comment, else "". Returned unrendered.
    static QString titleHTMLFromHTMLSubjectComment(const QVariant &subject, const QVariant &comment);

    // The plain text of the title markup's source (subject, else comment), rendered by the comment renderer.
    // With `limitText`, texts longer than 200 UTF-16 units are cut to 200 and given "…"; the cut never splits
    // a surrogate pair (the text is then one unit shorter).
    static QString stringFromHTMLSubjectCommentLimitText(const QVariant &subject, const QVariant &comment,
                                                         bool limitText);

    // Every line-break character (U+000A-U+000D, U+0085, U+2028, U+2029) replaced by one blank.
    static QString stringByRemovingLinesFromString(const QString &string);

    // Marks quotes of the opening post with " [OP]" and dead quotes with "[!] ". Only quotes of exactly
    // `postID` are marked: with opening post 100 a quote of 1001 is left alone.
    static void addOPIdentifierToCommentWithPostID(QString &comment, const QString &postID);

    // The one Gregorian calendar of the process.
    static const QCalendar &sharedCalendar();

    // "%li %@": the number, a blank, the unit.
    static QString stringFromIntegerSuffix(qint64 value, const QString &suffix);

    // The age of `date` as seen at `now`: the largest non-zero of years, days, hours, minutes and seconds
    // ("1 y", "23 h", "5 m", "12 s"), "?" under one second, negative when `date` lies after `now`.
    static QString timeDifferenceBetweenStart(const QDateTime &date, const QDateTime &now);

    // Short date and short time in the current locale.
    static QString dateStringFromDate(const QDateTime &date);

    // From a thread of a catalogue or index page: the creation date ("time") and the date of its last reply
    // (the "time" of the last of "last_replies", else the creation date). Missing numbers read as 0.
    static void setCreationDateAndLastPostDateFromPostDictionary(QDateTime *creationDate, QDateTime *lastPostDate,
                                                                 const QVariantMap &postDictionary);

    // The value for `key`, absent (invalid) when the dictionary is absent or has no such key.
    static QVariant objectForKeyInDictionary(const QString &key, const QVariant &dictionary);

    // The value itself, or JSON null in place of an absent one.
    static QVariant safeObjectWithObject(const QVariant &object);

    // ---- Boards, capcodes, flags and filters -------------------------------------------------------------

    // Board defaults, used when a board is not in the stored board list.
    static constexpr qint64 DefaultPages = 10;
    static constexpr qint64 DefaultMaxCommentChars = 2000;
    static constexpr qint64 DefaultMaxFileSize = 3145728;
    static constexpr qint64 DefaultMaxWebMSize = 4194304;

    // Index pages of a board from the stored board list "AllBoards"; 10 when the board is not there.
    static qint64 pagesInBoard(const QString &board);

    // The first stored board whose "board" equals `board` exactly; absent when none.
    static std::optional<QVariantMap> boardDictionaryWithIdentifier(const QString &board);

    // The board's three posting limits; a limit missing from a stored board is 0, a board that is not
    // stored gets 2000 characters, 3 MiB per file and 4 MiB per WebM file.
    static void setMaxValuesInBoardMaxCommentCharactersMaxFileSizeMaxWebMSize(const QString &board,
                                                                            qint64 *maxCommentChars,
                                                                            qint64 *maxFileSize,
                                                                            qint64 *maxWebMSize);

    // "mod" 1, "admin" 2, "developer" 3, "admin_highlight" 4; absent, "none" and anything else 0.
    static int capCodeValueFromString(const QString &capcode);

    // Whether `text` contains one of `filters` (case-insensitive literal search). Always false without
    // `attempt`. Empty or blank terms never match.
    static bool commentMatchesFiltersAttempt(const QString &text, const QStringList &filters, bool attempt);

    // ---- Screenshots and blur (the app-switcher cover) ----------------------------------------------------

    // The window drawn over black into an image of the window's size at scale 1.
    static QImage screenShotOfWindow(QWidget *window);

    // A Gaussian blur of standard deviation `strength`, cropped by `strength` on every side (the blurred
    // rim is cut away): x + s, y + s, width - 2s, height - 2s. A null image when nothing is left.
    static QImage blurredImageFromImageStrength(const QImage &image, double strength);
    static QImage blurredScreenshotOfWindowStrength(QWidget *window, double strength);

    // The image drawn once, then min(count, 10) more times over itself (deepening translucent parts).
    // A count of 0 returns `image` itself; a negative count draws it once.
    static QImage layerImageInterations(const QImage &image, qint64 count);

    // ---- Files and names ---------------------------------------------------------------------------------

    // `prefix`, then `length` characters drawn uniformly from [a-zA-Z0-9] by the system's secure random
    // source, then "." and the extension when one is given.
    static QString randomFilenameWithLengthAndPrefixExtension(quint64 length, const QString &prefix,
                                                              const std::optional<QString> &extension);
    static QString randomFilenameWithLengthAndPrefix(quint64 length, const QString &prefix);

    // Documents/Lumaret/<fileName>. The "Lumaret" folder is created when missing, so callers can write at once.
    static QString pathToFileWithFilename(const QString &fileName);
};
