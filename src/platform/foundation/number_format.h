#pragma once

#include <QLocale>
#include <QString>

namespace foundation {

// A whole number spelled out in words in the locale's language ("three", "twenty-one"), as the
// platform's number formatter does in its spell-out style. Falls back to digits when the locale has
// no spell-out rules.
QString spellOutNumber(qint64 number, const QLocale &locale = QLocale());

} // namespace foundation
