#pragma once

#include "reading/KVRThreadDataSource.h"
#include "platform/foundation/dispatch.h"

#include <QStringList>
#include <functional>

// Records every callback of a thread data source as a short text, in order, and whether each came on
// the main thread. `hook` runs after each one, so a test can act at a precise point (cancel, reveal).
struct DataSourceRecorder : KVRThreadDataSourceDelegate {
    QStringList events;
    bool allOnMainThread = true;
    std::function<void(KVRThreadDataSource *, const QString &)> hook;
    // The list sizes each dataSourceReceivedPosts saw: comments, identifiers, types, attributed.
    QList<QList<qsizetype>> publishedSizes;
    net::HttpError lastError;

    int count(const QString &event) const { return int(events.count(event)); }
    bool has(const QString &event) const { return events.contains(event); }
    QStringList progress() const { return events.filter(QStringLiteral("progress ")); }

    void dataSourceReceivedPosts(KVRThreadDataSource *s) override
    {
        publishedSizes.append({s->comments().size(), s->identifiers().size(), s->postTypes().size(),
                               s->attributedComments().size()});
        note(s, QStringLiteral("received"));
    }
    void dataSourceWillBeginToParsePosts(KVRThreadDataSource *s) override { note(s, QStringLiteral("willBegin")); }
    void dataSourceParsedPostTotalPosts(KVRThreadDataSource *s, qint64 parsed, qint64 total) override
    {
        note(s, QStringLiteral("progress %1/%2").arg(parsed).arg(total));
    }
    void dataSourceParsedAllPosts(KVRThreadDataSource *s) override { note(s, QStringLiteral("parsedAll")); }
    void dataSourceRequestedPosts(KVRThreadDataSource *s) override { note(s, QStringLiteral("requested")); }
    void dataSourceSpoilerRevealedAtIndex(KVRThreadDataSource *s, qint64 row) override
    {
        note(s, QStringLiteral("spoiler %1").arg(row));
    }
    void dataSourceReceievedNoNewPosts(KVRThreadDataSource *s) override { note(s, QStringLiteral("noNew")); }
    void dataSourceFetchingPostsFailedWithError(KVRThreadDataSource *s, const net::HttpError &error) override
    {
        lastError = error;
        note(s, QStringLiteral("failed %1").arg(error.statusCode()));
    }

private:
    void note(KVRThreadDataSource *s, const QString &event)
    {
        if (!foundation::isMainThread())
            allOnMainThread = false;
        events.append(event);
        if (hook)
            hook(s, event);
    }
};
