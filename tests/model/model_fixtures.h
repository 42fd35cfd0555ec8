#pragma once

#include "support/test_app.h"

#include <QFile>
#include <QJsonDocument>
#include <QVariantList>
#include <QVariantMap>

// The bytes of a thread fixture under tests/fixtures/threads.
inline QByteArray threadFixtureBytes(const QString &name)
{
    QFile file(lumaret::test::fixturePath(QStringLiteral("threads/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The "posts" of a thread fixture, decoded as the API client hands them on.
inline QVariantList threadFixturePosts(const QString &name)
{
    return QJsonDocument::fromJson(threadFixtureBytes(name)).toVariant().toMap().value(QStringLiteral("posts")).toList();
}

// The post numbered `no` of a fixture's posts ("no" compared as text, as it may be either).
inline QVariantMap fixturePost(const QVariantList &posts, const QString &no)
{
    for (const QVariant &p : posts)
        if (p.toMap().value(QStringLiteral("no")).toString() == no)
            return p.toMap();
    return {};
}

// `count` text posts numbered from `first` (the opening post), each quoting the opening post and holding
// two spoilers, for threads of any length.
inline QVariantList syntheticPosts(int count, int first = 1000)
{
    QVariantList posts;
    for (int i = 0; i < count; ++i) {
        QVariantMap post;
        post.insert(QStringLiteral("no"), first + i);
        post.insert(QStringLiteral("time"), 1700000000 + i);
        post.insert(QStringLiteral("com"), QStringLiteral("<a href=\"#p%1\" class=\"quotelink\">&gt;&gt;%1</a><br>"
                                                          "post %2 <s>a</s> and <s>b</s>")
                                               .arg(first)
                                               .arg(i));
        posts.append(post);
    }
    return posts;
}
