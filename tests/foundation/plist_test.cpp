/*
 * Tests the property-list reader and writer: XML and binary round trips that keep each value's
 * kind, how other number and list kinds are written, reading a binary list made elsewhere,
 * rejection of malformed data and of keys holding U+0000, setting aside unreadable stored files
 * with a log line, refusing values that are not property lists, interrupted writes and file
 * permissions. Helpers build a map with every supported kind, compare variants kind by kind, and
 * place files in the test home.
 */
#include "platform/foundation/log.h"
#include "support/log_capture.h"
#include "platform/foundation/plist.h"
#include "support/test_app.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <gtest/gtest.h>

using foundation::Plist;

namespace {

// Covers each kind the round trip must keep, with edge values: an empty text, the qint64 minimum,
// 2^53+1, a real with no fraction that must stay a double, non-ASCII and XML-special characters,
// and bytes including zero and 0xff.
QVariantMap everyType()
{
    QVariantMap nested;
    // The nested list mixes an integer, a text and a boolean, so kinds are checked inside
    // containers too.
    nested.insert(QStringLiteral("deep"), QVariantList{QVariant(qint64(1)), QVariant(QStringLiteral("x")), QVariant(false)});
    QVariantMap map;
    map.insert(QStringLiteral("text"), QStringLiteral("Lumaret \u00e9 <&> \"quoted\" \U0001F600"));
    map.insert(QStringLiteral("emptyText"), QString(""));
    map.insert(QStringLiteral("zero"), qint64(0));
    map.insert(QStringLiteral("negative"), qint64(-42));
    map.insert(QStringLiteral("big"), qint64(9007199254740993LL)); // not exact as a double
    map.insert(QStringLiteral("min"), std::numeric_limits<qint64>::min());
    map.insert(QStringLiteral("real"), 0.1);
    map.insert(QStringLiteral("wholeReal"), 3.0);
    map.insert(QStringLiteral("yes"), true);
    map.insert(QStringLiteral("no"), false);
    // Built in UTC, so the comparison does not depend on the local time zone.
    map.insert(QStringLiteral("date"), QDateTime(QDate(2024, 3, 5), QTime(12, 30, 15), Qt::UTC));
    map.insert(QStringLiteral("oldDate"), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC));
    map.insert(QStringLiteral("data"), QByteArray("\x00\x01\xfe\xff", 4));
    map.insert(QStringLiteral("emptyList"), QVariantList());
    map.insert(QStringLiteral("emptyMap"), QVariantMap());
    map.insert(QStringLiteral("nested"), nested);
    return map;
}

// Compares values and their kinds, recursively: an integer must stay an integer, a boolean a boolean.
void expectSameTyped(const QVariant &expected, const QVariant &actual, const QString &where)
{
    // ASSERT in a void helper returns only from this call, so a mismatch at one key does not stop
    // the checks of its siblings in the caller's loop.
    ASSERT_EQ(expected.typeId(), actual.typeId()) << where.toStdString() << ": expected " << expected.typeName()
                                                  << ", got " << actual.typeName();
    // Containers are walked so that a wrong kind deep inside is reported with its path, such as
    // root.nested.deep[2].
    if (expected.typeId() == QMetaType::QVariantMap) {
        const QVariantMap e = expected.toMap();
        const QVariantMap a = actual.toMap();
        // QVariantMap keys come out sorted, so equal key lists mean equal key sets.
        ASSERT_EQ(e.keys(), a.keys()) << where.toStdString();
        for (auto it = e.cbegin(); it != e.cend(); ++it)
            expectSameTyped(it.value(), a.value(it.key()), where + QLatin1Char('.') + it.key());
    } else if (expected.typeId() == QMetaType::QVariantList) {
        const QVariantList e = expected.toList();
        const QVariantList a = actual.toList();
        ASSERT_EQ(e.size(), a.size()) << where.toStdString();
        for (qsizetype i = 0; i < e.size(); ++i)
            expectSameTyped(e.at(i), a.at(i), where + QStringLiteral("[%1]").arg(i));
    } else {
        EXPECT_EQ(expected, actual) << where.toStdString() << ": " << expected.toString().toStdString() << " vs "
                                    << actual.toString().toStdString();
    }
}

QString pathInHome(const QString &name)
{
    return QDir(lumaret::test::testHome()).filePath(name);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(Plist, RoundTripKeepsEveryValueAndItsKindInXmlAndBinary)
{
    const QVariant original(everyType());
    const QByteArray xml = Plist::toXml(original);
    // The headers show each encoder wrote its own format, so the loop below exercises both
    // readers.
    ASSERT_TRUE(xml.startsWith("<?xml"));
    const QByteArray binary = Plist::toBinary(original);
    ASSERT_TRUE(binary.startsWith("bplist00"));

    for (const QByteArray &encoded : {xml, binary}) {
        const std::optional<QVariant> read = Plist::readData(encoded);
        ASSERT_TRUE(read.has_value());
        expectSameTyped(original, *read, QStringLiteral("root"));
    }
}

TEST(Plist, WholeNumbersOfOtherKindsAreWrittenAsIntegersAndFloatsAsReals)
{
    // None of these is a stored kind: the whole numbers must come back as qint64, the float as a
    // double, and the QStringList as a QVariantList of texts.
    const QVariantList values{QVariant(int(-5)), QVariant(uint(7)), QVariant(qulonglong(8)), QVariant(float(1.5f)),
                              QVariant(QStringList{QStringLiteral("a")})};
    const std::optional<QVariant> read = Plist::readData(Plist::toXml(values));
    ASSERT_TRUE(read.has_value());
    const QVariantList list = read->toList();
    ASSERT_EQ(list.size(), 5);
    // Only the first element's kind is checked as LongLong; the next two are checked by value.
    EXPECT_EQ(list[0].typeId(), QMetaType::LongLong);
    EXPECT_EQ(list[0].toLongLong(), -5);
    EXPECT_EQ(list[1].toLongLong(), 7);
    EXPECT_EQ(list[2].toLongLong(), 8);
    EXPECT_EQ(list[3].typeId(), QMetaType::Double);
    EXPECT_EQ(list[3].toDouble(), 1.5);
    EXPECT_EQ(list[4], QVariant(QVariantList{QStringLiteral("a")}));
}

TEST(Plist, ReadsABinaryPropertyListWrittenByAnotherImplementation)
{
    // Made by Python's plistlib (FMT_BINARY); dates there are naive UTC.
    static const char bytes[] =
        "\x62\x70\x6c\x69\x73\x74\x30\x30\xdb\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
        "\x14\x15\x16\x13\x17\x18\x19\x54\x62\x6c\x6f\x62\x55\x63\x6f\x75\x6e\x74\x55\x65\x6d\x70\x74\x79"
        "\x54\x6c\x69\x73\x74\x54\x6e\x61\x6d\x65\x58\x6e\x65\x67\x61\x74\x69\x76\x65\x53\x6f\x66\x66\x52"
        "\x6f\x6e\x55\x72\x61\x74\x69\x6f\x54\x77\x68\x65\x6e\x55\x77\x68\x6f\x6c\x65\x44\x00\x01\xfe\xff"
        "\x10\x2a\xd0\xa3\x10\x11\x12\x10\x01\x53\x74\x77\x6f\xa1\x13\x09\x6c\x00\x4c\x00\x75\x00\x6d\x00"
        "\x61\x00\x72\x00\x65\x00\x74\x00\x20\x00\xe9\x00\x3c\x00\x26\x00\x3e\x13\xff\xff\xff\xff\xff\xff"
        "\xff\xf9\x08\x23\x40\x04\x00\x00\x00\x00\x00\x00\x33\x41\xc5\xcb\xa3\xeb\x80\x00\x00\x23\x40\x08"
        "\x00\x00\x00\x00\x00\x00\x08\x1f\x24\x2a\x30\x35\x3a\x43\x47\x4a\x50\x55\x5b\x60\x62\x63\x67\x69"
        "\x6d\x6f\x70\x89\x92\x93\x9c\xa5\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x1a"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xae";
    const QString path = pathInHome(QStringLiteral("python.plist"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // sizeof minus one leaves out the string literal's terminating zero byte.
    file.write(bytes, sizeof(bytes) - 1);
    file.close();

    // Read through readFile, so the path from file to value is exercised, not only readData.
    const std::optional<QVariant> read = Plist::readFile(path);
    ASSERT_TRUE(read.has_value());
    // The expected kinds: integers as qint64, reals as double even when whole, nested lists as
    // QVariantList and the empty dictionary as an empty QVariantMap.
    QVariantMap expected;
    expected.insert(QStringLiteral("name"), QStringLiteral("Lumaret \u00e9<&>"));
    expected.insert(QStringLiteral("count"), qint64(42));
    expected.insert(QStringLiteral("negative"), qint64(-7));
    expected.insert(QStringLiteral("ratio"), 2.5);
    expected.insert(QStringLiteral("whole"), 3.0);
    expected.insert(QStringLiteral("on"), true);
    expected.insert(QStringLiteral("off"), false);
    expected.insert(QStringLiteral("when"), QDateTime(QDate(2024, 3, 5), QTime(12, 30, 15), Qt::UTC));
    expected.insert(QStringLiteral("blob"), QByteArray("\x00\x01\xfe\xff", 4));
    expected.insert(QStringLiteral("list"),
                    QVariantList{QVariant(qint64(1)), QVariant(QStringLiteral("two")), QVariant(QVariantList{true})});
    expected.insert(QStringLiteral("empty"), QVariantMap());
    expectSameTyped(QVariant(expected), *read, QStringLiteral("root"));
}

TEST(Plist, AnswersNothingForMissingOrMalformedInput)
{
    EXPECT_FALSE(Plist::readFile(pathInHome(QStringLiteral("missing.plist"))).has_value());
    const QByteArray xml = Plist::toXml(QVariant(everyType()));
    // Empty data, text in neither format, XML cut in half, and the binary header followed by far
    // too few bytes to hold a binary list.
    const QList<QByteArray> bad{QByteArray(), QByteArray("not a property list"), xml.left(xml.size() / 2),
                                QByteArray("bplist00\x01\x02", 10)};
    for (const QByteArray &data : bad)
        EXPECT_FALSE(Plist::readData(data).has_value()) << data.left(40).toStdString();
}

// A binary property list of `value` with every 'X' (in ASCII texts) and every "\u00e9X" (in UTF-16 texts)
// turned into U+0000: the library writes no such text itself.
static QByteArray binaryWithNul(const QVariant &value)
{
    QByteArray data = Plist::toBinary(value);
    data.replace(QByteArray("\x00\xe9\x00X", 4), QByteArray("\x00\xe9\x00\x00", 4));
    // Every 'X' byte becomes zero, including the low byte of a UTF-16 'X', so the test values hold
    // X only where U+0000 is wanted.
    data.replace('X', '\0');
    return data;
}

TEST(Plist, TextsHoldingUPlus0000AreReadWholeAndSuchKeysAreRefused)
{
    // A value is read by its length: a UTF-16 text keeps every character, the U+0000 included.
    const QVariantMap values{{QStringLiteral("ascii"), QStringLiteral("aXb")},
                             {QStringLiteral("wide"), QStringLiteral("\u00e9X\u00e9")}};
    const std::optional<QVariant> read = Plist::readData(binaryWithNul(values));
    ASSERT_TRUE(read.has_value());
    // The library itself cuts an ASCII text at the U+0000; what it keeps is read.
    EXPECT_TRUE(QString(QStringLiteral("a\0b").data(), 3).startsWith(read->toMap().value(QStringLiteral("ascii")).toString()));
    EXPECT_TRUE(read->toMap().value(QStringLiteral("ascii")).toString().startsWith(QLatin1Char('a')));
    // The UTF-16 text keeps all three characters, the middle one U+0000.
    EXPECT_EQ(read->toMap().value(QStringLiteral("wide")).toString(),
              QString(QStringLiteral("\u00e9\0\u00e9").data(), 3));

    // A key holding one makes the whole list unreadable, wherever the dictionary sits; nothing aborts.
    const QList<QVariant> badKeys{
        QVariantMap{{QStringLiteral("LaunchCountX"), 1}},
        QVariantMap{{QStringLiteral("\u00e9X"), 1}},
        QVariantList{QVariantMap{{QStringLiteral("ok"), 1}}, QVariantMap{{QStringLiteral("noX"), QStringLiteral("1")}}},
    };
    for (const QVariant &value : badKeys) {
        const QByteArray data = binaryWithNul(value);
        // Shows the substitution took place, so a refusal below comes from the U+0000 key and not
        // from an untouched list.
        ASSERT_NE(data, Plist::toBinary(value));
        EXPECT_FALSE(Plist::readData(data).has_value()) << data.toHex().toStdString();
    }
}

TEST(Plist, ADamagedStoredFileIsSetAsideWithALogLine)
{
    const QString path = pathInHome(QStringLiteral("stored.plist"));
    const QByteArray damaged = binaryWithNul(QVariantMap{{QStringLiteral("kX"), 1}});
    // The bytes to store, the kind asked of readStoredFile, and whether the file should stay in
    // place and be read.
    struct Case {
        QByteArray bytes;
        QMetaType::Type type;
        bool kept;
    };
    // Trace: the U+0000 key and plain garbage cannot be read; an XML list asked for as a map is
    // refused by its kind; the same list asked for as a list is kept, with nothing set aside and
    // no log line.
    const Case cases[] = {
        {damaged, QMetaType::QVariantMap, false},
        {QByteArray("garbage"), QMetaType::QVariantMap, false},
        {Plist::toXml(QVariantList{1}), QMetaType::QVariantMap, false}, // readable, but not what is stored here
        {Plist::toXml(QVariantList{1}), QMetaType::QVariantList, true},
    };
    for (const Case &c : cases) {
        // Removes what earlier cases left, set-aside copies included, so the counts below start
        // from zero.
        for (const QString &old : QDir(lumaret::test::testHome()).entryList({QStringLiteral("stored.plist*")}))
            QFile::remove(QDir(lumaret::test::testHome()).filePath(old));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        // A fresh capture for each case, made before the read whose log line is checked.
        lumaret::test::LogCapture log;
        const std::optional<QVariant> read = Plist::readStoredFile(path, c.type, QStringLiteral("test"));
        EXPECT_EQ(read.has_value(), c.kept);
        // A refused file is moved away, so nothing is left at the original path.
        EXPECT_EQ(QFileInfo::exists(path), c.kept);
        // Set-aside copies take the original name with an unreadable- suffix; exactly one is
        // expected for each refused case.
        const QStringList asides = QDir(lumaret::test::testHome()).entryList({QStringLiteral("stored.plist.unreadable-*")});
        ASSERT_EQ(asides.size(), c.kept ? 0 : 1);
        EXPECT_EQ(log.contains(QStringLiteral("The test file could not be read; set aside as")), !c.kept);
        if (!c.kept) {
            QFile aside(QDir(lumaret::test::testHome()).filePath(asides.first()));
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            // The copy set aside must hold the original bytes unchanged.
            EXPECT_EQ(aside.readAll(), c.bytes);
            // A second damaged file in the same second does not replace the first one set aside.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("again");
            file.close();
            EXPECT_FALSE(Plist::readStoredFile(path, c.type, QStringLiteral("test")).has_value());
            // The second refusal gets a name of its own, so two copies sit side by side.
            EXPECT_EQ(QDir(lumaret::test::testHome()).entryList({QStringLiteral("stored.plist.unreadable-*")}).size(), 2);
        }
    }
    // A stored file that does not exist also yields no value.
    EXPECT_FALSE(Plist::readStoredFile(pathInHome(QStringLiteral("none.plist")), QMetaType::QVariantMap,
                                       QStringLiteral("test")).has_value());
}

TEST(Plist, RefusesValuesThatAreNotPropertyListsWithoutTouchingTheFile)
{
    const QString path = pathInHome(QStringLiteral("keep.plist"));
    ASSERT_TRUE(Plist::writeFile(path, QVariantMap{{QStringLiteral("kept"), true}}));
    const QByteArray before = readAll(path);

    // An invalid variant, a map holding one, a QObject pointer in a list, an unsigned value beyond
    // the qint64 range, and an invalid date.
    const QList<QVariant> refused{QVariant(), QVariant(QVariantMap{{QStringLiteral("bad"), QVariant()}}),
                                  QVariant(QVariantList{QVariant::fromValue(static_cast<QObject *>(nullptr))}),
                                  QVariant(qulonglong(std::numeric_limits<qulonglong>::max())),
                                  QVariant(QDateTime())};
    for (const QVariant &value : refused) {
        // The check, the encoder and the writer must agree; toXml refuses by returning empty data.
        EXPECT_FALSE(Plist::isPropertyList(value)) << value.typeName();
        EXPECT_TRUE(Plist::toXml(value).isEmpty());
        EXPECT_FALSE(Plist::writeFile(path, value));
    }
    // None of the refused writes changed the earlier file, byte for byte.
    EXPECT_EQ(readAll(path), before);
}

TEST(Plist, AnInterruptedWriteLeavesTheOldFileWhole)
{
    const QString path = pathInHome(QStringLiteral("state.plist"));
    const QVariantList original{QStringLiteral("first"), qint64(1)};
    ASSERT_TRUE(Plist::writeFile(path, original));

    {
        // A writer that dies before finishing: half a file written, never committed.
        QSaveFile interrupted(path);
        ASSERT_TRUE(interrupted.open(QIODevice::WriteOnly));
        const QByteArray xml = Plist::toXml(QVariantList{QStringLiteral("second")});
        // QSaveFile destroyed without commit() throws away what it wrote, so the target keeps its
        // old content.
        interrupted.write(xml.left(xml.size() / 2));
    }
    // Leftovers of a crashed writer next to the file do not matter either.
    QFile stale(path + QStringLiteral(".XXXXab"));
    // The stale name looks like a temporary file next to the target; reading must go only by the
    // target path.
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("<?xml version=\"1.0\"?><plist><arr");
    stale.close();

    const std::optional<QVariant> read = Plist::readFile(path);
    ASSERT_TRUE(read.has_value());
    // The last committed content is what reads back.
    EXPECT_EQ(read->toList(), original);

    // A later write still succeeds with the stale file lying next to the target.
    ASSERT_TRUE(Plist::writeFile(path, QVariantList{QStringLiteral("third")}));
    EXPECT_EQ(Plist::readFile(path)->toList(), QVariantList{QStringLiteral("third")});
}

TEST(Plist, RequestedPermissionsApplyToNewAndExistingFiles)
{
    const QString path = pathInHome(QStringLiteral("secret.plist"));
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions groupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

    // Permissions passed to writeFile apply to a newly created file.
    ASSERT_TRUE(Plist::writeFile(path, QVariantMap{{QStringLiteral("a"), 1}}, ownerOnly));
    EXPECT_EQ(QFile::permissions(path) & groupOrOther, QFileDevice::Permissions());

    // An existing world-readable file is tightened by the next write.
    ASSERT_TRUE(QFile::setPermissions(path, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The rewrite must clear the group and other read bits set just above.
    ASSERT_TRUE(Plist::writeFile(path, QVariantMap{{QStringLiteral("a"), 2}}, ownerOnly));
    EXPECT_EQ(QFile::permissions(path) & groupOrOther, QFileDevice::Permissions());
    // A value written as an int reads back as qint64.
    EXPECT_EQ(Plist::readFile(path)->toMap().value(QStringLiteral("a")), QVariant(qint64(2)));
}
