/*
 * Spells a number out in words with ICU's rule-based spell-out formatter, built anew on each call
 * from the locale's name.
 */
#include "platform/foundation/number_format.h"

#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include <memory>

namespace foundation {

QString spellOutNumber(qint64 number, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.name().toLatin1().constData());
    auto formatter = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icuLocale, status);
    // If ICU cannot build a formatter for the locale, the plain digits are returned.
    if (U_FAILURE(status))
        return QString::number(number);
    icu::UnicodeString text;
    formatter->format(static_cast<int64_t>(number), text);
    // UnicodeString holds UTF-16 units, the same as QChar, so the buffer is copied by length.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace foundation
