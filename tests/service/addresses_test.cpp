/*
 * Checks how KVR4ChanAPI builds its addresses: from the bundled address list and built-in media
 * hosts when no overrides are set, from the override plist and LUMARET_MEDIA_HOSTS when ApiTest
 * points them at the fake board, and through fillTemplate's format-style placeholders. Further
 * tests pin that a client keeps the scheme chosen when it was built, that missing keys or an
 * unreadable list give empty addresses along with a log line, and that malformed media-host values
 * fall back to the default hosts.
 */
#include "api_support.h"
#include "support/environment.h"
#include "support/log_capture.h"

#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"

using namespace lumaret::test;

namespace {

// The bundled address list and the compiled-in hosts, as the app ships them.
class ShippedAddressesTest : public ApiTest
{
protected:
    void SetUp() override
    {
        // ApiTest::SetUp points both variables at the fake board; clearing them afterwards leaves
        // the client with the bundled list and its built-in hosts.
        ApiTest::SetUp();
        lumaret::test::clearEnvironment("LUMARET_API_URLS");
        lumaret::test::clearEnvironment("LUMARET_MEDIA_HOSTS");
    }
};

TEST_F(ShippedAddressesTest, EveryKeyFillsToTheServicesAddress)
{
    // Set before the client is built, since each client keeps the scheme it had at construction
    // (see AClientKeepsTheSchemeOfItsCreation).
    setUsingHTTPS(true);
    KVR4ChanAPI api;
    EXPECT_EQ(api.protocol(), "https://");
    EXPECT_EQ(api.boardURL(), "https://a.4cdn.org/boards.json");
    EXPECT_EQ(api.threadURLWithBoardPage("g", 2), "https://a.4cdn.org/g/2.json");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so this checks the page number is
    // written as an integer.
    EXPECT_EQ(api.threadURLWithBoardPage("g", 9007199254740993LL), "https://a.4cdn.org/g/9007199254740993.json");
    EXPECT_EQ(api.catalogueURLWithBoard("g"), "https://a.4cdn.org/g/catalog.json");
    EXPECT_EQ(api.postsURLWithBoardThread("g", "57400001"), "https://a.4cdn.org/g/thread/57400001.json");
    EXPECT_EQ(api.postURLWithBoard("g"), "https://sys.4chan.org/g/post");
    EXPECT_EQ(api.deletionURLWithBoard("g"), "https://sys.4chan.org/g/imgboard.php");
    EXPECT_EQ(api.reportURLForBoardPostIdentifier("g", "57400015"),
              "https://sys.4chan.org/g/imgboard.php?mode=report&no=57400015");
    EXPECT_EQ(api.basicReferrerURL(), "https://boards.4chan.org");
    // The origin address is the same as the referrer.
    EXPECT_EQ(api.originURL(), api.basicReferrerURL());
    EXPECT_EQ(api.hostURL(), "sys.4chan.org");
    EXPECT_TRUE(api.noscriptURL().startsWith("https://www.google.com/recaptcha/api/noscript?k="));
    EXPECT_TRUE(api.fallbackURL().startsWith("https://www.google.com/recaptcha/api/fallback?k="));
    EXPECT_EQ(api.captchaImageDomain(), "https://www.google.com");
    // Only checks that both regex settings are present and non-empty; their contents are not
    // pinned.
    for (const char *key : {"RepliesRegex", "NewThreadRegex"})
        EXPECT_FALSE(api.apiSettings().value(key).isEmpty()) << key;
}

TEST_F(ShippedAddressesTest, MediaAndFlagAddressesUseTheFixedHosts)
{
    setUsingHTTPS(true);
    KVR4ChanAPI api;
    // A thumbnail swaps the real extension for "s.jpg". Identifiers may be strings, integers or
    // doubles, and an empty or missing identifier or extension gives an empty URL rather than a
    // partial one.
    struct Case {
        QVariant identifier;
        QString extension;
        bool thumbnail;
        QString expected;
    } cases[] = {
        {QVariant("123"), ".webm", false, "https://i.4cdn.org/g/123.webm"},
        {QVariant("123"), ".webm", true, "https://i.4cdn.org/g/123s.jpg"},
        {QVariant(qint64(1399022395789012)), ".png", false, "https://i.4cdn.org/g/1399022395789012.png"},
        {QVariant(1399022071123.0), ".gif", true, "https://i.4cdn.org/g/1399022071123s.jpg"},
        {QVariant("123"), "", false, ""},
        {QVariant("123"), QString(), true, ""},
        {QVariant(), ".jpg", false, ""},
        {QVariant(""), ".jpg", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(api.imageURLWithImageIdentifierWithExtensionForBoardIsThumbnail(c.identifier, c.extension, "g",
                                                                                   c.thumbnail)
                      .toString(),
                  c.expected);
    }
    // Country codes are lower-cased, and troll=true adds the troll/ path segment.
    EXPECT_EQ(api.flagImageURLFromCountryNameTroll("GB", false).toString(), "https://s.4cdn.org/image/country/gb.gif");
    EXPECT_EQ(api.flagImageURLFromCountryNameTroll("GB", true).toString(),
              "https://s.4cdn.org/image/country/troll/gb.gif");
}

TEST_F(ShippedAddressesTest, AClientKeepsTheSchemeOfItsCreation)
{
    // Flipping the setting between the two constructions shows each client fixed its scheme when
    // it was built.
    setUsingHTTPS(false);
    KVR4ChanAPI before;
    setUsingHTTPS(true);
    KVR4ChanAPI after;
    EXPECT_EQ(before.protocol(), "http://");
    EXPECT_EQ(before.catalogueURLWithBoard("g"), "http://a.4cdn.org/g/catalog.json");
    EXPECT_EQ(before.imageURLWithImageIdentifierWithExtensionForBoardIsThumbnail("1", ".jpg", "g", false).toString(),
              "http://i.4cdn.org/g/1.jpg");
    EXPECT_EQ(after.protocol(), "https://");
    EXPECT_EQ(after.catalogueURLWithBoard("g"), "https://a.4cdn.org/g/catalog.json");
    // The post address does not follow the scheme setting, so both clients give the same one.
    EXPECT_EQ(before.postURLWithBoard("g"), after.postURLWithBoard("g"));
}

TEST_F(ShippedAddressesTest, TheSharedClientIsOneForTheProcess)
{
    // Two calls return the same address, so there is a single object.
    EXPECT_EQ(&KVR4ChanAPI::sharedInstance(), &KVR4ChanAPI::sharedInstance());
    EXPECT_EQ(KVR4ChanAPI::sharedInstance().boardURL().endsWith("a.4cdn.org/boards.json"), true);
}

// Board codes and numbers go in as they stand: a "%" in them is never read as a placeholder.
TEST(AddressTemplates, ArgumentsGoInLiterallyAndPlaceholdersFillInOrder)
{
    // Placeholders (%@, %d, %ld, %lld, %i, %qd) take arguments in order; %% becomes %, an unknown
    // or trailing % is left as it is, and a placeholder with no argument left becomes empty, so
    // "%@/%@" with one argument gives "only/".
    struct Case {
        const char *pattern;
        QVariantList arguments;
        QString expected;
    } cases[] = {
        {"%@a/%@/%lld.json", {"http://", "%@%1%d", qint64(3)}, "http://a/%@%1%d/3.json"},
        {"%@x/%@/thread/%@.json", {"https://", "g", "%%2"}, "https://x/g/thread/%%2.json"},
        {"100%% %@ %q %", {"sure"}, "100% sure %q %"},
        {"%d-%ld-%i-%qd-%@", {1, 2, 3, 4, "five"}, "1-2-3-4-five"},
        {"%@/%@", {"only"}, "only/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(KVR4ChanAPI::fillTemplate(c.pattern, c.arguments), c.expected);
    }
}

TEST_F(ApiTest, AddressesComeFromTheOverridesAndAMissingKeyIsEmptyAndLogged)
{
    KVR4ChanAPI api;
    // The override list points at the fake board's host:port, and image and flag addresses come
    // from LUMARET_MEDIA_HOSTS.
    EXPECT_EQ(api.boardURL(), "http://" + board.hostAndPort() + "/boards.json");
    EXPECT_EQ(api.imageURLWithImageIdentifierWithExtensionForBoardIsThumbnail("5", ".png", "g", true),
              board.url("/g/5s.jpg"));
    EXPECT_EQ(api.flagImageURLFromCountryNameTroll("PIR", true), board.url("/image/country/troll/pir.gif"));

    // Starts from the override list itself and drops only two keys, so every other address still
    // resolves.
    QVariantMap partial = foundation::Plist::readFile(qEnvironmentVariable("LUMARET_API_URLS"))->toMap();
    partial.remove("Catalogue");
    partial.remove("HostURL");
    const QString file = dir.filePath("partial.plist");
    ASSERT_TRUE(foundation::Plist::writeFile(file, partial));
    lumaret::test::setEnvironment("LUMARET_API_URLS", file.toUtf8());
    // The capture starts before the client is built, so it sees whatever that client logs about
    // the missing keys.
    lumaret::test::LogCapture log;
    KVR4ChanAPI lacking;
    EXPECT_EQ(lacking.catalogueURLWithBoard("g"), "");
    EXPECT_EQ(lacking.hostURL(), "");
    EXPECT_TRUE(log.contains("\"Catalogue\""));
    EXPECT_TRUE(log.contains("\"HostURL\""));
    EXPECT_FALSE(lacking.boardURL().isEmpty());
    // A load without an address fails like any other request.
    RecordingDelegate delegate;
    lacking.setDelegate(&delegate);
    // With an empty catalogue address the load still ends, through the failure callback.
    lacking.loadCatalogueForBoard("g");
    ASSERT_EVENTUALLY(delegate.ended());
    EXPECT_EQ(delegate.events, QStringList({"catalogueFailed"}));

    // An unreadable list gives no addresses at all rather than the real service's.
    lumaret::test::setEnvironment("LUMARET_API_URLS", dir.filePath("missing.plist").toUtf8());
    // A path to no file gives empty addresses, not the built-in ones, and the path shows up in the
    // log.
    KVR4ChanAPI none;
    EXPECT_EQ(none.boardURL(), "");
    EXPECT_TRUE(log.contains("missing.plist"));
}

TEST_F(ApiTest, MalformedMediaHostsAreIgnoredAndLogged)
{
    // Each value is malformed in one way: the wrong count of comma-separated hosts, a scheme or
    // path, an empty host, or a port that is empty, non-numeric or above 65535. Each one leaves
    // the default hosts in place and logs the variable name.
    for (const char *value :
         {"a,b", "a,b,c,d", "http://a,b,c", "a/x,b,c", "a,,c", "a:123456,b,c", "a:,b,c", "a:8x,b,c", ":80,b,c"}) {
        SCOPED_TRACE(value);
        lumaret::test::setEnvironment("LUMARET_MEDIA_HOSTS", value);
        lumaret::test::LogCapture log;
        KVR4ChanAPI api;
        EXPECT_EQ(api.imageHost(), "i.4cdn.org");
        EXPECT_EQ(api.staticHost(), "s.4cdn.org");
        EXPECT_TRUE(log.contains("LUMARET_MEDIA_HOSTS"));
    }
    // Spaces around entries are trimmed, and the three entries are the image, thumbnail and static
    // hosts, in that order.
    lumaret::test::setEnvironment("LUMARET_MEDIA_HOSTS", "img.local:81, thumbs.local ,static.local:8080");
    KVR4ChanAPI api;
    EXPECT_EQ(api.imageHost(), "img.local:81");
    EXPECT_EQ(api.thumbnailHost(), "thumbs.local");
    EXPECT_EQ(api.staticHost(), "static.local:8080");
}

} // namespace

TEST_F(ShippedAddressesTest, TheDeletionAddressCarryingThePasswordStaysHttpsWhenUseHTTPSIsOff)
{
    // With UseHTTPS off the catalogue follows the setting, but the deletion and post addresses
    // keep https.
    setUsingHTTPS(false);
    KVR4ChanAPI api;
    EXPECT_TRUE(api.catalogueURLWithBoard("g").startsWith("http://"));
    EXPECT_EQ(api.deletionURLWithBoard("g"), "https://sys.4chan.org/g/imgboard.php");
    EXPECT_EQ(api.postURLWithBoard("g"), "https://sys.4chan.org/g/post");
}
