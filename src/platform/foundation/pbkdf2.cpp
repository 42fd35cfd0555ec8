/*
 * Derives a key with PBKDF2: each block is an HMAC of the salt and the block's 4-byte big-endian
 * index, XORed with every later HMAC in the chain.
 */
#include "pbkdf2.h"

#include <QMessageAuthenticationCode>

namespace foundation {

QByteArray pbkdf2(QCryptographicHash::Algorithm algorithm, const QByteArray &password, const QByteArray &salt,
                  int iterations, int length)
{
    // Zero or negative counts give an empty key.
    if (iterations < 1 || length < 1)
        return {};
    QMessageAuthenticationCode hmac(algorithm, password);
    QByteArray key;
    key.reserve(length);
    // Whole blocks are made until the key is long enough: SHA-256 gives 32-byte blocks, so a
    // 40-byte key takes blocks 1 and 2 (64 bytes).
    for (quint32 block = 1; key.size() < length; ++block) {
        const char index[4] = {char(block >> 24), char(block >> 16), char(block >> 8), char(block)};
        hmac.reset();
        hmac.addData(salt);
        hmac.addData(index, 4);
        QByteArray u = hmac.result();
        QByteArray t = u;
        for (int i = 1; i < iterations; ++i) {
            hmac.reset();
            hmac.addData(u);
            u = hmac.result();
            for (qsizetype j = 0; j < t.size(); ++j)
                t[j] = char(t[j] ^ u[j]);
        }
        key += t;
    }
    // Drops the surplus of the last block, 24 bytes in that example.
    key.truncate(length);
    return key;
}

} // namespace foundation
