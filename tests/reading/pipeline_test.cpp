// The thread data pipeline fed with the API client's answers directly: parsing, rendering, spoilers,
// replies, progress, publication, cancellation and superseding.
#include "data_source_recorder.h"
#include "model/model_fixtures.h"
#include "support/cpu_time.h"
#include "support/test_app.h"

#include "platform/foundation/bundle.h"
#include "service/KVR4ChanAPI.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QJsonDocument>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QThreadPool>
#include <gtest/gtest.h>

using lumaret::test::waitUntil;

namespace {

// The replies index the API client builds for g_100.json: quoted post -> quoting posts, newest first.
KVRRepliesIndex g100Replies()
{
    KVRRepliesIndex index;
    index.insert(QStringLiteral("100"), {QStringLiteral("109"), QStringLiteral("106"), QStringLiteral("101")});
    index.insert(QStringLiteral("101"), {QStringLiteral("109"), QStringLiteral("102")});
    index.insert(QStringLiteral("102"), {QStringLiteral("103")});
    index.insert(QStringLiteral("104"), {QStringLiteral("107"), QStringLiteral("105")});
    return index;
}

QString spoiler()
{
    return foundation::tr(QStringLiteral("SPOILER"));
}

// Feeds an answer as the API client would and waits for the published lists.
struct Pipeline {
    KVRThreadDataSource source{QStringLiteral("g"), QStringLiteral("100")};
    DataSourceRecorder recorder;

    Pipeline() { source.setDelegate(&recorder); }
    ~Pipeline()
    {
        source.setDelegate(nullptr);
    }

    bool answer(const QVariantList &posts, const std::optional<KVRRepliesIndex> &replies = g100Replies(),
                const QString &lastModified = QStringLiteral("Fri, 02 May 2014 09:24:00 GMT"))
    {
        const int before = recorder.count(QStringLiteral("received"));
        source.receivedPostsAndReplyDataLastModificationTime(posts, replies, lastModified);
        return waitUntil([&] { return recorder.count(QStringLiteral("received")) > before; });
    }

    QString text(int row) const
    {
        const KVRAttributedComment &c = source.attributedComments().at(row);
        return c ? c->string() : QStringLiteral("<null>");
    }
};

} // namespace

TEST(ThreadPipeline, ParsesPostsIntoParallelListsAndThreadFigures)
{
    Pipeline p;
    ASSERT_TRUE(p.answer(threadFixturePosts(QStringLiteral("g_100.json"))));
    const KVRThreadDataSource &s = p.source;

    EXPECT_EQ(s.identifiers(), (QStringList{"100", "101", "102", "103", "104", "105", "106", "107", "108", "109", "110"}));
    EXPECT_EQ(s.postTypes(), (QList<int>{1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0}));
    ASSERT_EQ(s.comments().size(), 11);
    ASSERT_EQ(s.attributedComments().size(), 11);
    for (int row = 0; row < 11; ++row)
        EXPECT_EQ(s.comments().at(row)->postID(), s.identifiers().at(row));
    EXPECT_EQ(s.lastModificationTime(), QStringLiteral("Fri, 02 May 2014 09:24:00 GMT"));

    EXPECT_EQ(s.htmlTitle(), QStringLiteral("Desktop thread &amp; friends"));
    EXPECT_FALSE(s.threadLocked()); // "closed": 0
    EXPECT_FALSE(s.threadStickied());
    EXPECT_EQ(s.uniqueIPCount(), 6);
    EXPECT_EQ(s.replyCount(), 10);
    EXPECT_EQ(s.imageCount(), 4);

    // The reply data reaches the posts: newest first as the index has them.
    EXPECT_EQ(s.comments().at(0)->replyIDs(), (QStringList{"109", "106", "101"}));
    EXPECT_TRUE(s.comments().at(3)->replyIDs().isEmpty());
    EXPECT_EQ(s.comments().at(3)->replyHTML(), QString(QLatin1String("")));
    EXPECT_TRUE(p.recorder.allOnMainThread);
}

TEST(ThreadPipeline, FirstPostFiguresOfALockedStickyThreadWithoutUniqueIPs)
{
    KVRThreadDataSource source(QStringLiteral("pol"), QStringLiteral("500"));
    DataSourceRecorder recorder;
    source.setDelegate(&recorder);
    source.receivedPostsAndReplyDataLastModificationTime(threadFixturePosts(QStringLiteral("pol_500.json")), std::nullopt,
                                                         QString());
    ASSERT_EVENTUALLY(recorder.has(QStringLiteral("received")));
    EXPECT_TRUE(source.threadLocked());
    EXPECT_TRUE(source.threadStickied());
    EXPECT_EQ(source.uniqueIPCount(), -1); // "unique_ips": 0
    EXPECT_EQ(source.replyCount(), 3);
    EXPECT_EQ(source.imageCount(), 1);
    // On /pol/ a country is fetched from the countries' path; only the board's own flags use the other.
    EXPECT_EQ(source.comments().at(0)->countryURL().path(), QStringLiteral("/image/country/gb.gif"));
    EXPECT_EQ(source.comments().at(1)->countryURL().path(), QStringLiteral("/image/country/troll/kek.gif"));

    KVRThreadDataSource other(QStringLiteral("int"), QStringLiteral("500"));
    other.setDelegate(&recorder);
    other.receivedPostsAndReplyDataLastModificationTime(threadFixturePosts(QStringLiteral("pol_500.json")), std::nullopt,
                                                        QString());
    ASSERT_EVENTUALLY(recorder.count(QStringLiteral("received")) == 2);
    EXPECT_TRUE(other.comments().at(0)->countryURL().path().endsWith(QStringLiteral("/country/gb.gif")));
    source.setDelegate(nullptr);
    other.setDelegate(nullptr);
}

TEST(ThreadPipeline, RendersCommentsAsTheThreadViewShowsThem)
{
    Pipeline p;
    ASSERT_TRUE(p.answer(threadFixturePosts(QStringLiteral("g_100.json"))));

    // Reply links oldest first, then the comment.
    EXPECT_TRUE(p.text(0).startsWith(QStringLiteral(">>101 >>106 >>109"))) << p.text(0).toStdString();
    EXPECT_TRUE(p.text(0).contains(QStringLiteral("Post your desktops.")));
    // Quotes of the opening post are marked, others are not; dead quotes get "[!] ".
    EXPECT_EQ(p.text(1), QStringLiteral(">>102 >>109\n\n>>100 [OP]\nNice ") + spoiler());
    EXPECT_EQ(p.text(2), QStringLiteral(">>103\n\n>>101\n>implying"));
    EXPECT_EQ(p.text(6), QStringLiteral(">>100 [OP] [!] >>99 and >>789\nIt's \"fine\", \u65e5\u672c\u8a9e"));
    EXPECT_EQ(p.text(9), QStringLiteral(">>100 [OP]\n>>100 [OP]\n>>101\nAgreed"));
    EXPECT_EQ(p.text(10), QStringLiteral("Last one: %1 did it.\n\n(USER WAS BANNED FOR THIS POST)").arg(spoiler()));
    // A post without a comment is rendered from the bare page: no text, but not the null marker.
    ASSERT_TRUE(p.source.attributedComments().at(8));
    EXPECT_EQ(p.text(8).trimmed(), QString());
    // Markers are comments, so nothing of them shows.
    for (int row = 0; row < 11; ++row)
        EXPECT_FALSE(p.text(row).contains(QStringLiteral("<!--"))) << row;

    // The whole text is set in the system font at the reader's size, bold only where the markup says so
    // (the ban note).
    const qreal size = KVRSettingsManager::sharedManager()->fontSize();
    ASSERT_GT(size, 0);
    for (int row = 0; row < 11; ++row) {
        const KVRAttributedComment &c = p.source.attributedComments().at(row);
        for (size_t i = 0; i < c->runs().size(); ++i) {
            const text::AttributedString::Run &run = c->runs()[i];
            const text::Range range = c->runRange(i);
            EXPECT_TRUE(run.attributes.has(text::Attribute::Font)) << row;
            EXPECT_EQ(run.attributes.font().pointSize, size) << row;
            EXPECT_EQ(run.attributes.font().bold,
                      c->string().mid(range.location, range.length) == QStringLiteral("(USER WAS BANNED FOR THIS POST)"))
                << row;
            EXPECT_FALSE(run.attributes.font().italic) << row;
        }
    }

    // In-page links resolve against the comment base, so views can tell them apart.
    const text::AttributedString &quote = *p.source.attributedComments().at(1);
    EXPECT_EQ(quote.linkAtIndex(1), QStringLiteral("applewebdata://0/#p102"));
    EXPECT_EQ(quote.linkAtIndex(int(quote.string().indexOf(QStringLiteral(">>100")))),
              QStringLiteral("applewebdata://0/#p100"));
}

TEST(ThreadPipeline, SpoilersAreNumberedFromTheLastAndRevealedOneAtATime)
{
    Pipeline p;
    ASSERT_TRUE(p.answer(threadFixturePosts(QStringLiteral("g_100.json"))));
    const QString replies = QStringLiteral(">>105 >>107\n\n");
    const QString hidden = replies + QStringLiteral("First %1 then %1").arg(spoiler());
    ASSERT_EQ(p.text(4), hidden);

    // Each block is a link to "FT_INDEX:" and its number; the last spoiler is 0.
    const text::AttributedString &before = *p.source.attributedComments().at(4);
    const int first = int(before.string().indexOf(spoiler()));
    const int second = int(before.string().lastIndexOf(spoiler()));
    EXPECT_TRUE(before.linkAtIndex(first).endsWith(QStringLiteral("/FT_INDEX:1"))) << before.linkAtIndex(first).toStdString();
    EXPECT_TRUE(before.linkAtIndex(second).endsWith(QStringLiteral("/FT_INDEX:0")));

    // Upper-case tags make a spoiler too; one that spans a line end does not.
    EXPECT_FALSE(p.text(5).contains(spoiler()));
    EXPECT_TRUE(p.text(5).contains(QStringLiteral("multi")));

    EXPECT_TRUE(p.source.revealSpoilerAtIndexIndex(4, 1));
    EXPECT_EQ(p.text(4), replies + QStringLiteral("First alpha then %1").arg(spoiler()));
    EXPECT_EQ(p.recorder.events.last(), QStringLiteral("spoiler 4"));
    EXPECT_TRUE(p.source.revealSpoilerAtIndexIndex(4, 0));
    EXPECT_EQ(p.text(4), replies + QStringLiteral("First alpha then beta"));
    EXPECT_EQ(p.source.exclusionIndexes().value(4), (QList<qint64>{1, 0}));

    // Rows and numbers that do not exist change nothing and tell no one.
    const QStringList eventsBefore = p.recorder.events;
    const struct {
        int row;
        qint64 index;
    } invalid[] = {{-1, 0}, {11, 0}, {4, 2}, {4, -1}, {3, 0}};
    for (const auto &c : invalid)
        EXPECT_FALSE(p.source.revealSpoilerAtIndexIndex(c.row, c.index)) << c.row << " " << c.index;
    EXPECT_EQ(p.recorder.events, eventsBefore);
    EXPECT_EQ(p.text(3).contains(spoiler()), false);
}

TEST(ThreadPipeline, RevealedSpoilersHideAgainOnReloadAndFollowTheirPostWhenRowsShift)
{
    Pipeline p;
    ASSERT_TRUE(p.answer(threadFixturePosts(QStringLiteral("g_100.json"))));
    ASSERT_TRUE(p.source.revealSpoilerAtIndexIndex(4, 1)); // post 104: "alpha"

    // The refresh drops post 103, so post 104 moves up to row 3, and adds three posts.
    ASSERT_TRUE(p.answer(threadFixturePosts(QStringLiteral("g_100_refresh.json"))));
    ASSERT_EQ(p.source.identifiers().at(3), QStringLiteral("104"));
    EXPECT_EQ(p.source.comments().size(), 13);
    EXPECT_TRUE(p.source.threadLocked());
    EXPECT_EQ(p.source.replyCount(), 12);
    // A load renders every spoiler hidden again...
    EXPECT_EQ(p.text(3), QStringLiteral(">>105 >>107\n\nFirst %1 then %1").arg(spoiler()));
    // ...but remembers what was revealed with the post, now in row 3, not with row 4.
    EXPECT_EQ(p.source.exclusionIndexes().value(3), (QList<qint64>{1}));
    EXPECT_FALSE(p.source.exclusionIndexes().contains(4));

    // The next reveal in the post shows both.
    ASSERT_TRUE(p.source.revealSpoilerAtIndexIndex(3, 0));
    EXPECT_EQ(p.text(3), QStringLiteral(">>105 >>107\n\nFirst alpha then beta"));
    // The post now in row 4 was never revealed.
    EXPECT_TRUE(p.text(4).contains(QStringLiteral(">>104")));
}

TEST(ThreadPipeline, WithoutReplyDataThereAreNoReplyLinks)
{
    Pipeline p;
    ASSERT_TRUE(p.answer(threadFixturePosts(QStringLiteral("g_100.json")), std::nullopt));
    for (const KVRPostObjectPtr &post : p.source.comments()) {
        EXPECT_TRUE(post->replyIDs().isEmpty());
        EXPECT_TRUE(post->replyHTML().isNull());
    }
    EXPECT_TRUE(p.text(0).startsWith(QStringLiteral("Post your desktops."))) << p.text(0).toStdString();
}

TEST(ThreadPipeline, ReplyMarkupAndProgressSteps)
{
    EXPECT_EQ(KVRThreadDataSource::replyHTMLFromReplyArray({}), QString(QLatin1String("")));
    EXPECT_EQ(KVRThreadDataSource::replyHTMLFromReplyArray({"3", "2", "1"}),
              QStringLiteral("<a href=\"/#p1\" class=\"replylink\">&gt;&gt;1</a> "
                             "<a href=\"/#p2\" class=\"replylink\">&gt;&gt;2</a> "
                             "<a href=\"/#p3\" class=\"replylink\">&gt;&gt;3</a> <br><br>"));

    const std::pair<qint64, qint64> steps[] = {{0, 1},   {1, 1},   {10, 1},   {100, 5},   {101, 2},
                                               {200, 4}, {300, 3}, {500, 6},  {501, 5},   {1000, 10}};
    for (const auto &[n, step] : steps)
        EXPECT_EQ(KVRThreadDataSource::progressStepForPostCount(n), step) << n;
}

TEST(ThreadPipeline, CallbacksComeInOrderWithProgressPerStep)
{
    const std::pair<int, QStringList> cases[] = {
        {10, {"1/10", "2/10", "3/10", "4/10", "5/10", "6/10", "7/10", "8/10", "9/10", "10/10"}},
        {101, {}}, // every 2nd: 2, 4, ..., 100 of 101
    };
    for (const auto &[n, expected] : cases) {
        SCOPED_TRACE(n);
        Pipeline p;
        ASSERT_TRUE(p.answer(syntheticPosts(n), std::nullopt));
        QStringList progress = p.recorder.progress();
        QStringList wanted = expected;
        if (wanted.isEmpty())
            for (int k = 2; k <= 100; k += 2)
                wanted << QStringLiteral("%1/%2").arg(k).arg(n);
        for (QString &w : wanted)
            w.prepend(QStringLiteral("progress "));
        EXPECT_EQ(progress, wanted);

        QStringList shape = p.recorder.events;
        shape.removeIf([](const QString &e) { return e.startsWith(QStringLiteral("progress ")); });
        EXPECT_EQ(shape, (QStringList{"willBegin", "willBegin", "parsedAll", "received"}));
        // Progress comes between the second willBegin and parsedAll.
        EXPECT_EQ(p.recorder.events.at(2), wanted.first());
        EXPECT_TRUE(p.recorder.allOnMainThread);
    }
}

TEST(ThreadPipeline, AnEmptyAnswerEmptiesTheListsAndKeepsTheFigures)
{
    Pipeline p;
    ASSERT_TRUE(p.answer(threadFixturePosts(QStringLiteral("g_100.json"))));
    ASSERT_TRUE(p.answer({}));
    EXPECT_TRUE(p.source.comments().isEmpty());
    EXPECT_TRUE(p.source.identifiers().isEmpty());
    EXPECT_TRUE(p.source.postTypes().isEmpty());
    EXPECT_TRUE(p.source.attributedComments().isEmpty());
    EXPECT_EQ(p.source.replyCount(), 10);
    EXPECT_EQ(p.source.htmlTitle(), QStringLiteral("Desktop thread &amp; friends"));
}

TEST(ThreadPipeline, OddPostsAreReadWithoutHarm)
{
    // Entries that are not dictionaries are skipped; keys of the wrong type or null read as absent.
    const QVariantList posts = QJsonDocument::fromJson(R"([
        {"no": "77", "com": null, "name": null, "time": "1700000000", "tim": "1700000000123456", "ext": ".png",
         "filename": 12345, "w": "640", "h": null, "fsize": "2048", "capcode": 1, "unique_ips": "3", "closed": "1"},
        42, "text", null, [],
        {"no": 78.0, "com": "<b>bold</b> <s></s> <s>x"}])").toVariant().toList();
    Pipeline p;
    ASSERT_TRUE(p.answer(posts, std::nullopt));
    ASSERT_EQ(p.source.identifiers(), (QStringList{"77", "78"}));
    const KVRPostObject &odd = *p.source.comments().at(0);
    EXPECT_EQ(odd.imageFilename(), QStringLiteral("12345"));
    EXPECT_TRUE(odd.imageURL().path().endsWith(QStringLiteral("/g/1700000000123456.png")));
    EXPECT_EQ(odd.imageDimensions(), QSizeF(0, 0));
    EXPECT_EQ(odd.fileSize(), QStringLiteral("2.00 KB"));
    EXPECT_EQ(odd.time().toSecsSinceEpoch(), 1700000000);
    EXPECT_TRUE(odd.rawHTML().isNull());
    EXPECT_EQ(p.source.uniqueIPCount(), 3);
    EXPECT_TRUE(p.source.threadLocked());
    EXPECT_EQ(p.text(1), QStringLiteral("bold x"));
}

TEST(ThreadPipeline, FarOutNumbersAndTimesLoadAtOnce)
{
    // Each of these once hung the pipeline's thread or converted out of range.
    const QVariantList posts = QJsonDocument::fromJson(R"([
        {"no": 1, "time": 1e16, "com": "far"},
        {"no": 2, "time": 1e14, "com": "farther back"},
        {"no": 3, "time": -1e14, "com": "before"},
        {"no": 4, "time": 1e300, "com": "x", "fsize": 1e300, "w": 1e300, "h": -1e300, "replies": 1e300}])")
                                  .toVariant()
                                  .toList();
    Pipeline p;
    ASSERT_TRUE(p.answer(posts, std::nullopt));
    ASSERT_EQ(p.source.comments().size(), 4);
    EXPECT_EQ(p.text(0), QStringLiteral("far"));
    EXPECT_EQ(p.source.comments().at(0)->relativeTime(), QStringLiteral("?"));
    EXPECT_EQ(p.text(3), QStringLiteral("x"));
    EXPECT_EQ(p.source.comments().at(3)->relativeTime(), QStringLiteral("?"));
    EXPECT_FALSE(p.source.comments().at(3)->postID().isEmpty());
}

// Post numbers go into addresses, form fields and headers: a post whose number is not plain digits is
// left out of the thread, and no other post's replies point at it.
TEST(ThreadPipeline, PostsWithoutAProperNumberAreLeftOut)
{
    const QVariantList posts = QJsonDocument::fromJson(R"([
        {"no": 100, "com": "first"},
        {"no": "101\nX-Injected: 1", "com": "header"},
        {"no": "102\n", "com": "trailing line break"},
        {"no": "-103", "com": "negative"},
        {"no": 104.5, "com": "fraction"},
        {"no": "1e5", "com": "exponent"},
        {"no": "", "com": "empty"},
        {"com": "none"},
        {"no": 1e300, "com": "far out"},
        {"no": "12345678901234567890", "com": "twenty digits"},
        {"no": "105", "com": "<a href=\"#p100\" class=\"quotelink\">&gt;&gt;100</a> text"},
        {"no": "106\n", "com": "<a href=\"#p100\" class=\"quotelink\">&gt;&gt;100</a> bad"}])")
                                  .toVariant()
                                  .toList();
    ASSERT_EQ(posts.size(), 12);
    const std::optional<KVRRepliesIndex> replies =
        KVR4ChanAPI::repliesIndex(posts, QStringLiteral("href=\"#p(\\d+)\""));
    ASSERT_TRUE(replies);
    EXPECT_EQ(replies->value(QStringLiteral("100")), QStringList{QStringLiteral("105")});
    Pipeline p;
    ASSERT_TRUE(p.answer(posts, replies));
    EXPECT_EQ(p.source.identifiers(), (QStringList{"100", "105"}));
    ASSERT_EQ(p.source.comments().size(), 2);
    EXPECT_TRUE(p.text(1).endsWith(QStringLiteral(" text"))) << p.text(1).toStdString();
}

TEST(ThreadPipeline, CodeSpoilersAndExifReadAsTheServiceShowsThem)
{
    const QVariantList posts = QJsonDocument::fromJson(R"([
        {"no": 1, "com": "look:<pre class=\"prettyprint\">root<br>\u251c\u2500\u2500 a<br>    b</pre><br>after"},
        {"no": 2, "com": "it was <s>Snape</s>"},
        {"no": 3, "com": "pic<br><br><span class=\"abbr\">[EXIF data available. Click <a href=\"javascript:void(0)\" onclick=\"toggle('exif3')\">here</a> to show/hide.]</span><br><table class=\"exif\" id=\"exif3\"><tr><td>Equipment Make</td><td>Canon</td></tr></table>"}
    ])").toVariant().toList();
    Pipeline p;
    ASSERT_TRUE(p.answer(posts, std::nullopt));
    const qreal size = KVRSettingsManager::sharedManager()->fontSize();

    // The line break after the block adds no empty line; the code keeps a fixed-width family at the
    // reader's size, the text after it does not.
    EXPECT_EQ(p.text(0), QStringLiteral(u"look:\nroot\n\u251c\u2500\u2500 a\n    b\nafter"));
    const text::AttributedString &code = *p.source.attributedComments().at(0);
    const text::Font inCode = code.attributesAtIndex(int(code.string().indexOf(QStringLiteral("    b")))).font();
    EXPECT_TRUE(inCode.monospace);
    EXPECT_FALSE(inCode.family.isEmpty());
    EXPECT_EQ(inCode.pointSize, size);
    // What the reader sees of a fixed width: every glyph of the code, the tree's lines included, takes one
    // advance, whichever monospace family (and fallback for the lines) the machine's fonts give.
    const QFont codeFont = inCode.toQFont(QFont());
    const QFontMetricsF metrics(codeFont);
    const QString codeText = QStringLiteral(u"root\u251c\u2500\u2500 a    b");
    const qreal advance = metrics.horizontalAdvance(QStringLiteral("m"));
    EXPECT_GT(advance, 0);
    for (const QChar c : codeText)
        EXPECT_EQ(metrics.horizontalAdvance(QString(c)), advance)
            << "U+" << QString::number(c.unicode(), 16).toStdString() << " in " << QFontInfo(codeFont).family().toStdString();
    const text::Font after = code.attributesAtIndex(int(code.string().indexOf(QStringLiteral("after")))).font();
    EXPECT_FALSE(after.monospace);
    EXPECT_TRUE(after.family.isEmpty());
    EXPECT_EQ(after.pointSize, size);

    // The spoiler's label takes the style its markup gives it.
    const text::AttributedString &spoilt = *p.source.attributedComments().at(1);
    const text::Attributes label = spoilt.attributesAtIndex(int(spoilt.string().indexOf(spoiler())));
    EXPECT_TRUE(label.font().monospace);
    EXPECT_TRUE(label.link().endsWith(QStringLiteral("FT_INDEX:0")));

    // The EXIF table stays folded.
    EXPECT_EQ(p.text(2), QStringLiteral("pic\n\n[EXIF data available. Click here to show/hide.]"));
}

TEST(ThreadPipelineScaling, HidingManySpoilersCostsTheirNumberNotItsSquare)
{
    const auto comment = [](int count) {
        QString html;
        for (int i = 0; i < count; ++i)
            html += QStringLiteral("<s>secret %1</s> and ").arg(i);
        return html + QStringLiteral("<s>open");
    };
    const auto hide = [](QString html, const QList<qint64> *revealed) {
        KVRThreadDataSource::hiddenSpoilersForCommentExlusionIndexes(html, revealed);
        return html;
    };
    // Numbered from the last; revealed ones keep their text; an unclosed one is no spoiler.
    const QList<qint64> revealed{0, 2};
    const QString few = hide(comment(4), &revealed);
    EXPECT_EQ(few, QStringLiteral("<s><a style=\"font-family: monospace\" href=\"FT_INDEX:3\">%1</a></s> and "
                                  "<s>secret 1</s> and "
                                  "<s><a style=\"font-family: monospace\" href=\"FT_INDEX:1\">%1</a></s> and "
                                  "<s>secret 3</s> and <s>open").arg(spoiler()));
    EXPECT_EQ(KVRThreadDataSource::spoilerCountInComment(comment(4)), 4);

    // The fastest of five CPU timings of each size, taken in turns so that a busy spell of the machine slows
    // both alike.
    const auto fastest = [&](const QList<qint64> *shown) {
        const QString html[2] = {comment(2000), comment(16000)};
        qint64 best[2] = {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()};
        for (int i = 0; i < 5; ++i) {
            for (int size = 0; size < 2; ++size) {
                const qint64 start = lumaret::test::threadCpuMicroseconds();
                const QString hidden = hide(html[size], shown);
                best[size] = std::min(best[size], std::max<qint64>(1, lumaret::test::threadCpuMicroseconds() - start));
                EXPECT_EQ(KVRThreadDataSource::spoilerCountInComment(hidden), size == 0 ? 2000 : 16000);
            }
        }
        return std::pair<qint64, qint64>(best[0], best[1]);
    };
    // Eight times the spoilers must cost about eight times as much (the square would be 64 times), with
    // none or every other one revealed.
    QList<qint64> everyOther;
    for (qint64 i = 0; i < 16000; i += 2)
        everyOther.append(i);
    const QList<qint64> *cases[] = {nullptr, &everyOther};
    for (const QList<qint64> *shown : cases) {
        const auto [small, large] = fastest(shown);
        EXPECT_LT(large, small * 24) << small << " us for 2,000 spoilers, " << large << " us for 16,000";
    }
}


namespace {

// What a published thread is, run by run: identifiers, types and every comment's text and attributes.
QStringList publishedThread(const KVRThreadDataSource &source)
{
    QStringList out;
    for (qsizetype i = 0; i < source.comments().size(); ++i) {
        QString line = source.identifiers().at(i) + QLatin1Char('|') + QString::number(source.postTypes().at(i)) +
                       QLatin1Char('|') + source.comments().at(i)->postID();
        const KVRAttributedComment &c = source.attributedComments().at(i);
        if (c) {
            line += QLatin1Char('|') + c->string();
            for (const auto &run : c->runs())
                line += QStringLiteral("|%1:%2").arg(run.start).arg(run.attributes.has(text::Attribute::Link)
                                                                                          ? run.attributes.link()
                                                                                          : QString());
        }
        out << line;
    }
    return out;
}

} // namespace

// Rendering on every core gives the same posts, comments and order as one thread, and the same progress.
TEST(ThreadPipeline, RenderingOnManyThreadsGivesWhatOneThreadGives)
{
    QVariantList big = threadFixturePosts(QStringLiteral("g_100.json"));
    const QVariantList bigBase = big;
    for (int i = 0; big.size() < 1500; ++i) {
        QVariantMap p = bigBase.at(1 + i % (bigBase.size() - 1)).toMap();
        p.insert(QStringLiteral("no"), 2000 + i);
        big.append(p);
    }
    const std::pair<const char *, QVariantList> threads[] = {
        {"g_100", threadFixturePosts(QStringLiteral("g_100.json"))},
        {"pol_500", threadFixturePosts(QStringLiteral("pol_500.json"))},
        {"1500 posts", big},
    };
    for (const auto &[name, posts] : threads) {
        SCOPED_TRACE(name);
        QStringList results[2];
        QStringList progress[2];
        for (int run = 0; run < 2; ++run) {
            Pipeline p;
            p.source.setRenderThreadCount(run == 0 ? 1 : 6);
            ASSERT_TRUE(p.answer(posts));
            results[run] = publishedThread(p.source);
            progress[run] = p.recorder.events;
        }
        ASSERT_EQ(results[0].size(), results[1].size());
        EXPECT_GT(results[0].size(), 0);
        for (qsizetype i = 0; i < results[0].size(); ++i)
            ASSERT_EQ(results[0][i], results[1][i]) << "row " << i;
        EXPECT_EQ(progress[0], progress[1]);
    }
}
