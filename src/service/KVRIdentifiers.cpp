/*
 * Tells whether a text has the service's board-code or post-number form, by whole-text patterns.
 */
#include "service/KVRIdentifiers.h"

#include <QRegularExpression>

namespace kvrid {

bool isBoardCode(const QString &code)
{
    // \z rejects a trailing newline, which $ would accept.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]{1,32}\\z"));
    return pattern.match(code).hasMatch();
}

bool isPostNumber(const QString &number)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,19}\\z"));
    return pattern.match(number).hasMatch();
}

} // namespace kvrid
