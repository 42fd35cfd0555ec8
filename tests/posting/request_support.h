/*
 * Test support for posting against the fake board. `SetUp` has the board write the app's address
 * list into a temporary directory, then accepts the agreement and turns HTTPS off. `TearDown`
 * stops the app using that board. `reply` and `newThread` build contents for board "g". `post`
 * sends one of them and waits for its answer. `posts` then reads back the POSTs the board
 * recorded.
 */
#pragma once

// Posting against the fake board: the app pointed at it, the agreement accepted, and helpers to send
// one post and wait for its answer.

#include "support/fake_board.h"
#include "support/test_app.h"

#include "platform/foundation/user_defaults.h"
#include "posting/KVRPostRequest.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace postingtest {

using lumaret::test::FakeBoard;
using lumaret::test::FormPart;
using lumaret::test::RecordedRequest;

inline void setBoolSetting(const QString &key, bool on)
{
    // Reloading after the write lets the settings manager see the new value at once, not only on
    // its next load.
    foundation::UserDefaults::standard().setBoolForKey(on, key);
    KVRSettingsManager::sharedManager()->loadSettings();
}

// A small PNG, as a picture attached from a file would be.
inline QByteArray pngBytes(const QSize &size = QSize(24, 16))
{
    // With the default 24x16 size each channel stays below 256: x*10 is at most 230, y*15 at most
    // 225 and (x+y)*5 at most 190.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 10, y * 15, (x + y) * 5));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PostRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        board.setRoot(lumaret::test::fixturePath(QStringLiteral("board")));
        ASSERT_TRUE(board.serveTheApplication(dir.filePath(QStringLiteral("APIURLs.plist"))));
        setBoolSetting(KVRSettingKey::AgreedToEULAv1, true);
        setBoolSetting(KVRSettingKey::UseHTTPS, false);
    }

    void TearDown() override { FakeBoard::stopServingTheApplication(); }

    static KVRPostContent reply(const QString &comment, const QString &thread = QStringLiteral("57400001"))
    {
        KVRPostContent c;
        c.board = QStringLiteral("g");
        c.threadID = thread;
        c.comment = comment;
        // 4194304 is 4 * 1024 * 1024.
        c.maxFileSize = 4194304;
        return c;
    }

    static KVRPostContent newThread(const QString &subject, const QString &comment, const QByteArray &file)
    {
        KVRPostContent c;
        c.board = QStringLiteral("g");
        c.subject = subject;
        c.comment = comment;
        c.maxFileSize = 4194304;
        c.fileData = file;
        c.fileExtension = QStringLiteral("png");
        c.fileMimeType = QStringLiteral("image/png");
        return c;
    }

    // Sends one post by the given path (the settings' choice when none) and waits for its answer.
    std::optional<KVRPostAnswer> post(const KVRPostContent &content, const QString &token = QString(),
                                      std::optional<bool> legacy = std::nullopt)
    {
        KVRPostRequest request(content);
        std::optional<KVRPostAnswer> answer;
        QObject::connect(&request, &KVRPostRequest::finished, [&](const KVRPostAnswer &a) { answer = a; });
        // Only a null token falls back to the board's captcha token; an empty but non-null one is
        // sent as it is.
        const QString t = token.isNull() ? QString::fromLatin1(FakeBoard::captchaToken()) : token;
        // With no `legacy` the request picks the path itself; true forces the legacy path and
        // false the modern one.
        if (!legacy)
            request.createNewReplyWithResponse(t);
        else if (*legacy)
            request.createLegacyReplyWithResponse(t);
        else
            request.createModernReplyWithResponse(t);
        // After 10 s without a `finished` signal the answer stays empty. `request` lives until
        // return, so the lambda's reference to `answer` stays valid while it waits.
        lumaret::test::waitUntil([&] { return answer.has_value(); }, 10000);
        return answer;
    }

    // Only POSTs to /g/post count here, not the board's other requests.
    QList<RecordedRequest> posts() const { return board.requests("POST", QStringLiteral("/g/post")); }

    static QStringList names(const QList<FormPart> &parts)
    {
        QStringList out;
        for (const FormPart &p : parts)
            out << p.name;
        return out;
    }

    QTemporaryDir dir;
    FakeBoard board;
};

} // namespace postingtest
