// Byte-size texts, count words, the bold application font and random names.
#include "common/KVRApplicationFont.h"
#include "common/KVRSharedMethods.h"
#include "common/KVRUitilities.h"

#include <QFontInfo>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// A value is divided by 1024 only while it is above 1024. So 1024 stays "1024.00 bytes", while
// 1025 becomes 1025/1024, shown as "1.00 KB", always with two decimals.
TEST(SharedUtilities, ByteCountsStepBy1024AndStopAtTerabytes)
{
    // TiB is MiB times MiB, which is 2 to the 40th power. So 5.5 × MiB × KiB is 5.5 GiB.
    const double KiB = 1024, MiB = KiB * 1024, TiB = MiB * MiB;
    struct Case {
        double bytes;
        const char *expected;
    } cases[] = {
        {0, "0.00 bytes"},
        {500, "500.00 bytes"},
        {1024, "1024.00 bytes"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {MiB, "1024.00 KB"},
        {MiB + 1, "1.00 MB"},
        {3145728, "3.00 MB"},
        {5.5 * MiB * KiB, "5.50 GB"},
        {2 * TiB, "2.00 TB"},
        {1024 * TiB, "1024.00 TB"},
        {3 * KiB * TiB, "3072.00 TB"},      // beyond the last unit the value grows, the unit stays
    };
    for (const Case &c : cases)
        EXPECT_EQ(KVRUitilities::transformedValue(c.bytes), QString::fromLatin1(c.expected)) << c.bytes;
}

TEST(SharedUtilities, WordsAreSingularOnlyForExactlyOne)
{
    // Zero and negative counts take the plural as well.
    for (qint64 count : {-1LL, 0LL, 2LL, 100LL}) {
        EXPECT_EQ(KVRUitilities::repliesStringWithCount(count), QStringLiteral("replies"));
        EXPECT_EQ(KVRUitilities::imagesStringWithCount(count), QStringLiteral("images"));
    }
    EXPECT_EQ(KVRUitilities::repliesStringWithCount(1), QStringLiteral("reply"));
    EXPECT_EQ(KVRUitilities::imagesStringWithCount(1), QStringLiteral("image"));
}

TEST(SharedUtilities, BoldApplicationFontIsTheInstalledBoldFamily)
{
    const QFont font = KVRApplicationFont::boldApplicationFontOfSize(10);
    const QFontInfo info(font);
    // QFontInfo reports the font that was actually matched, so this fails if the bold family is
    // not installed.
    EXPECT_EQ(info.family(), QString::fromLatin1(KVRApplicationFont::BoldFamily));
    EXPECT_TRUE(info.bold());
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 10.0);
}

TEST(SharedNames, RandomNamesHaveTheirPrefixLengthAndExtension)
{
    const QRegularExpression password(QStringLiteral("^_[a-zA-Z0-9]{32}$"));
    const QString pwd = KVRSharedMethods::randomFilenameWithLengthAndPrefix(32, QStringLiteral("_"));
    // The 33 is the one-character prefix plus 32 random characters.
    EXPECT_EQ(pwd.size(), 33);
    EXPECT_TRUE(password.match(pwd).hasMatch()) << pwd.toStdString();

    const QString upload = KVRSharedMethods::randomFilenameWithLengthAndPrefixExtension(8, QStringLiteral("Jq_"), QStringLiteral("jpg"));
    // The 15 is "Jq_" (3) plus 8 random characters plus ".jpg" (4). The dot is added between the
    // name and the extension.
    EXPECT_EQ(upload.size(), 15);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Jq_[a-zA-Z0-9]{8}\\.jpg$")).match(upload).hasMatch()) << upload.toStdString();

    // Length 0 gives the prefix alone. With an empty prefix too, only the dot and the extension
    // remain.
    EXPECT_EQ(KVRSharedMethods::randomFilenameWithLengthAndPrefix(0, QStringLiteral("p")), QStringLiteral("p"));
    EXPECT_EQ(KVRSharedMethods::randomFilenameWithLengthAndPrefixExtension(0, QString(), QStringLiteral("gif")), QStringLiteral(".gif"));
}

TEST(SharedNames, RandomNamesDrawFromTheWholeAlphabetAndDoNotRepeat)
{
    // 6,200 draws over 62 characters: every character appears unless the draw is biased or the alphabet short.
    const QString many = KVRSharedMethods::randomFilenameWithLengthAndPrefix(6200, QString());
    QSet<QChar> seen(many.cbegin(), many.cend());
    // The 62 is 26 capital letters plus 26 small letters plus 10 digits.
    EXPECT_EQ(seen.size(), 62);

    // 200 draws of 32 characters are expected to give 200 distinct strings.
    QSet<QString> passwords;
    for (int i = 0; i < 200; ++i)
        passwords.insert(KVRSharedMethods::randomFilenameWithLengthAndPrefix(32, QStringLiteral("_")));
    EXPECT_EQ(passwords.size(), 200);
}

} // namespace
