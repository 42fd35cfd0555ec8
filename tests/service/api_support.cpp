/*
 * ApiTest's setup and teardown: SetUp starts the fake board, writes an address list pointing at
 * it, exports that list and the media hosts through the environment, and turns HTTPS off; TearDown
 * clears the variables.
 */
#include "api_support.h"

#include "platform/foundation/user_defaults.h"
#include "platform/net/network_activity.h"
#include "settings/KVRSettingsManager.h"
#include "support/environment.h"

using namespace std::chrono_literals;

namespace lumaret::test {

void ApiTest::SetUp()
{
    ASSERT_TRUE(board.listen());
    const QString plist = dir.filePath("APIURLs.plist");
    ASSERT_TRUE(board.writeApiUrlsPlist(plist));
    lumaret::test::setEnvironment("LUMARET_API_URLS", plist.toUtf8());
    lumaret::test::setEnvironment("LUMARET_MEDIA_HOSTS", board.mediaHosts().toUtf8());
    setUsingHTTPS(false);
    // Retry intervals of whole seconds become tens of milliseconds.
    net::HttpClient::shared()->setRetryIntervalUnit(10ms);
    net::NetworkActivityIndicator::setVisible(false);
}

void ApiTest::TearDown()
{
    lumaret::test::clearEnvironment("LUMARET_API_URLS");
    lumaret::test::clearEnvironment("LUMARET_MEDIA_HOSTS");
}

void ApiTest::setUsingHTTPS(bool on)
{
    foundation::UserDefaults::standard().setBoolForKey(on, QStringLiteral("UseHTTPS"));
    // Re-reads the defaults so clients built afterwards use the new scheme.
    KVRSettingsManager::sharedManager()->loadSettings();
}

} // namespace lumaret::test
