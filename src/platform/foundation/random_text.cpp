/*
 * Builds a text of the requested length by drawing each character from 62 letters and digits with
 * Qt's system random generator, one bounded draw per character.
 */
#include "platform/foundation/random_text.h"

#include <QRandomGenerator>

namespace foundation {

QString randomAlphanumeric(quint64 length)
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // sizeof counts the terminating null, so subtracting one keeps bounded() from ever picking it.
    static constexpr quint32 alphabetSize = sizeof(alphabet) - 1;
    QRandomGenerator *random = QRandomGenerator::system();
    QString text;
    text.reserve(qsizetype(length));
    for (quint64 i = 0; i < length; ++i)
        text.append(QLatin1Char(alphabet[random->bounded(alphabetSize)]));
    return text;
}

} // namespace foundation
