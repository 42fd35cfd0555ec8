/*
 * Tests KVRThreadObject built in two ways: by fromDictionary from a catalogue entry, and directly
 * from a filled Fields struct. They cover numbers kept as text, the choice of title markup,
 * creation and last-post dates, capcode values, image and flag addresses, relative time and the
 * valueForKey lookup. Each test builds its own objects from JSON literals through decode, so the
 * tests share no state.
 */
#include "model/KVRThreadObject.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// One thread of a catalogue page, as the service sends it.
const char *kCatalogueThread = R"({"no": 570368, "sticky": 1, "closed": 0, "now": "12/31/18(Mon)17:05:48",
    "name": "Anonymous", "capcode": "mod", "com": "Rules of the board.<br>Read them.", "filename": "RULES",
    "ext": ".JPG", "w": 600, "h": 400, "tn_w": 250, "tn_h": 166, "tim": 1546293948883, "time": 1546293948,
    "fsize": 27651, "resto": 0, "country": "US", "replies": 7, "images": 2, "omitted_posts": 2,
    "omitted_images": 0, "last_modified": 1546300000,
    "last_replies": [{"no": 570400, "time": 1546294000}, {"no": 570500, "time": 1546299999}]})";

// Gives the QVariantMap that fromDictionary takes. Malformed JSON yields an empty map.
QVariantMap decode(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).toVariant().toMap();
}

} // namespace

TEST(ThreadObject, FromACatalogueThread)
{
    // The third argument is the plain title, and title() is expected to return it unchanged.
    const KVRThreadObject t = KVRThreadObject::fromDictionary(decode(kCatalogueThread), QStringLiteral("g"),
                                                              QStringLiteral("Rules of the board."));
    // "no" and "time" arrive as JSON numbers but are read back as text.
    EXPECT_EQ(t.threadID(), QStringLiteral("570368"));
    EXPECT_EQ(t.timestamp(), QStringLiteral("1546293948"));
    EXPECT_TRUE(t.subject().isNull());
    // No subject: the title markup is the opening post's comment.
    EXPECT_EQ(t.htmlTitle(), QStringLiteral("Rules of the board.<br>Read them."));
    EXPECT_EQ(t.title(), QStringLiteral("Rules of the board."));
    EXPECT_EQ(t.replies(), 7);
    EXPECT_EQ(t.images(), 2);
    EXPECT_EQ(t.creationDate().toSecsSinceEpoch(), 1546293948);
    // The last post date is the time of the last entry in "last_replies" (1546299999), not
    // "last_modified" (1546300000).
    EXPECT_EQ(t.lastPostDate().toSecsSinceEpoch(), 1546299999);
    EXPECT_TRUE(t.stickied());
    EXPECT_FALSE(t.locked()); // explicit 0 is false
    EXPECT_EQ(t.capCode(), QStringLiteral("mod"));
    // The capcode "mod" maps to 1. Elsewhere "developer" maps to 3.
    EXPECT_EQ(t.capcodeValue(), 1);
    EXPECT_EQ(t.imageFilename(), QStringLiteral("RULES"));
    // The thread object lowers the extension's case; the address keeps it.
    EXPECT_EQ(t.imageExtension(), QStringLiteral("jpg"));
    // "ext" ".JPG" keeps its case in the image address, while the thumbnail is always "tim"
    // followed by "s.jpg".
    EXPECT_TRUE(t.imageURL().path().endsWith(QStringLiteral("/g/1546293948883.JPG")));
    EXPECT_TRUE(t.thumbnailURL().path().endsWith(QStringLiteral("/g/1546293948883s.jpg")));
    EXPECT_EQ(t.countryCode(), QStringLiteral("US"));
    EXPECT_TRUE(t.countryURL().path().endsWith(QStringLiteral("us.gif")));
    EXPECT_FALSE(t.relativeTime().isEmpty());
    // The thread was made in 2018, so the relative time is counted in years.
    EXPECT_TRUE(t.relativeTime().endsWith(QStringLiteral(" y")));

    // valueForKey answers for the counts and dates, but gives an invalid QVariant for "title".
    EXPECT_EQ(t.valueForKey(QStringLiteral("replies")).toLongLong(), 7);
    EXPECT_EQ(t.valueForKey(QStringLiteral("images")).toLongLong(), 2);
    EXPECT_EQ(t.valueForKey(QStringLiteral("creationDate")).toDateTime(), t.creationDate());
    EXPECT_EQ(t.valueForKey(QStringLiteral("lastPostDate")).toDateTime(), t.lastPostDate());
    EXPECT_FALSE(t.valueForKey(QStringLiteral("title")).isValid());
}

TEST(ThreadObject, TitleMarkupFromSubjectCommentOrNothing)
{
    struct Case {
        const char *json;
        const char *htmlTitle;
    };
    // A non-empty "sub" wins, and an empty one falls through to "com". With neither, the title
    // markup is empty.
    const Case cases[] = {
        {R"({"no": 1, "sub": "Subject", "com": "Comment"})", "Subject"},
        {R"({"no": 1, "sub": "", "com": "Comment"})", "Comment"}, // an empty subject (older threads) is none
        {R"({"no": 1, "com": "Comment"})", "Comment"},
        {R"({"no": 1})", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        // An empty plain title is passed because only the markup is under test here.
        const KVRThreadObject t = KVRThreadObject::fromDictionary(decode(c.json), QStringLiteral("g"), QString());
        EXPECT_EQ(t.htmlTitle(), QString::fromUtf8(c.htmlTitle));
        // A thread without "last_replies" was last posted in when it was made.
        EXPECT_EQ(t.lastPostDate(), t.creationDate());
    }
}

TEST(ThreadObject, WithoutFileAndWithLimitTitle)
{
    // Setting Fields directly skips dictionary parsing. No "tim" or extension is set, so the
    // object has no file.
    KVRThreadObject::Fields fields;
    fields.threadID = QStringLiteral("42");
    fields.subject = QStringLiteral("Hello");
    fields.title = QStringLiteral("Hello");
    fields.replies = 3;
    // 90000 s is 25 h, which the relative time shows as "1 d".
    fields.creationDate = QDateTime::currentDateTimeUtc().addSecs(-90000);
    fields.lastPostDate = fields.creationDate;
    fields.capCode = QStringLiteral("developer");
    // The copy is taken after every other field is set, so the two differ only in limitTitle.
    KVRThreadObject::Fields limited = fields;
    limited.limitTitle = true;

    const KVRThreadObject plain(fields);
    EXPECT_TRUE(plain.imageURL().isEmpty());
    // With no extension the result is null, not empty.
    EXPECT_TRUE(plain.imageExtension().isNull());
    EXPECT_EQ(plain.capcodeValue(), 3);
    EXPECT_EQ(plain.relativeTime(), QStringLiteral("1 d"));
    // limitTitle changes nothing.
    EXPECT_TRUE(plain == KVRThreadObject(limited));
}

TEST(ThreadObject, BoardFlagsAndCountryAddresses)
{
    const QVariantMap boardFlag = decode(R"({"no": 9, "board_flag": "KEK", "time": 1700000000})");
    const KVRThreadObject troll = KVRThreadObject::fromDictionary(boardFlag, QStringLiteral("pol"), QString());
    // A board's own flag code is kept as the country code, and its address uses the lower-cased
    // code under the troll folder.
    EXPECT_EQ(troll.countryCode(), QStringLiteral("KEK"));
    EXPECT_EQ(troll.countryURL().path(), QStringLiteral("/image/country/troll/kek.gif"));
    // A /pol/ opening post's country is a country: the service keeps those flags under /image/country/.
    const KVRThreadObject country = KVRThreadObject::fromDictionary(decode(R"({"no": 9, "country": "US"})"),
                                                                    QStringLiteral("pol"), QString());
    EXPECT_EQ(country.countryURL().path(), QStringLiteral("/image/country/us.gif"));
    const KVRThreadObject unknown = KVRThreadObject::fromDictionary(decode(R"({"no": 9, "country": "XX"})"),
                                                                    QStringLiteral("pol"), QString());
    // An "XX" country gives no flag address at all.
    EXPECT_TRUE(unknown.countryURL().isEmpty());
}
