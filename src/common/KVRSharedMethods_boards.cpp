// Board limits, capcodes, flags and filter matching of KVRSharedMethods.
#include "common/KVRSharedMethods.h"

#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"

namespace {

// The first board of the stored full board list whose code equals `board` exactly (case-sensitive).
std::optional<QVariantMap> storedBoard(const QString &board)
{
    const QVariantList boards = foundation::UserDefaults::standard().arrayForKey(QStringLiteral("AllBoards"));
    for (const QVariant &entry : boards) {
        const QVariantMap dictionary = entry.toMap();
        const QVariant code = dictionary.value(QStringLiteral("board"));
        if (code.typeId() == QMetaType::QString && code.toString() == board)
            return dictionary;
    }
    return std::nullopt;
}

qint64 wholeNumber(const QVariantMap &dictionary, const QString &key)
{
    return foundation::UserDefaults::integerValue(dictionary.value(key));
}

} // namespace

qint64 KVRSharedMethods::pagesInBoard(const QString &board)
{
    if (const auto dictionary = storedBoard(board)) {
        foundation::log(QStringLiteral("Found board, assigning values."));
        return wholeNumber(*dictionary, QStringLiteral("pages"));
    }
    foundation::log(QStringLiteral("DIDN'T FIND BOARD."));
    return DefaultPages;
}

std::optional<QVariantMap> KVRSharedMethods::boardDictionaryWithIdentifier(const QString &board)
{
    return storedBoard(board);
}

void KVRSharedMethods::setMaxValuesInBoardMaxCommentCharactersMaxFileSizeMaxWebMSize(const QString &board,
                                                                                   qint64 *maxCommentChars,
                                                                                   qint64 *maxFileSize,
                                                                                   qint64 *maxWebMSize)
{
    qint64 comment = DefaultMaxCommentChars, file = DefaultMaxFileSize, webm = DefaultMaxWebMSize;
    if (const auto dictionary = boardDictionaryWithIdentifier(board)) {
        foundation::log(QStringLiteral("Found board, assigning values."));
        comment = wholeNumber(*dictionary, QStringLiteral("max_comment_chars"));
        file = wholeNumber(*dictionary, QStringLiteral("max_filesize"));
        webm = wholeNumber(*dictionary, QStringLiteral("max_webm_filesize"));
    } else {
        foundation::log(QStringLiteral("Could not find board, assigning abitrary values."));
    }
    if (maxCommentChars)
        *maxCommentChars = comment;
    if (maxFileSize)
        *maxFileSize = file;
    if (maxWebMSize)
        *maxWebMSize = webm;
}

int KVRSharedMethods::capCodeValueFromString(const QString &capcode)
{
    if (capcode == QLatin1String("mod"))
        return 1;
    if (capcode == QLatin1String("admin"))
        return 2;
    if (capcode == QLatin1String("admin_highlight"))
        return 4;
    if (capcode == QLatin1String("developer"))
        return 3;
    return 0;
}

bool KVRSharedMethods::commentMatchesFiltersAttempt(const QString &text, const QStringList &filters, bool attempt)
{
    if (!attempt || filters.isEmpty())
        return false;
    const QString haystack = text.toLower();
    for (const QString &filter : filters) {
        // A blank term would be "found" in every text and hide the whole board.
        if (filter.trimmed().isEmpty())
            continue;
        if (haystack.contains(filter.toLower()))
            return true;
    }
    return false;
}
