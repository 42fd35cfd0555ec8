/*
 * Tests FakeBoard, a local HTTP server over the fixtures' board folder, by writing raw request
 * bytes to a QTcpSocket and checking the reply text. SetUp starts the server listening, and each
 * test then talks to it through raw(). Tests may replace, unstamp or remove served paths in
 * memory, and the board keeps a list of the requests it received. The last test reads back the
 * address list the board writes and checks every key in it.
 */
#include "platform/foundation/plist.h"
#include "platform/net/http_client.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lumaret::test;

namespace {

class FakeBoardTest : public ::testing::Test
{
protected:
    // If listening fails, the ASSERT ends the test before any request is sent.
    void SetUp() override { ASSERT_TRUE(board.listen()); }

    // Status and headers of one exchange, sent as raw bytes so nothing normalises the path.
    QByteArray raw(const QByteArray &requestLine, const QByteArray &extraHeaders = {})
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, board.port());
        // "Connection: close" makes the server hang up after its reply, and that hang-up is what
        // ends the wait below.
        socket.write(requestLine + "\r\nHost: x\r\nConnection: close\r\n" + extraHeaders + "\r\n");
        QByteArray answer;
        // Reading inside the poll collects bytes as they arrive. The final readAll takes anything
        // left after the disconnect.
        waitUntil([&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
        return answer + socket.readAll();
    }

    FakeBoard board{fixturePath("board")};
};

TEST_F(FakeBoardTest, ServesTheFolderWithItsModificationTimeAndAnswersItsOwnTextWith304)
{
    // The stamp is the file's modification time in HTTP date form. A 304 is expected only when
    // exactly this text is sent back.
    const QByteArray stamp = FakeBoard::httpDate(QFileInfo(fixturePath("board/g/catalog.json")).lastModified());
    const QByteArray head = raw("HEAD /g/catalog.json HTTP/1.1");
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(head.contains("Last-Modified: " + stamp + "\r\n"));
    EXPECT_TRUE(head.endsWith("\r\n\r\n")) << "HEAD carries no body";

    EXPECT_TRUE(raw("GET /g/catalog.json HTTP/1.1", "If-Modified-Since: " + stamp + "\r\n")
                    .startsWith("HTTP/1.1 304"));
    // Only the very text it sent: another spelling of a later date is served in full.
    EXPECT_TRUE(raw("GET /g/catalog.json HTTP/1.1", "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n")
                    .startsWith("HTTP/1.1 200"));
}

TEST_F(FakeBoardTest, AnswersMissingAndOutsidePaths404)
{
    // A missing thread, dot-dot escapes (plain and percent-encoded) and a folder path must each
    // give 404.
    for (const char *line : {"GET /g/thread/1.json HTTP/1.1", "GET /../tests/fixtures/board/boards.json HTTP/1.1",
                             "GET /g/../../board/boards.json HTTP/1.1", "GET /%2e%2e/board/boards.json HTTP/1.1",
                             "GET /g/thread HTTP/1.1"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(raw(line).startsWith("HTTP/1.1 404"));
    }
}

TEST_F(FakeBoardTest, InMemoryContentOverridesTheFolderAndCanBeTakenAway)
{
    board.setContent("/boards.json", R"({"boards":[]})");
    EXPECT_TRUE(raw("GET /boards.json HTTP/1.1").endsWith(R"({"boards":[]})"));
    // An empty Last-Modified value drops the header entirely.
    board.setLastModified("/boards.json", "");
    EXPECT_FALSE(raw("GET /boards.json HTTP/1.1").contains("Last-Modified"));
    board.removeContent("/g/catalog.json");
    EXPECT_TRUE(raw("GET /g/catalog.json HTTP/1.1").startsWith("HTTP/1.1 404"));
    // All three requests are recorded, including the one answered 404, and the removed path is the
    // third.
    ASSERT_EQ(board.requests().size(), 3);
    EXPECT_EQ(board.requests().at(2).path, "/g/catalog.json");
}

TEST_F(FakeBoardTest, WritesAnAddressListNamingEveryKeyAndItself)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("APIURLs.plist");
    ASSERT_TRUE(board.writeApiUrlsPlist(file));
    const std::optional<QVariant> read = foundation::Plist::readFile(file);
    ASSERT_TRUE(read);
    const QVariantMap map = read->toMap();
    for (const char *key : {"BoardsList", "ThreadList", "Catalogue", "PostList", "PostURL", "DeletionURL", "ReportURL",
                            "BasicReferrerURL", "HostURL", "NoScriptURL", "FallbackURL", "CaptchaImageDomain",
                            "RepliesRegex", "NewThreadRegex"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(map.value(key).toString().isEmpty());
    }
    // "%@" marks each place where a value is filled into the address.
    EXPECT_EQ(map.value("PostList").toString(), "%@" + board.hostAndPort() + "/%@/thread/%@.json");
}

} // namespace
