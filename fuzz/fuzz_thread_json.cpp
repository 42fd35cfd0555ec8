// The service's JSON as the API client decodes it: a thread's posts with their replies index, built into
// post objects; the same dictionaries as catalogue threads; a catalogue's pages and the boards list.
#include "fuzz_support.h"

#include "model/KVRThreadObject.h"
#include "reading/KVRThreadDataSource.h"
#include "service/KVR4ChanAPI.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzing::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString page = KVRThreadDataSource::commentTemplate();
    static const QString repliesPattern =
        KVR4ChanAPI::apiSettingsFromFile().value(QStringLiteral("RepliesRegex"));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(fuzzing::bytes(data, size), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return 0;
    const QVariant json = document.isArray() ? QVariant(document.array().toVariantList())
                                             : QVariant(document.object().toVariantMap());

    const QVariantList posts = json.toMap().value(QStringLiteral("posts")).toList();
    const std::optional<KVRRepliesIndex> replies = KVR4ChanAPI::repliesIndex(posts, repliesPattern);
    const KVRThreadDataSource::ParsedThread parsed = KVRThreadDataSource::postsFromDictionaries(
        posts, replies, QStringLiteral("g"), page, QDateTime::currentDateTimeUtc());
    // Rendering is the renderer target's; a few comments here still follow the whole way.
    for (qsizetype i = 0; i < parsed.comments.size() && i < 3; ++i)
        (void)KVRThreadDataSource::attributedCommentForPost(*parsed.comments.at(i), QStringLiteral("1"), {}, 14);

    for (const QVariant &thread : KVR4ChanAPI::flattenedCatalogue(json) + posts) {
        if (thread.typeId() == QMetaType::QVariantMap)
            (void)KVRThreadObject::fromDictionary(thread.toMap(), QStringLiteral("g"), QStringLiteral("t"));
    }
    (void)KVR4ChanAPI::boardsFromJSON(json);
    return 0;
}
