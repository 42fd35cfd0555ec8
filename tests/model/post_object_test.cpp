#include "model/KVRPostObject.h"
#include "model_fixtures.h"

#include <gtest/gtest.h>

namespace {

const QString kPage = QStringLiteral("<html><body><!--REPLIES--><!--CONTENT--></body></html>");
const QDateTime kReference = QDateTime::fromSecsSinceEpoch(1399022700, Qt::UTC);

KVRPostObject postNumbered(const QString &no, const QString &board = QStringLiteral("g"),
                           const QString &fixture = QStringLiteral("g_100.json"))
{
    const QVariantMap post = fixturePost(threadFixturePosts(fixture), no);
    EXPECT_FALSE(post.isEmpty()) << "no post " << no.toStdString() << " in " << fixture.toStdString();
    return KVRPostObject(KVRPostObject::fieldsFromDictionary(post, board, kReference, kPage));
}

} // namespace

TEST(PostObject, FilesOfEveryKindAndNone)
{
    struct Case {
        const char *no;
        bool hasImage;
        const char *filename;
        const char *extension;
        const char *imagePath;
        const char *thumbnailPath;
        QSizeF size;
    };
    const Case cases[] = {
        {"100", true, "desk", "png", "/g/1399021971234.png", "/g/1399021971234s.jpg", {1920, 1080}},
        // A 16-digit "tim" stays exact.
        {"102", true, "clip", "webm", "/g/1700000000123456.webm", "/g/1700000000123456s.jpg", {1280, 720}},
        // Without "w" and "h" the size is zero.
        {"108", true, "no dimensions", "jpg", "/g/1399022520002.jpg", "/g/1399022520002s.jpg", {0, 0}},
        // Text-only posts, and a post whose file was deleted, have no file at all.
        {"101", false, nullptr, nullptr, nullptr, nullptr, {0, 0}},
        {"105", false, nullptr, nullptr, nullptr, nullptr, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.no);
        const KVRPostObject post = postNumbered(QString::fromLatin1(c.no));
        EXPECT_EQ(post.hasImage(), c.hasImage);
        EXPECT_EQ(post.imageFilename(), c.filename ? QString::fromUtf8(c.filename) : QString());
        EXPECT_EQ(post.imageFilename().isNull(), c.filename == nullptr);
        EXPECT_EQ(post.imageExtension(), c.extension ? QString::fromLatin1(c.extension) : QString());
        EXPECT_EQ(post.imageURL().path(), c.imagePath ? QString::fromLatin1(c.imagePath) : QString());
        EXPECT_EQ(post.thumbnailURL().path(), c.thumbnailPath ? QString::fromLatin1(c.thumbnailPath) : QString());
        EXPECT_EQ(post.imageURL().isEmpty(), !c.imagePath);
        EXPECT_EQ(post.imageDimensions(), c.size);
        EXPECT_EQ(post.board(), QStringLiteral("g"));
    }
    // The image and thumbnail hosts differ only where the service's do; both are absolute addresses.
    const KVRPostObject webm = postNumbered(QStringLiteral("102"));
    EXPECT_FALSE(webm.imageURL().isRelative());
    EXPECT_FALSE(webm.thumbnailURL().isRelative());
}

TEST(PostObject, SizesNamesCapcodesAndNumbers)
{
    struct Case {
        const char *no;
        const char *postID;
        const char *name; // nullptr: absent
        const char *capCode;
        int capcodeValue;
    };
    const Case cases[] = {
        {"100", "100", "Anonymous", nullptr, 0},
        {"102", "102", nullptr, nullptr, 0},          // no "name" at all
        {"103", "103", "Anonymous", "mod", 1},
        {"106", "106", "Anonymous", "admin", 2},
        {"107", "107", "Kuroko", "developer", 3},
        {"108", "108", "Anonymous", "admin_highlight", 4},
        {"109", "109", "Anonymous", "founder", 0},    // "no" sent as text; unknown capcode
        {"110", "110", "", nullptr, 0},               // empty name is kept as empty
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.no);
        const KVRPostObject post = postNumbered(QString::fromLatin1(c.no));
        EXPECT_EQ(post.postID(), QString::fromLatin1(c.postID));
        EXPECT_EQ(post.name().isNull(), c.name == nullptr);
        EXPECT_EQ(post.name(), c.name ? QString::fromUtf8(c.name) : QString());
        EXPECT_EQ(post.capCode().isNull(), c.capCode == nullptr);
        EXPECT_EQ(post.capCode(), c.capCode ? QString::fromLatin1(c.capCode) : QString());
        EXPECT_EQ(post.capcodeValue(), c.capcodeValue);
    }
    EXPECT_EQ(postNumbered(QStringLiteral("100")).fileSize(), QStringLiteral("825.32 KB"));
    EXPECT_EQ(postNumbered(QStringLiteral("102")).fileSize(), QStringLiteral("2.00 MB"));
    // No file, or one the service deleted (size 0): no size at all, never "0.00 bytes".
    EXPECT_EQ(postNumbered(QStringLiteral("101")).fileSize(), QString());
    EXPECT_EQ(postNumbered(QStringLiteral("105")).fileSize(), QString());
}

TEST(PostObject, CommentPageAndRawHTML)
{
    const KVRPostObject quoting = postNumbered(QStringLiteral("101"));
    EXPECT_TRUE(quoting.rawHTML().startsWith(QStringLiteral("<a href=\"#p100\" class=\"quotelink\">")));
    // In-thread links become thread-relative; the raw comment keeps them as they came.
    EXPECT_EQ(quoting.comment(),
              QStringLiteral("<html><body><!--REPLIES--><a href=\"/#p100\" class=\"quotelink\">&gt;&gt;100</a>"
                             "<br>Nice <s>rice</s></body></html>"));
    // Links to other threads are not touched.
    EXPECT_TRUE(postNumbered(QStringLiteral("106")).comment().contains(QStringLiteral("href=\"/g/thread/456#p789\"")));

    // A post without a comment gets the page unchanged, marker and all, and no raw HTML.
    const KVRPostObject fileOnly = postNumbered(QStringLiteral("108"));
    EXPECT_EQ(fileOnly.comment(), kPage);
    EXPECT_TRUE(fileOnly.rawHTML().isNull());
    // Reply data is the pipeline's: a post built from the dictionary alone has none.
    EXPECT_TRUE(fileOnly.replyIDs().isEmpty());
    EXPECT_TRUE(fileOnly.replyHTML().isNull());
}

TEST(PostObject, TimesAreMeasuredFromOneReferenceMoment)
{
    const KVRPostObject first = postNumbered(QStringLiteral("100"));
    EXPECT_EQ(first.time().toSecsSinceEpoch(), 1399021971);
    EXPECT_EQ(first.relativeTime(), QStringLiteral("12 m"));
    EXPECT_EQ(first.dateString(), first.relativeTime());

    // Same "time" and same reference give the same text, whatever the posts.
    QVariantMap a = fixturePost(threadFixturePosts(QStringLiteral("g_100.json")), QStringLiteral("101"));
    QVariantMap b = fixturePost(threadFixturePosts(QStringLiteral("g_100.json")), QStringLiteral("104"));
    b.insert(QStringLiteral("time"), a.value(QStringLiteral("time")));
    const KVRPostObject pa(KVRPostObject::fieldsFromDictionary(a, QStringLiteral("g"), kReference, kPage));
    const KVRPostObject pb(KVRPostObject::fieldsFromDictionary(b, QStringLiteral("g"), kReference, kPage));
    EXPECT_EQ(pa.relativeTime(), pb.relativeTime());
    EXPECT_EQ(pa.relativeTime(), QStringLiteral("11 m"));
}

TEST(PostObject, PosterIDColours)
{
    struct Case {
        const char *id;
        int r, g, b;
        QColor text;
    };
    const Case cases[] = {
        {"ABCDEFGH", 121, 187, 8, QColor(Qt::white)},  // luminance 146.86: white text
        {"AABAAAAA", 66, 243, 201, QColor(Qt::black)}, // luminance 185.289: black text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const QColor background = KVRPostObject::userIDBackgroundColourForID(QString::fromLatin1(c.id));
        EXPECT_EQ(qRound(background.redF() * 255), c.r);
        EXPECT_EQ(qRound(background.greenF() * 255), c.g);
        EXPECT_EQ(qRound(background.blueF() * 255), c.b);
        EXPECT_EQ(background.alphaF(), 1.0);
        EXPECT_EQ(KVRPostObject::userIDTextColourForID(QString::fromLatin1(c.id)).rgba(), c.text.rgba());
    }

    // The /pol/ fixture's posters: colours follow the ID; a post without an ID has none.
    const KVRPostObject withID = postNumbered(QStringLiteral("500"), QStringLiteral("pol"), QStringLiteral("pol_500.json"));
    EXPECT_EQ(withID.userID(), QStringLiteral("ABCDEFGH"));
    EXPECT_EQ(withID.userIDBackgroundColour(), KVRPostObject::userIDBackgroundColourForID(QStringLiteral("ABCDEFGH")));
    EXPECT_EQ(withID.userIDTextColour().rgba(), QColor(Qt::white).rgba());
    const KVRPostObject withoutID = postNumbered(QStringLiteral("101"));
    EXPECT_TRUE(withoutID.userID().isNull());
    EXPECT_FALSE(withoutID.userIDBackgroundColour().isValid());
    EXPECT_FALSE(withoutID.userIDTextColour().isValid());
}

TEST(PostObject, CountryFlagsUnderTheCountriesPathBoardFlagsUnderTheBoardFlagPath)
{
    const QVariantList posts = threadFixturePosts(QStringLiteral("pol_500.json"));
    struct Case {
        const char *no;
        const char *code;
        bool hasFlag;
        bool boardOwn;
    };
    const Case cases[] = {
        {"500", "GB", true, false},  // a country: /image/country/gb.gif, on /pol/ too
        {"501", "KEK", true, true},  // the board's own flag
        {"502", "XX", false, false}, // no flag shown
        {"503", "PC", true, true},   // older board flag
    };
    for (const char *board : {"pol", "int"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.no) + " on " + board);
            const KVRPostObject post(KVRPostObject::fieldsFromDictionary(
                fixturePost(posts, QString::fromLatin1(c.no)), QString::fromLatin1(board), kReference, kPage));
            EXPECT_EQ(post.countryCode(), QString::fromLatin1(c.code));
            EXPECT_EQ(post.countryURL().isEmpty(), !c.hasFlag);
            if (c.hasFlag) {
                const QString file = QString::fromLatin1(c.code).toLower() + QStringLiteral(".gif");
                const QString folder = c.boardOwn ? QStringLiteral("/image/country/troll/") : QStringLiteral("/image/country/");
                EXPECT_EQ(post.countryURL().path(), folder + file) << post.countryURL().toString().toStdString();
            }
        }
    }
}

// A flag code becomes part of an address on the static host: only two letters (and, for a board's own
// flag, two to four letters and digits) make one; anything else gives no flag and so nothing is fetched.
TEST(PostObject, FlagCodesThatAreNotTheServicesMakeNoAddress)
{
    struct Case {
        const char *key;
        QString code;
        const char *path;   // nullptr: no flag
    };
    const Case cases[] = {
        {"country", QStringLiteral("DE"), "/image/country/de.gif"},
        {"board_flag", QStringLiteral("PIR"), "/image/country/troll/pir.gif"},
        {"board_flag", QStringLiteral("4CC"), "/image/country/troll/4cc.gif"},
        {"country", QStringLiteral("../../h/900017/country?x="), nullptr},
        {"country", QStringLiteral("g/1399022071123"), nullptr},
        {"country", QStringLiteral("D3"), nullptr},
        {"board_flag", QStringLiteral("..%2F..%2Fh"), nullptr},
        {"troll_country", QStringLiteral("A C"), nullptr},
        {"country", QStringLiteral("GB#x"), nullptr},
        {"country", QStringLiteral("\u0414\u0415"), nullptr},
        // Letters only, but no name the service gives a flag: a country is two letters, a board's own
        // flag a few letters and digits.
        {"country", QString(64, QLatin1Char('A')), nullptr},
        {"country", QString(5000, QLatin1Char('Q')), nullptr},
        {"country", QStringLiteral("GBR"), nullptr},
        {"country", QStringLiteral("G"), nullptr},
        {"board_flag", QString(64, QLatin1Char('K')), nullptr},
        {"troll_country", QString(5000, QLatin1Char('Z')), nullptr},
        {"board_flag", QStringLiteral("PIRAT"), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        QVariantMap dictionary{{QStringLiteral("no"), 600}, {QStringLiteral("resto"), 0}, {QStringLiteral("time"), 1399000000},
                               {QString::fromLatin1(c.key), c.code}};
        const KVRPostObject post(KVRPostObject::fieldsFromDictionary(dictionary, QStringLiteral("pol"), kReference, kPage));
        if (c.path)
            EXPECT_EQ(post.countryURL().path(), QString::fromLatin1(c.path));
        else
            EXPECT_TRUE(post.countryURL().isEmpty()) << post.countryURL().toString().toStdString();
    }
}

TEST(PostObject, PathExtensions)
{
    const std::pair<const char *, const char *> cases[] = {
        {"https://i.example/g/1.webm", "webm"}, {"https://i.example/g/1.JPG", "JPG"},
        {"https://i.example/g/1", nullptr},     {"https://i.example/g.d/1", nullptr},
        {"https://i.example/g/1.", nullptr},    {"", nullptr},
    };
    for (const auto &[url, extension] : cases)
        EXPECT_EQ(kvrPathExtension(QUrl(QString::fromLatin1(url))), extension ? QString::fromLatin1(extension) : QString())
            << url;
}
