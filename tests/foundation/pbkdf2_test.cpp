/*
 * Checks foundation::pbkdf2 against a fixed test vector, then against QPasswordDigestor for cases
 * that include an empty password, a salt holding zero bytes, a non-ASCII password and keys shorter
 * and longer than one hash output.
 */
#include "platform/foundation/pbkdf2.h"

#include <QPasswordDigestor>
#include <gtest/gtest.h>

// Stored passcode hashes were made with QtNetwork's digestor: ours must give the very same keys.
TEST(Pbkdf2, GivesTheKeysOfTheStandardAndOfQtsDigestor)
{
    // RFC 7914, section 11.
    EXPECT_EQ(foundation::pbkdf2(QCryptographicHash::Sha256, "passwd", "salt", 1, 64).toHex(),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    struct Case {
        QByteArray password;
        QByteArray salt;
        int iterations;
        int length;
    };
    // With SHA-256 giving 32 bytes per block, length 50 needs two blocks, the second cut to 18
    // bytes; length 20 keeps only part of the first.
    const Case cases[] = {
        {"1234", "0123456789abcdef", 1, 32},
        {"1234", "0123456789abcdef", 2, 32},
        {"", "salt", 1000, 32},
        {"pässcode", QByteArray("\0\1\2\3", 4), 4096, 20},
        {"long enough to span", "two blocks", 3, 50},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(foundation::pbkdf2(QCryptographicHash::Sha256, c.password, c.salt, c.iterations, c.length).toHex(),
                  QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, c.password, c.salt, c.iterations,
                                                     c.length).toHex())
            << c.password.constData() << " " << c.iterations << " " << c.length;
    }
}
