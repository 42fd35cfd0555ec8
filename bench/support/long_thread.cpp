/*
 * Builds the long thread's JSON from each post's index alone, so every call returns the same
 * bytes. Each post gets a quote link, one to five lines of text from four samples, a spoiler on
 * every ninth post and picture fields on every fourth. The posts go into one list under "posts",
 * which is written out as compact JSON.
 */
#include "support/long_thread.h"

#include <QJsonDocument>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace lumaret::bench {

QByteArray longThreadJSON()
{
    QVariantList posts;
    const QStringList lines = {QStringLiteral("Have you tried turning it off and on again?"),
                               QStringLiteral("<span class=\"quote\">&gt;implying</span> that works"),
                               QStringLiteral("Long answer: the scheduler picks the next task by its virtual run time, "
                                              "so a task that slept a while runs first; see the man page."),
                               QStringLiteral("<a href=\"https://example.org/a/b\">https://example.org/a/b</a>")};
    // Posts are numbered consecutively from kLongThreadNumber, so i = 0 is 5000 and i = 2999 is
    // 7999.
    for (int i = 0; i < kLongThreadPosts; ++i) {
        const int number = kLongThreadNumber + i;
        QVariantMap p;
        p.insert(QStringLiteral("no"), number);
        // The time rises 7 per post, so time order matches number order.
        p.insert(QStringLiteral("time"), 1700000000 + i * 7);
        p.insert(QStringLiteral("name"), QStringLiteral("Anonymous"));
        // The IDs repeat every 37 posts: posts 0 and 37 both get ID0.
        p.insert(QStringLiteral("id"), QStringLiteral("ID%1").arg(i % 37));
        // The quote target is (i*13)%(i+1), which always lies in 0..i, so a post quotes itself or
        // an earlier post. For example, i = 4 gives 52%5 = 2, a link to 5002.
        QString com = QStringLiteral("<a href=\"#p%1\" class=\"quotelink\">&gt;&gt;%1</a><br>")
                          .arg(kLongThreadNumber + (i * 13) % (i + 1));
        // Each post gets i%5+1 lines, starting at sample i so that neighbouring posts differ. For
        // example, i = 6 gives two lines, samples 2 and 3.
        for (int l = 0; l <= i % 5; ++l)
            com += lines[(i + l) % lines.size()] + QStringLiteral("<br>");
        if (i % 9 == 0)
            com += QStringLiteral("<s>spoiler %1</s>").arg(i);
        p.insert(QStringLiteral("com"), com);
        // Posts 0, 4, 8 and so on carry a picture (750 of 3000), and each one's tim differs by i.
        if (i % 4 == 0) {
            p.insert(QStringLiteral("tim"), 1699000000000LL + i);
            p.insert(QStringLiteral("ext"), QStringLiteral(".jpg"));
            p.insert(QStringLiteral("filename"), QStringLiteral("file%1").arg(i));
            p.insert(QStringLiteral("fsize"), 100000 + i);
            p.insert(QStringLiteral("w"), 800);
            p.insert(QStringLiteral("h"), 600);
        }
        posts.append(p);
    }
    QVariantMap root;
    root.insert(QStringLiteral("posts"), posts);
    return QJsonDocument::fromVariant(root).toJson(QJsonDocument::Compact);
}

} // namespace lumaret::bench
