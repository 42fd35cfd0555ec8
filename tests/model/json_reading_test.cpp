/*
 * Tests the kvrjson readers, each of which takes a decoded map and a key and converts whatever
 * type the value arrived as. The tests expect absent, null or unconvertible values to give a null
 * string, the caller's fallback, false or the epoch. Each test decodes its own literal, so no
 * state is shared between tests.
 */
#include "model/KVRJSONReading.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Decodes one JSON object the way the API client does.
QVariantMap decode(const char *json)
{
    // A literal that fails to parse, or is not an object, gives an empty map, so the readers then
    // see every key as missing.
    return QJsonDocument::fromJson(QByteArray(json)).toVariant().toMap();
}

} // namespace

TEST(JSONReading, ValuesAreReadWithTheTypeTheyReallyHave)
{
    // The literal holds numbers, numeric text, a 16-digit "tim" that must stay exact, and null,
    // boolean, list and object values that have no text form.
    const QVariantMap d = decode(R"({"no": 123, "no_text": "456", "tim13": 1399021971234,
        "tim16": 1700000000123456, "tim_text": "1700000000123456", "fraction": 2.5, "name": "Anon",
        "empty": "", "null": null, "flag": true, "list": [1], "object": {"a": 1}})");

    // A null `text` means text() must return a null QString rather than an empty one. An `integer`
    // of -1 means the fallback passed below is expected.
    struct Case {
        const char *key;
        QString text;
        qint64 integer;
    };
    // For example, "fraction" 2.5 gives the text "2.5" and the integer 2, while "flag" true gives
    // no text but the integer 1.
    const Case cases[] = {
        {"no", QStringLiteral("123"), 123},
        {"no_text", QStringLiteral("456"), 456},
        {"tim13", QStringLiteral("1399021971234"), 1399021971234LL},
        {"tim16", QStringLiteral("1700000000123456"), 1700000000123456LL},
        {"tim_text", QStringLiteral("1700000000123456"), 1700000000123456LL},
        {"fraction", QStringLiteral("2.5"), 2},
        {"name", QStringLiteral("Anon"), -1},
        {"empty", QStringLiteral(""), -1},
        {"null", QString(), -1},
        {"missing", QString(), -1},
        {"flag", QString(), 1},
        {"list", QString(), -1},
        {"object", QString(), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(kvrjson::text(d, key), c.text);
        // This check is separate because QString's == treats null and empty as equal, so the line
        // above cannot tell them apart.
        EXPECT_EQ(kvrjson::text(d, key).isNull(), c.text.isNull());
        EXPECT_EQ(kvrjson::integer(d, key, -1), c.integer);
    }
    // has() treats a JSON null as absent, but an empty string as present.
    EXPECT_FALSE(kvrjson::has(d, QStringLiteral("null")));
    EXPECT_FALSE(kvrjson::has(d, QStringLiteral("missing")));
    EXPECT_TRUE(kvrjson::has(d, QStringLiteral("empty")));
}

TEST(JSONReading, FlagsAreTestedForTruthNotPresence)
{
    // truth() reads "1" and 1 as true, and "0" and non-numeric text such as "abc" as false.
    const QVariantMap d = decode(R"({"zero": 0, "one": 1, "text_zero": "0", "text_one": "1", "yes": true,
        "no": false, "null": null, "text": "abc"})");
    const std::pair<const char *, bool> cases[] = {
        {"zero", false}, {"one", true},  {"text_zero", false}, {"text_one", true}, {"yes", true},
        {"no", false},   {"null", false}, {"missing", false},  {"text", false},
    };
    for (const auto &[key, expected] : cases)
        EXPECT_EQ(kvrjson::truth(d, QString::fromLatin1(key)), expected) << key;
}

TEST(JSONReading, RealNumbersAndTimes)
{
    const QVariantMap d = decode(R"({"w": 1920, "h": "1080", "bad": "wide", "time": 1399021971})");
    EXPECT_EQ(kvrjson::real(d, QStringLiteral("w")), 1920.0);
    EXPECT_EQ(kvrjson::real(d, QStringLiteral("h")), 1080.0);
    EXPECT_EQ(kvrjson::real(d, QStringLiteral("bad"), 7.0), 7.0);
    // The seconds are read as UTC, and a missing key gives the epoch (0) rather than an invalid
    // date.
    EXPECT_EQ(kvrjson::secondsSince1970(d, QStringLiteral("time")).toSecsSinceEpoch(), 1399021971);
    EXPECT_EQ(kvrjson::secondsSince1970(d, QStringLiteral("time")).timeSpec(), Qt::UTC);
    EXPECT_EQ(kvrjson::secondsSince1970(d, QStringLiteral("missing")).toSecsSinceEpoch(), 0);
}
