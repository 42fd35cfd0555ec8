// A comment's HTML as the thread pipeline renders it: in the comment page, with the comment stylesheet,
// spoilers hidden (and one revealed), quotes of the opening post marked, reply links above; and the same
// HTML as a title.
#include "fuzz_support.h"

#include "common/KVRSharedMethods.h"
#include "model/KVRPostObject.h"
#include "reading/KVRThreadDataSource.h"

#include <QDateTime>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzing::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString page = KVRThreadDataSource::commentTemplate();
    static const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString comment = QString::fromUtf8(fuzzing::bytes(data, size));
    const QVariantMap post{{QStringLiteral("no"), 2}, {QStringLiteral("com"), comment}};
    KVRPostObject::Fields fields = KVRPostObject::fieldsFromDictionary(post, QStringLiteral("g"), now, page);
    fields.replyIDs = QStringList{QStringLiteral("5"), QStringLiteral("3")};
    fields.replyHTML = KVRThreadDataSource::replyHTMLFromReplyArray(fields.replyIDs);
    const KVRPostObject object(std::move(fields));
    (void)KVRThreadDataSource::attributedCommentForPost(object, QStringLiteral("1"), {}, 14);
    if (KVRThreadDataSource::spoilerCountInComment(object.comment()) > 0)
        (void)KVRThreadDataSource::attributedCommentForPost(object, QStringLiteral("1"), {0}, 14);
    (void)KVRSharedMethods::stringFromHTMLSubjectCommentLimitText(QVariant(), QVariant(comment), true);
    return 0;
}
