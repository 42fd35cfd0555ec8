#pragma once

#include <QByteArray>
#include <QCryptographicHash>

namespace foundation {

// PBKDF2 with HMAC of `algorithm` (RFC 8018), `length` bytes of key. On QtCore alone, so the program
// needs no network library for it.
QByteArray pbkdf2(QCryptographicHash::Algorithm algorithm, const QByteArray &password, const QByteArray &salt,
                  int iterations, int length);

} // namespace foundation
