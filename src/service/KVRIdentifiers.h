#pragma once

#include <QString>

// The forms the service's board codes and post (and thread) numbers take. Anything else never goes into
// an address, a file name, a stored record or a form.
namespace kvrid {

// 1 to 32 lower-case ASCII letters and digits ("g", "3", "vg").
bool isBoardCode(const QString &code);
// 1 to 19 ASCII digits.
bool isPostNumber(const QString &number);

} // namespace kvrid
