#pragma once

#include <QString>

namespace foundation {

// `length` letters and digits (a–z, A–Z, 0–9) from the operating system's cryptographically secure
// source, never from a seeded generator: passwords are made with it.
QString randomAlphanumeric(quint64 length);

} // namespace foundation
