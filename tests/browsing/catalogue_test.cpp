// The catalogue as a user meets it: pushed in a window, talking over real HTTP to the fake board, whose
// /g/catalog.json is shaped like the service's (three pages, last_replies, sticky and closed threads,
// spoilered and missing thumbnails, threads without subject).
#include "support/stepped_clock.h"
#include "support/environment.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include "browsing/KVRCatalogueCollectionViewCell.h"
#include "browsing/KVRCatalogueCollectionViewController.h"
#include "browsing/KVRSearchCollectionReusableView.h"
#include "support/painted_colours.h"
#include "browsing_support.h"
#include "support/short_waits.h"
#include "support/window_keys.h"
#include "browsing/KVRThreadViewController.h"
#include "common/KVRButton.h"
#include "common/KVRLoadingDataView.h"
#include "common/KVRProgressHUD.h"
#include "common/KVRSharedMethods.h"
#include "common/KVRThemedLabel.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_client.h"
#include "media/QZPhotoBrowser.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "reading/KVRPostViewController.h"
#include "service/KVR4ChanAPI.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <set>

using lumaret::test::FakeBoard;
using lumaret::test::Fault;
using lumaret::test::pumpEvents;
using lumaret::test::waitUntil;

namespace {

constexpr int kThreads = 34;  // in the fixture, over three pages
const QString kCataloguePath = QStringLiteral("/g/catalog.json");

class CatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        board.setRoot(lumaret::test::fixturePath(QStringLiteral("board")));
        ASSERT_TRUE(board.listen());
        const QString plist = dir.filePath(QStringLiteral("APIURLs.plist"));
        ASSERT_TRUE(board.writeApiUrlsPlist(plist));
        lumaret::test::setEnvironment("LUMARET_API_URLS", plist.toUtf8());
        lumaret::test::setEnvironment("LUMARET_MEDIA_HOSTS", board.mediaHosts().toUtf8());
        foundation::UserDefaults::standard().setBoolForKey(false, KVRSettingKey::UseHTTPS);
        foundation::UserDefaults::standard().setBoolForKey(false, KVRSettingKey::AutoRefreshThreads);
        KVRSettingsManager::sharedManager()->loadSettings();
        net::HttpClient::shared()->setRetryIntervalUnit(std::chrono::milliseconds(5));

        window = new ui::Window();
        root = new ui::ViewController();
        root->setTitle(QStringLiteral("Boards"));
        nav = new ui::NavigationController(root);
        window->setRootViewController(nav);
        window->resize(480, 800);
        window->makeKeyAndVisible();
    }

    void TearDown() override
    {
        delete window;
        waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        lumaret::test::clearEnvironment("LUMARET_API_URLS");
        lumaret::test::clearEnvironment("LUMARET_MEDIA_HOSTS");
    }

    QPointer<KVRCatalogueCollectionViewController> open()
    {
        auto *catalogue = new KVRCatalogueCollectionViewController;
        catalogue->setBoard(QStringLiteral("g"));
        catalogue->setMaxPages(10);
        catalogue->setMaxFileSize(4194304);
        catalogue->setMaxWebMSize(6291456);
        catalogue->setMaxCommentChars(2000);
        nav->pushViewController(catalogue, false);
        return catalogue;
    }

    static int items(KVRCatalogueCollectionViewController *c) { return c->collectionView()->numberOfItemsInSection(0); }

    QPointer<KVRCatalogueCollectionViewController> openLoaded(int expected = kThreads)
    {
        QPointer<KVRCatalogueCollectionViewController> c = open();
        EXPECT_TRUE(waitUntil([&] { return c && !c->isLoading() && items(c) == expected; })) << "items: " << (c ? items(c) : -1);
        if (c)
            c->collectionView()->layoutIfNeeded();
        return c;
    }

    static KVRCatalogueCollectionViewCell *tile(KVRCatalogueCollectionViewController *c, int item)
    {
        c->collectionView()->scrollToItemAtIndexPath({0, item}, ui::CollectionViewScrollPosition::CenteredVertically, false);
        c->collectionView()->layoutIfNeeded();
        return static_cast<KVRCatalogueCollectionViewCell *>(c->collectionView()->cellForItemAtIndexPath({0, item}));
    }

    static QStringList shownIDs(KVRCatalogueCollectionViewController *c)
    {
        QStringList ids;
        for (int i = 0; i < items(c); ++i)
            ids << c->threadForIndexPath({0, i})->threadID();
        return ids;
    }

    KVRProgressHUD *overlay() const { return nav->view()->findChild<KVRProgressHUD *>(QString(), Qt::FindDirectChildrenOnly); }

    // Counts the overlays shown over the screens, also those already gone again.
    class OverlayCounter : public QObject
    {
    public:
        int shown = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::ChildPolished
                && qobject_cast<KVRProgressHUD *>(static_cast<QChildEvent *>(event)->child()))
                ++shown;
            return false;
        }
    };

    FakeBoard board;
    QTemporaryDir dir;
    ui::Window *window = nullptr;
    ui::ViewController *root = nullptr;
    ui::NavigationController *nav = nullptr;
};

} // namespace

TEST_F(CatalogueTest, EveryThreadOfEveryPageFillsBalancedColumnsThatReflowWithTheWindow)
{
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->title(), QStringLiteral("/g/ Catalogue"));
    ASSERT_EQ(board.count("GET", kCataloguePath), 1);
    EXPECT_FALSE(board.requests("GET", kCataloguePath).front().header("User-Agent").isEmpty());
    // The service's order, page after page.
    EXPECT_EQ(shownIDs(c).mid(0, 3), (QStringList{"57311523", "57400481", "57400001"}));
    EXPECT_FALSE(c->loadingView()->isVisible()) << "the loading view leaves once the tiles are there";
    EXPECT_TRUE(c->refreshControl()) << "pull to refresh exists from the first answer on";

    // Tiles: thumbnail, counts, title; the sticky wiki thread has no image.
    KVRCatalogueCollectionViewCell *wiki = tile(c, 0);
    ASSERT_TRUE(wiki);
    EXPECT_EQ(wiki->subjectLabel()->text(), QStringLiteral("The /g/ Wiki"));
    EXPECT_EQ(wiki->repliesImagesLabel()->text(), QStringLiteral("R: 1 / I: 0"));
    EXPECT_EQ(wiki->imageThumbnail()->imageForState(ui::StateNormal), ui::imageNamed(QStringLiteral("Catalogue404.png")));
    EXPECT_EQ(wiki->backgroundColor(), KVRColours::threadCellColour());
    KVRCatalogueCollectionViewCell *desktop = tile(c, 1);
    EXPECT_EQ(desktop->repliesImagesLabel()->text(), QStringLiteral("R: 148 / I: 47"));
    ASSERT_EVENTUALLY(board.count("GET", QStringLiteral("/g/1399022316290s.jpg")) + board.count("GET", QStringLiteral("/g/1399022071001s.jpg")) > 0);

    // 480 points hold three columns of 147; every tile lies in one of them and none overlap.
    const auto columnsAt = [&](int width) {
        window->resize(width, 800);
        c->collectionView()->layoutIfNeeded();
        std::set<qreal> xs;
        for (int i = 0; i < kThreads; ++i) {
            const QRectF f = c->collectionView()->layoutAttributesForItemAtIndexPath({0, i})->frame;
            xs.insert(f.x());
            EXPECT_EQ(f.width(), 147);
        }
        return xs.size();
    };
    EXPECT_EQ(columnsAt(480), 3u);
    EXPECT_EQ(columnsAt(1000), 6u) << "a wider window re-flows into more columns";
    EXPECT_EQ(columnsAt(120), 1u) << "narrower than a tile: one column";
    for (ui::CollectionViewCell *cell : c->collectionView()->visibleCells())
        EXPECT_GE(cell->frame().x(), 0);
}

TEST_F(CatalogueTest, HiddenThreadsAndTheBoardsFiltersAreLeftOut)
{
    KVRSettingsManager *settings = KVRSettingsManager::sharedManager();
    settings->hideThreadBoard(QStringLiteral("57390000"), QStringLiteral("g"));
    settings->hideThreadBoard(QStringLiteral("57400481"), QStringLiteral("pol"));  // another board's: no effect here
    settings->addFilterForBoard(QStringLiteral("DESKTOP"), QStringLiteral("g"));   // two subjects, any case
    settings->addFilterForBoard(QStringLiteral("chromebook"), QStringLiteral("g")); // a thread without subject, by its comment
    settings->addFilterForBoard(QStringLiteral("wiki"), QStringLiteral("Global"));  // global terms are not applied here
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded(kThreads - 4);
    ASSERT_TRUE(c);
    const QStringList ids = shownIDs(c);
    for (const char *gone : {"57390000", "57400481", "57400001", "57400078"})
        EXPECT_FALSE(ids.contains(QLatin1String(gone))) << gone;
    EXPECT_TRUE(ids.contains(QStringLiteral("57311523")));
    // "Mechanical keyboards" has "chromebook" in its comment only; its title is its subject.
    EXPECT_TRUE(ids.contains(QStringLiteral("57400432")));
}

// Thread numbers go into addresses and requests: a thread whose number is not plain digits is left out.
TEST_F(CatalogueTest, ThreadsWithoutAProperNumberAreLeftOut)
{
    board.setContent("/g/catalog.json", R"([{"page": 1, "threads": [
        {"no": 1001, "sub": "fine", "com": "a", "replies": 1, "images": 0, "time": 1399022000},
        {"no": "1002\n", "sub": "line break", "com": "b", "time": 1399022000},
        {"no": "1003\r\nX-Injected: 1", "sub": "header", "com": "c", "time": 1399022000},
        {"no": "abc", "sub": "letters", "com": "d", "time": 1399022000},
        {"no": -5, "sub": "negative", "com": "e", "time": 1399022000},
        {"sub": "none", "com": "f", "time": 1399022000},
        {"no": "1007", "sub": "text digits", "com": "g", "time": 1399022000}]}])");
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded(2);
    ASSERT_TRUE(c);
    EXPECT_EQ(shownIDs(c), (QStringList{"1001", "1007"}));
}

TEST_F(CatalogueTest, TilesAreAsTallAsTheirTitleInTheFontTheTitleUses)
{
    auto &defaults = foundation::UserDefaults::standard();
    for (const auto &[dynamic, fontSize] : std::vector<std::pair<bool, int>>{{true, 14}, {true, 18}, {false, 14}}) {
        SCOPED_TRACE(::testing::Message() << "dynamic " << dynamic << " font " << fontSize);
        defaults.setBoolForKey(dynamic, KVRSettingKey::DynamicCatalogueCellHeight);
        defaults.setIntegerForKey(fontSize, KVRSettingKey::FontSize);
        KVRSettingsManager::sharedManager()->loadSettings();
        QPointer<KVRCatalogueCollectionViewController> c = openLoaded();
        ASSERT_TRUE(c);
        for (int item : {0, 8, 20}) {
            KVRCatalogueCollectionViewCell *cell = tile(c, item);
            ASSERT_TRUE(cell);
            KVRThemedLabel *title = cell->subjectLabel();
            EXPECT_EQ(title->font().pointSizeF(), fontSize) << "the title is drawn in the \"FontSize\" setting";
            const qreal needed = title->sizeThatFits(QSizeF(title->frame().width(), 0)).height();
            if (dynamic) {
                EXPECT_EQ(cell->frame().height(),
                          KVRCatalogueCollectionViewCell::heightForTitle(c->threadForIndexPath({0, item})->title(), title->font()));
                EXPECT_NEAR(title->frame().height(), needed, 1.0) << "neither clipped nor padded";
            } else {
                EXPECT_EQ(cell->frame().size(), QSizeF(147, 250));
            }
            EXPECT_EQ(title->frame().width(), 131);
        }
        nav->popToRootViewController(false);
    }
}

namespace {

// A catalogue of one page with the given threads (number, comment), none with a subject or a picture.
QByteArray catalogueOf(const QList<std::pair<int, QString>> &threads)
{
    QVariantList list;
    for (const auto &[no, comment] : threads)
        list << QVariantMap{{"no", no}, {"com", comment}, {"time", 1700000000}, {"replies", 1}, {"images", 0}};
    return QJsonDocument::fromVariant(QVariantList{QVariantMap{{"page", 1}, {"threads", list}}}).toJson();
}

// Rows of the image that hold a pixel of `colour` (give or take anti-aliasing).
QList<int> inkedRows(const QImage &image, const QColor &colour)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) < 60) {
                rows << y;
                break;
            }
        }
    return rows;
}

} // namespace

// Opening posts without a subject whose 200 KB comments open thousands of tags and close others: each tile
// shows its title, made from the start of the comment and marked where it was cut. (Rendered as the
// libxml2 parser did, each took seconds, on the main thread; the grid never came in the test's time.)
TEST_F(CatalogueTest, ACatalogueOfHugeCommentsOfUnclosedTagsShowsEveryTileWithItsTitle)
{
    constexpr int kHugeThreads = 40;
    const QString tags = QStringLiteral("<b>").repeated(28000) + QStringLiteral("</i>").repeated(28000);
    QList<std::pair<int, QString>> threads;
    for (int i = 0; i < kHugeThreads; ++i)
        threads.append({5000 + i, QStringLiteral("Thread %1 ").arg(i) + tags});
    board.setContent(kCataloguePath, catalogueOf(threads), "application/json");
    QPointer<KVRCatalogueCollectionViewController> c = open();
    ASSERT_TRUE(waitUntil([&] { return c && !c->isLoading() && items(c) == kHugeThreads; }, 110000))
        << "items: " << (c ? items(c) : -1);
    c->collectionView()->layoutIfNeeded();
    for (int i = 0; i < kHugeThreads; ++i) {
        KVRCatalogueCollectionViewCell *cell = tile(c, i);
        ASSERT_TRUE(cell) << i;
        const int number = c->threadForIndexPath({0, i})->threadID().toInt() - 5000;
        EXPECT_EQ(cell->subjectLabel()->text(), QStringLiteral("Thread %1").arg(number) + QChar(0x2026));
        EXPECT_TRUE(cell->subjectLabel()->isVisible()) << i;
    }
}

// Comments at the board's length make tiles taller than the window: such a title is drawn a band at a time,
// and every band drawn on its own shows exactly what drawing the whole title shows there.
TEST_F(CatalogueTest, ATitleTallerThanTheWindowDrawsEachBandAsTheWholeDoes)
{
    QString words;
    for (int i = 0; words.size() < 2000; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    board.setContent(kCataloguePath, catalogueOf({{5001, words.left(2000)}, {5002, QStringLiteral("Short")}}),
                     "application/json");
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded(2);
    ASSERT_TRUE(c);
    KVRCatalogueCollectionViewCell *cell = tile(c, 0);
    ASSERT_TRUE(cell);
    KVRThemedLabel *title = cell->subjectLabel();
    ASSERT_GT(title->height(), window->height()) << "the title is not taller than the window";
    const QColor ink = title->textColor();
    auto drawn = [&](const QRegion &region) {
        QImage image(title->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // The band lands in the image where it lies on the title.
        title->render(&image, region.boundingRect().topLeft(), region, QWidget::DrawChildren);
        return image;
    };
    const QImage whole = drawn(QRegion(title->rect()));
    for (const int top : {0, title->height() / 2, title->height() - 150}) {
        SCOPED_TRACE(top);
        const QRect band(0, top, title->width(), 150);
        const QImage alone = drawn(QRegion(band));
        EXPECT_EQ(alone.copy(band), whole.copy(band));
        EXPECT_GE(inkedRows(alone.copy(band), ink).size(), 40) << "the band shows no text";
    }
}

// A tile's title is one paragraph: the comment's line breaks are spaces between its words, and lines break
// between words, so a web address after a space starts a line of its own instead of being cut at a slash.
TEST_F(CatalogueTest, ATilesTitleIsOneParagraphBrokenBetweenWords)
{
    const QString address = QStringLiteral("https://boards.4chan.org/g/thread/57400001");
    board.setContent(kCataloguePath,
                     catalogueOf({{1, "This board is for technology topics.<br>/g/ is not your army"},
                                  {2, "I bought the device<br><span class=\"quote\">&gt;do you like it</span>"},
                                  {3, "see " + address + " for more"}}),
                     "application/json");
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded(3);
    ASSERT_TRUE(c);
    const QFont font = KVRCatalogueCollectionViewCell::titleFont();

    KVRCatalogueCollectionViewCell *first = tile(c, 0);
    ASSERT_TRUE(first);
    const QString shown = KVRCatalogueCollectionViewCell::titleLines(first->subjectLabel()->text(), font).join(QString());
    EXPECT_TRUE(shown.contains(QStringLiteral("topics. /g/ is"))) << shown.toStdString();
    const QString quoted = KVRCatalogueCollectionViewCell::titleLines(c->threadForIndexPath({0, 1})->title(), font).join(QString());
    EXPECT_TRUE(quoted.contains(QStringLiteral("device >do"))) << quoted.toStdString();

    const QStringList lines = KVRCatalogueCollectionViewCell::titleLines(c->threadForIndexPath({0, 2})->title(), font);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.first().trimmed(), QStringLiteral("see")) << "the address begins the next line";
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("https://b"))) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines.join(QString()), QStringLiteral("see ") + address + QStringLiteral(" for more"));
    // Every line fits the tile's title width.
    const QFontMetricsF metrics(font);
    for (const QString &line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), KVRCatalogueCollectionViewCell::TitleWidth) << line.toStdString();
}

// Lines break between words: no line of a tile ends or begins inside a word that the tile could hold
// whole. The titles are a board's own catalogue, the long comments of a thread, and subjects of other
// boards, in the font the tile draws them with; many of them hold letters a font joins into one glyph
// ("fi", "ff"), where Qt's count of a line's columns and the text's count of characters part.
TEST_F(CatalogueTest, TileTitlesBreakOnlyBetweenWordsThatFitTheTile)
{
    auto readJson = [](const QString &path) {
        QFile file(lumaret::test::fixturePath(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return QJsonDocument::fromJson(file.readAll()).toVariant();
    };
    // Subjects and comments of other boards' threads, and comments of a long thread, as one catalogue.
    QVariantList threads;
    const auto add = [&](const QVariantMap &post) {
        QVariantMap thread{{"no", 1000 + threads.size()}, {"time", 1700000000}, {"replies", 1}, {"images", 0}};
        for (const char *key : {"sub", "com"})
            if (post.contains(QLatin1String(key)))
                thread.insert(QLatin1String(key), post.value(QLatin1String(key)));
        threads << thread;
    };
    for (const QVariant &entry : readJson(QStringLiteral("comments/catalogue_titles.json")).toList())
        add(entry.toMap());
    const QVariantList posts = readJson(QStringLiteral("comments/thread_300.json")).toMap().value(QStringLiteral("posts")).toList();
    for (int i = 0; i < posts.size(); i += 7)
        add(posts.at(i).toMap());
    QStringList titles;
    {
        // The board's own catalogue, as the screen makes its titles.
        QPointer<KVRCatalogueCollectionViewController> c = openLoaded();
        ASSERT_TRUE(c);
        for (int i = 0; i < items(c); ++i)
            titles << c->threadForIndexPath({0, i})->title();
        nav->popToRootViewController(false);
    }
    board.setContent(kCataloguePath,
                     QJsonDocument::fromVariant(QVariantList{QVariantMap{{"page", 1}, {"threads", threads}}}).toJson(),
                     "application/json");
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded(int(threads.size()));
    ASSERT_TRUE(c);
    for (int i = 0; i < items(c); ++i)
        titles << c->threadForIndexPath({0, i})->title();

    for (const int size : {14, 18}) {
        foundation::UserDefaults::standard().setIntegerForKey(size, KVRSettingKey::FontSize);
        KVRSettingsManager::sharedManager()->loadSettings();
        const QFont font = KVRCatalogueCollectionViewCell::titleFont();
        const qreal width = KVRCatalogueCollectionViewCell::TitleWidth;
        const QFontMetricsF metrics(font);
        int breaks = 0;
        for (const QString &title : titles) {
            const QString text = KVRCatalogueCollectionViewCell::tileText(title);
            const QStringList lines = KVRCatalogueCollectionViewCell::titleLines(title, font);
            SCOPED_TRACE(lines.join(QStringLiteral(" | ")).toStdString());
            ASSERT_EQ(lines.join(QString()), text) << "every letter once, in order";
            int at = 0;
            for (int l = 0; l < lines.size(); ++l) {
                const QString &line = lines.at(l);
                EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), width + 0.5) << "a line wider than the tile";
                at += int(line.size());
                if (l + 1 == lines.size() || text.at(at - 1).isSpace() || text.at(at).isSpace())
                    continue;
                // Cut inside a word: only a word the tile cannot hold whole may be.
                int from = at, to = at;
                while (from > 0 && !text.at(from - 1).isSpace())
                    --from;
                while (to < text.size() && !text.at(to).isSpace())
                    ++to;
                const QString word = text.mid(from, to - from);
                EXPECT_GT(metrics.horizontalAdvance(word), width)
                    << "\"" << word.toStdString() << "\" cut after \"" << line.toStdString() << "\" at " << size << " pt";
            }
            breaks += int(lines.size()) - 1;
        }
        EXPECT_GT(breaks, 100) << "the titles take many lines";
    }
}

// With tiles of fixed height a long title shows the lines that fit whole, the last one ending in "…":
// nothing of a line cut through its middle is painted at the tile's lower edge.
TEST_F(CatalogueTest, AFixedHeightTileShowsWholeLinesAndEndsTheLastInAnEllipsis)
{
    auto &defaults = foundation::UserDefaults::standard();
    defaults.setBoolForKey(false, KVRSettingKey::DynamicCatalogueCellHeight);
    KVRSettingsManager::sharedManager()->loadSettings();
    QString longComment;
    for (int i = 0; i < 40; ++i)
        longComment += QStringLiteral("word%1 ").arg(i);
    board.setContent(kCataloguePath, catalogueOf({{1, longComment}}), "application/json");
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded(1);
    ASSERT_TRUE(c);
    KVRCatalogueCollectionViewCell *cell = tile(c, 0);
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->frame().size(), QSizeF(147, 250));
    KVRThemedLabel *title = cell->subjectLabel();
    const QColor ink = title->textColor();
    // The title in black on white, so its pixels are told from the tile's.
    title->setTextColor(Qt::black);
    title->setBackgroundColor(Qt::white);
    const QImage shot = title->grab().toImage().convertToFormat(QImage::Format_RGB32);
    title->setTextColor(ink);
    const QList<int> rows = inkedRows(shot, Qt::black);
    ASSERT_FALSE(rows.isEmpty());

    // One line of the title is as high as a one-word title; the lines that fit the label whole are shown.
    const qreal lineHeight = KVRCatalogueCollectionViewCell::titleHeight(QStringLiteral("word"), title->font());
    const int whole = int((title->frame().height() + 0.5) / lineHeight);
    ASSERT_GE(whole, 1);
    // Ink ends with the last whole line; below it the label is blank.
    EXPECT_LE(rows.last(), int(std::ceil(whole * lineHeight)) + 1) << "a line cut through its middle is painted";
    EXPECT_GT(rows.last(), int((whole - 1) * lineHeight)) << "the last whole line is painted";
    const QStringList lines = KVRCatalogueCollectionViewCell::titleLines(title->text(), title->font());
    ASSERT_GT(lines.size(), whole);
    const QStringList shown =
        KVRCatalogueCollectionViewCell::shownTitleLines(title->text(), title->font(), title->frame().height());
    ASSERT_EQ(shown.size(), whole);
    EXPECT_TRUE(shown.last().endsWith(QChar(0x2026))) << shown.last().toStdString();
    EXPECT_EQ(shown.first(), lines.first());
}

TEST_F(CatalogueTest, SearchFiltersAsTheReaderTypesAndTheSearchButtonSaysWhenNothingMatches)
{
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded();
    ASSERT_TRUE(c);
    ui::SearchBar *search = c->headerSearchBar();
    ASSERT_TRUE(search) << "the header with its search field is on screen";
    EXPECT_EQ(search->placeholder(), QStringLiteral("Search"));
    EXPECT_GT(search->frame().width(), 300) << "the field takes the header's width";

    window->activateWindow();
    search->becomeFirstResponder();
    QTest::keyClicks(search->searchField()->lineEdit(), QStringLiteral("DESK"));
    EXPECT_EQ(search->text(), QStringLiteral("DESK")) << "the field keeps the keyboard while the grid narrows";
    EXPECT_TRUE(search->searchField()->lineEdit()->hasFocus());
    EXPECT_TRUE(c->isSearching());
    EXPECT_EQ(shownIDs(c), (QStringList{"57400481", "57400001"})) << "titles holding the term in small letters";

    // A term that matches nothing: no tile, the field stays on screen, and the search button says so.
    QTest::keyClick(search->searchField()->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(search->searchField()->lineEdit(), Qt::Key_Backspace);
    EXPECT_FALSE(c->isSearching()) << "an emptied field shows every thread again";
    c->searchWithTerm(QStringLiteral("zzzz"));
    EXPECT_TRUE(c->isSearching());
    EXPECT_EQ(items(c), 0) << "no tile that does not match";
    ASSERT_TRUE(overlay());
    EXPECT_EQ(overlay()->detailsLabelText(), QStringLiteral("No threads match your search."));
    EXPECT_TRUE(overlay()->isVisible());
    c->collectionView()->layoutIfNeeded();
    ASSERT_TRUE(c->headerSearchBar()) << "the header with its field stays while nothing matches";
    EXPECT_TRUE(c->headerSearchBar()->isVisible());
    // Under the field the grid says so too, once the passing overlay has gone.
    ASSERT_EVENTUALLY(!overlay() || !overlay()->isVisible());
    browsing::expectNoteShown(c->loadingView(), window, QStringLiteral("No threads match your search."));
    c->searchBarCancelButtonClicked(c->headerSearchBar());
    EXPECT_EQ(items(c), kThreads);
    search = c->headerSearchBar();
    ASSERT_TRUE(search);

    // Typing: the tiles follow the field, down to none.
    search->becomeFirstResponder();
    QTest::keyClicks(search->searchField()->lineEdit(), QStringLiteral("zfsq"));
    EXPECT_EQ(items(c), 0);
    QTest::keyClick(search->searchField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(items(c), 0);
    EXPECT_TRUE(overlay()->isVisible());

    c->searchWithTerm(QStringLiteral("thread"));
    const int threadMatches = items(c);
    EXPECT_LT(threadMatches, kThreads);
    EXPECT_GT(threadMatches, 0);
    c->searchWithTerm(QStringLiteral("no such words"));
    EXPECT_EQ(items(c), 0) << "no tile of an earlier search stays when the new term matches nothing";
    c->searchWithTerm(QStringLiteral("GENERAL"));
    EXPECT_EQ(items(c), 3) << "each search runs over all threads, not over the previous results";
    for (int i = 0; i < items(c); ++i)
        EXPECT_TRUE(c->threadForIndexPath({0, i})->title().endsWith(QStringLiteral("general")));

    c->searchBarCancelButtonClicked(search);
    EXPECT_FALSE(c->isSearching());
    EXPECT_EQ(items(c), kThreads);
    EXPECT_TRUE(search->text().isEmpty());
}

// Typed as a reader types (to whatever has the keyboard): every tile shown holds the text of the field,
// and keys typed while the "nothing matches" overlay shows reach the field.
TEST_F(CatalogueTest, LiveSearchShowsOnlyMatchingTilesAndLosesNoKeyWhileTheOverlayShows)
{
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded();
    ASSERT_TRUE(c);
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    ui::SearchBar *search = c->headerSearchBar();
    ASSERT_TRUE(search);
    QTest::mouseClick(search->searchField()->lineEdit(), Qt::LeftButton);
    ASSERT_TRUE(search->searchField()->lineEdit()->hasFocus());

    auto typeKeys = [](const QString &keys) {
        for (const QChar k : keys) {
            QTest::keyClick(static_cast<QWidget *>(nullptr), k.toLatin1());
            pumpEvents(1);
        }
    };
    auto shownMatch = [&](const QString &term) {
        for (int i = 0; i < items(c); ++i)
            if (!c->threadForIndexPath({0, i})->title().contains(term, Qt::CaseInsensitive))
                return false;
        return true;
    };

    typeKeys(QStringLiteral("pro"));
    ASSERT_EQ(c->headerSearchBar()->text(), QStringLiteral("pro"));
    const int proMatches = items(c);
    EXPECT_GT(proMatches, 0);
    EXPECT_TRUE(shownMatch(QStringLiteral("pro")));
    typeKeys(QStringLiteral("qx"));
    EXPECT_EQ(c->headerSearchBar()->text(), QStringLiteral("proqx"));
    EXPECT_EQ(items(c), 0) << "tiles of the shorter prefix stay on screen";

    // Return: the overlay says nothing matches; the reader goes on typing meanwhile.
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Return);
    ASSERT_TRUE(overlay());
    EXPECT_TRUE(overlay()->isVisible());
    overlay()->show(false);   // kept on screen, however slowly the keys below arrive
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Backspace);
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Backspace);
    typeKeys(QStringLiteral("g"));
    EXPECT_TRUE(overlay()->isVisible()) << "typed while the overlay shows";
    ASSERT_TRUE(c->headerSearchBar());
    EXPECT_EQ(c->headerSearchBar()->text(), QStringLiteral("prog")) << "keys typed under the overlay were lost";
    EXPECT_GT(items(c), 0);
    EXPECT_TRUE(shownMatch(QStringLiteral("prog")));
}

TEST_F(CatalogueTest, SortingOrdersTheShownThreadsAndARefreshGivesBackTheServicesOrder)
{
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded();
    ASSERT_TRUE(c);
    const QStringList serviceOrder = shownIDs(c);

    c->switchSort();
    ui::AlertController *sheet = ui::AlertController::topmost();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), QStringLiteral("Sort"));
    EXPECT_EQ(sheet->buttonTitles(), (QStringList{"Last Reply", "Creation Date", "Reply Count", "Image Count", "Cancel"}));
    ASSERT_TRUE(sheet->pressButtonWithTitle(QStringLiteral("Reply Count")));
    EXPECT_EQ(c->currentSortMethod(), KVRCatalogueCollectionViewController::ReplyCount);
    EXPECT_EQ(shownIDs(c).front(), QStringLiteral("57400028"));
    for (int i = 1; i < items(c); ++i)
        EXPECT_GE(c->threadForIndexPath({0, i - 1})->replies(), c->threadForIndexPath({0, i})->replies());
    EXPECT_EQ(tile(c, 0)->repliesImagesLabel()->text(), QStringLiteral("R: 289 / I: %1").arg(c->threadForIndexPath({0, 0})->images()));

    c->sortWithFormat(KVRCatalogueCollectionViewController::ImageCount);
    EXPECT_EQ(shownIDs(c).front(), QStringLiteral("57400056"));
    c->sortWithFormat(KVRCatalogueCollectionViewController::CreationDate);
    EXPECT_EQ(shownIDs(c).front(), QStringLiteral("57311523"));
    c->sortWithFormat(KVRCatalogueCollectionViewController::LastReply);
    for (int i = 1; i < items(c); ++i)
        EXPECT_GE(c->threadForIndexPath({0, i - 1})->lastPostDate(), c->threadForIndexPath({0, i})->lastPostDate());

    // While searching only the results are sorted.
    c->sortWithFormat(KVRCatalogueCollectionViewController::ReplyCount);
    const QStringList fullList = QStringList(c->threads().size(), QString());
    QStringList before;
    for (const auto &t : c->threads())
        before << t->threadID();
    c->searchWithTerm(QStringLiteral("general"));
    c->sortWithFormat(KVRCatalogueCollectionViewController::ImageCount);
    for (int i = 1; i < items(c); ++i)
        EXPECT_GE(c->threadForIndexPath({0, i - 1})->images(), c->threadForIndexPath({0, i})->images());
    QStringList after;
    for (const auto &t : c->threads())
        after << t->threadID();
    EXPECT_EQ(after, before);
    c->searchBarCancelButtonClicked(c->headerSearchBar());

    // A pull (F5 here) loads again and shows the service's order.
    QTest::keyClick(c->collectionView(), Qt::Key_F5);
    ASSERT_EVENTUALLY(board.count("GET", kCataloguePath) == 2 && !c->isLoading());
    EXPECT_EQ(c->currentSortMethod(), KVRCatalogueCollectionViewController::LastReply);
    EXPECT_EQ(shownIDs(c), serviceOrder);
    EXPECT_FALSE(c->refreshControl()->isRefreshing());
}

TEST_F(CatalogueTest, ALongPressOffersToHideTheThreadUnderThePointerAndItStaysHidden)
{
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded();
    ASSERT_TRUE(c);
    // Scroll far so tiles are reused for other threads, then press one.
    KVRCatalogueCollectionViewCell *cell = tile(c, 30);
    ASSERT_TRUE(cell);
    const QString target = c->threadForIndexPath({0, 30})->threadID();
    const int liveBefore = c->collectionView()->liveCellCount();
    EXPECT_LT(liveBefore, kThreads) << "tiles off screen were reused";

    // A held press and the context menu of one click raise one menu, for the thread the tile shows now.
    QTest::mousePress(cell, Qt::LeftButton, {}, QPoint(60, 60));
    ASSERT_EVENTUALLY(ui::AlertController::topmost());
    QTest::mouseRelease(cell, Qt::LeftButton, {}, QPoint(60, 60));
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(60, 60), cell->mapToGlobal(QPoint(60, 60)));
    QApplication::sendEvent(cell, &menuEvent);
    EXPECT_EQ(ui::AlertController::presentedAlerts().size(), 1u);
    ui::AlertController *sheet = ui::AlertController::topmost();
    EXPECT_EQ(sheet->title(), QStringLiteral("Thread Options"));
    EXPECT_TRUE(sheet->buttonTitles().contains(QStringLiteral("Hide")));
    EXPECT_TRUE(nav->topViewController() == c) << "the press did not also open the thread";

    ASSERT_TRUE(sheet->pressButtonWithTitle(QStringLiteral("Hide")));
    EXPECT_EQ(items(c), kThreads - 1);
    EXPECT_FALSE(shownIDs(c).contains(target));
    const auto stored = foundation::UserDefaults::standard().objectForKey(KVRSettingKey::HiddenThreads).toMap();
    EXPECT_TRUE(stored.value(QStringLiteral("g")).toStringList().contains(target));

    // Every later load leaves it out; a press while searching offers nothing.
    QTest::keyClick(c->collectionView(), Qt::Key_F5);
    ASSERT_EVENTUALLY(board.count("GET", kCataloguePath) == 2 && !c->isLoading());
    EXPECT_EQ(items(c), kThreads - 1);
    c->searchWithTerm(QStringLiteral("thread"));
    c->showOptionsMenuAtIndexPath({0, 0});
    EXPECT_FALSE(ui::AlertController::topmost());
}

// A press that moves the grid is a drag, however slowly it goes: a drag of 50 points over most of a
// second (the press's duration passes half-way) scrolls the tiles and offers no sheet, nor does a drag of
// a few points that the grid took over. Held still, the press offers it. Real mouse events, through the
// window.
TEST_F(CatalogueTest, ASlowDragOnATileScrollsAndOffersNoSheet)
{
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded();
    ASSERT_TRUE(c);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    for (const browsing::SlowDrag &drag : browsing::slowDrags()) {
        SCOPED_TRACE(drag.name);
        KVRCatalogueCollectionViewCell *cell = tile(c, 16);
        ASSERT_TRUE(cell);
        ui::LongPressGestureRecognizer *press = browsing::longPressOn(cell);
        ASSERT_TRUE(press);
        const qreal offset = c->collectionView()->contentOffset().y();
        // On the tile's title, below its thumbnail.
        browsing::dragSlowly(window, cell->subjectLabel()->mapTo(window, cell->subjectLabel()->rect().center()), drag, press);
        if (drag.offersSheet) {
            ASSERT_TRUE(ui::AlertController::topmost()) << "a press held still offers the thread's options";
            EXPECT_EQ(ui::AlertController::topmost()->title(), QStringLiteral("Thread Options"));
            ui::AlertController::topmost()->pressButtonWithTitle(QStringLiteral("Cancel"));
            EXPECT_EQ(c->collectionView()->contentOffset().y(), offset);
        } else {
            EXPECT_FALSE(ui::AlertController::topmost()) << "the drag offered the thread's options";
            EXPECT_NEAR(c->collectionView()->contentOffset().y(), offset + drag.before + drag.after, 2.0)
                << "the tiles followed the pointer";
        }
        EXPECT_EQ(nav->topViewController(), c.data()) << "the press opened the thread";
        ASSERT_EVENTUALLY(!ui::AlertController::topmost());
    }
}

// A board that takes the request and does not answer: once the first answer is late the reader is told the
// board is still being tried, in the grid's place, with the spinner going, while the load's tries go on;
// when one of them is answered, the tiles replace the note. No failure is said meanwhile.
TEST_F(CatalogueTest, ABoardThatDoesNotAnswerSaysItIsStillTryingAndALaterAnswerReplacesTheNote)
{
    // The waits run on a clock the test moves on.
    lumaret::test::SteppedClock clock;
    const std::chrono::milliseconds late(net::HttpClient::shared()->lateAnswerMs());
    const std::chrono::milliseconds timeout(net::HttpClient::shared()->defaultTimeoutMs());
    const std::chrono::milliseconds interval =
        net::HttpClient::shared()->retryIntervalUnit() * KVR4ChanAPI::kCatalogueRetryInterval;
    board.setFault(kCataloguePath, Fault::delayedBy(600000).limitedTo(2));
    QPointer<KVRCatalogueCollectionViewController> c = open();
    ASSERT_EVENTUALLY(board.count("GET", kCataloguePath) == 1);
    clock.advance(late);
    ASSERT_EVENTUALLY(c && c->loadingView() && c->loadingView()->message() == foundation::tr("STILL_TRYING"));
    EXPECT_EQ(items(c), 0);
    EXPECT_TRUE(c->loadingView()->indicatorView()->isAnimating());
    browsing::expectNoteShown(c->loadingView(), window, foundation::tr("STILL_TRYING"));

    // Two silent tries run out; the third is answered.
    clock.advance(timeout - late);
    ASSERT_EVENTUALLY(clock.nextDue() == interval);
    clock.advance(interval);
    ASSERT_EVENTUALLY(board.count("GET", kCataloguePath) == 2);
    clock.advance(timeout);
    ASSERT_EVENTUALLY(clock.nextDue() == interval);
    clock.advance(interval);
    QStringList said;
    ASSERT_EVENTUALLY(c && [&] {
        if (items(c) == 0 && said.value(said.size() - 1) != c->loadingView()->message())
            said << c->loadingView()->message();
        return items(c) == kThreads;
    }());
    c->collectionView()->layoutIfNeeded();
    EXPECT_FALSE(c->loadingView()->isVisible()) << "the tiles replaced the note";
    EXPECT_EQ(board.count("GET", kCataloguePath), 3);
    EXPECT_EQ(said, QStringList{foundation::tr("STILL_TRYING")}) << "something else was said before the tiles came";
}

// A silent board: F5 while the first load waits starts it anew at once and the grid fills from the new
// try; Back while the load waits ends it, no try going out after it; a board that never answers says so
// in the grid's place.
TEST_F(CatalogueTest, F5StartsASilentLoadAnewBackEndsItAndABoardThatNeverAnswersSaysSo)
{
    {
        const lumaret::test::ShortWaits waits(60000, 60000);
        board.setFault(kCataloguePath, Fault::delayedBy(600000).limitedTo(1));
        QPointer<KVRCatalogueCollectionViewController> c = open();
        ASSERT_EVENTUALLY(board.count("GET", kCataloguePath) == 1);
        ASSERT_TRUE(c && c->isLoading());
        lumaret::test::pressInWindow(window, Qt::Key_F5);
        ASSERT_TRUE(waitUntil([&] { return board.count("GET", kCataloguePath) == 2; }, 3000)) << "F5 sent nothing";
        ASSERT_EVENTUALLY(c && !c->isLoading() && items(c) == kThreads);
        lumaret::test::pumpEvents(200);
        EXPECT_EQ(board.count("GET", kCataloguePath), 2);
        nav->popViewController(false);
    }

    // The tries' waits run on a clock the test moves on: each try is counted as it goes out.
    lumaret::test::SteppedClock clock;
    const std::chrono::milliseconds timeout(net::HttpClient::shared()->defaultTimeoutMs());
    const std::chrono::milliseconds interval =
        net::HttpClient::shared()->retryIntervalUnit() * KVR4ChanAPI::kCatalogueRetryInterval;
    board.setFault(kCataloguePath, Fault::delayedBy(600000));
    board.clearRequests();
    open();
    ASSERT_EVENTUALLY(board.count("GET", kCataloguePath) == 1);
    nav->popViewController(false);
    ASSERT_EVENTUALLY(clock.running() == 0);   // no wait of the load is left to send a try
    clock.advance((1 + KVR4ChanAPI::kRetries) * (timeout + interval));
    lumaret::test::pumpEvents(300); // a try sent would reach the board meanwhile
    EXPECT_EQ(board.count("GET", kCataloguePath), 1) << "tries went out after Back";

    board.clearRequests();
    QPointer<KVRCatalogueCollectionViewController> c = open();
    for (int tries = 1;; ++tries) {
        SCOPED_TRACE(tries);
        ASSERT_EVENTUALLY(board.count("GET", kCataloguePath) == tries);
        clock.advance(timeout);
        if (tries == 1 + KVR4ChanAPI::kRetries)
            break;
        // The next try waits its interval after the silent one ran out.
        ASSERT_EVENTUALLY(clock.nextDue() == interval);
        EXPECT_EQ(board.count("GET", kCataloguePath), tries);
        clock.advance(interval);
    }
    const QString said = foundation::tr("NETWORK_NO_ANSWER") + QLatin1Char('\n') + foundation::tr("PULL_TO_RETRY");
    ASSERT_EVENTUALLY(c && c->loadingView() && c->loadingView()->message() == said);
    EXPECT_EQ(board.count("GET", kCataloguePath), 1 + KVR4ChanAPI::kRetries);
    browsing::expectNoteShown(c->loadingView(), window, said);
}

// A catalogue that cannot be shown says so within seconds (no loop of its own on top of the client's
// retries, which are only for a failed connection or a server fault), once, in the grid's place, wrapped
// to a narrow window, in a reader's words, with a Try Again button that loads it.
TEST_F(CatalogueTest, AFailedOrEmptyCatalogueSaysWhyAtOnceWrappedWithATryAgainButton)
{
    window->resize(300, 700);
    struct Case {
        const char *name;
        std::optional<Fault> fault;   // none: the board answers an empty catalogue
        int sent;
        QString says;
    } cases[] = {
        {"empty", std::nullopt, 1, QStringLiteral("The catalogue could not be loaded.")},
        {"not JSON", Fault::withBody("<html>busy</html>"), 1, QStringLiteral("The board sent something this app cannot read.")},
        {"not found", Fault::answering(404), 1, QStringLiteral("This board was not found.")},
        {"server fault", Fault::answering(500), 1 + KVR4ChanAPI::kRetries,
         QStringLiteral("The board's server had a problem (500). Try again later.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        board.clearFaults();
        board.clearRequests();
        if (c.fault)
            board.setFault(kCataloguePath, *c.fault);
        else
            board.setContent(kCataloguePath, "[]", "application/json");
        OverlayCounter overlays;
        nav->view()->installEventFilter(&overlays);
        QElapsedTimer clock;
        clock.start();
        QPointer<KVRCatalogueCollectionViewController> c2 = open();
        ASSERT_EVENTUALLY(c2 && !c2->isLoading() && c2->refreshControl());
        EXPECT_LT(clock.elapsed(), 5000);
        lumaret::test::pumpEvents(100);
        EXPECT_EQ(board.count("GET", kCataloguePath), c.sent);
        EXPECT_FALSE(overlay()) << "said once, in its place";
        EXPECT_EQ(overlays.shown, 0) << "said once, in its place";
        KVRLoadingDataView *empty = c2->loadingView();
        ASSERT_TRUE(empty);
        ASSERT_EQ(c2->collectionView()->emptyView(), empty);
        ASSERT_TRUE(empty->isVisible());
        ui::Label *message = empty->messageLabel();
        ASSERT_TRUE(message && message->isVisible());
        EXPECT_EQ(message->text(), c.says + QLatin1Char('\n') + foundation::tr(QStringLiteral("PULL_TO_RETRY")));
        // Wrapped inside the narrow window, whole.
        const QRect inScreen = QRect(message->mapTo(c2->view(), QPoint(0, 0)), message->size());
        EXPECT_TRUE(c2->view()->rect().contains(inScreen)) << "the message fits the window";
        EXPECT_GE(message->height() + 1, message->sizeThatFits(QSizeF(message->width(), 0)).height());
        EXPECT_GT(message->height(), 2 * message->font().pointSizeF()) << "it wraps";
        ui::Button *retry = empty->retryButton();
        ASSERT_TRUE(retry && retry->isVisible());
        nav->popViewController(false);
    }

    // The board answers again: Try Again loads the threads.
    QPointer<KVRCatalogueCollectionViewController> c = open();
    ASSERT_EVENTUALLY(c && !c->isLoading() && c->refreshControl());
    QFile file(lumaret::test::fixturePath(QStringLiteral("board/g/catalog.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    board.clearFaults();
    board.setContent(kCataloguePath, file.readAll(), "application/json");
    ui::Button *retry = c->loadingView()->retryButton();
    QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
    ASSERT_EVENTUALLY(items(c) == kThreads && !c->isLoading());

    // A refresh that fails later keeps the threads on screen and says so in the passing overlay, once.
    OverlayCounter overlays;
    nav->view()->installEventFilter(&overlays);
    board.setFault(kCataloguePath, Fault::answering(404));
    c->refresh();
    ASSERT_EVENTUALLY(!c->isLoading() && overlay());
    EXPECT_EQ(overlay()->detailsLabelText(), QStringLiteral("This board was not found."));
    EXPECT_EQ(items(c), kThreads);
    lumaret::test::pumpEvents(100);
    EXPECT_EQ(overlays.shown, 1);
}

TEST_F(CatalogueTest, AFailedLoadEndsTheLoadingStateSaysSoAndIsRetried)
{
    board.setFault(kCataloguePath, Fault::answering(500));
    QPointer<KVRCatalogueCollectionViewController> c = open();
    ASSERT_EVENTUALLY(c && !c->isLoading());
    EXPECT_EQ(board.count("GET", kCataloguePath), 1 + KVR4ChanAPI::kRetries) << "the client's own retries";
    ASSERT_TRUE(c->loadingView() && c->loadingView()->isVisible());
    ASSERT_TRUE(c->refreshControl());
    EXPECT_FALSE(c->refreshControl()->isRefreshing()) << "no spinner keeps turning";

    board.clearFaults();
    QTest::keyClick(c->collectionView(), Qt::Key_F5);
    ASSERT_EVENTUALLY(items(c) == kThreads && !c->isLoading());
}

TEST_F(CatalogueTest, ClickingATileOpensTheThreadWithItsReferenceAndTheBoardsLimits)
{
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded();
    ASSERT_TRUE(c);
    KVRCatalogueCollectionViewCell *cell = tile(c, 0);
    ASSERT_TRUE(cell);
    EXPECT_NE(cell->childAt(70, 70), cell->imageThumbnail()) << "the picture lets clicks through to the tile";
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(70, 70));
    auto *thread = qobject_cast<KVRPostViewController *>(nav->topViewController());
    ASSERT_TRUE(thread) << "a click on the picture opens the thread too";
    const QVariantMap ref = thread->detailItem();
    EXPECT_EQ(ref.size(), 6);
    EXPECT_EQ(ref.value("board").toString(), QStringLiteral("g"));
    EXPECT_EQ(ref.value("number").toString(), QStringLiteral("57311523"));
    EXPECT_EQ(ref.value("subtitle").toString(), QStringLiteral("The /g/ Wiki"));
    EXPECT_EQ(ref.value("htmlTitle").toString(), QStringLiteral("The /g/ Wiki"));
    EXPECT_EQ(ref.value("colourScheme").toLongLong(), 0);
    EXPECT_TRUE(ref.value("thumbnailURL").isNull()) << "the null object for a thread without image";
    EXPECT_EQ(thread->maxFileSize(), 4194304);
    EXPECT_EQ(thread->maxWebMSize(), 6291456);
    EXPECT_EQ(thread->maxCommentChars(), 2000);
    EXPECT_TRUE(thread->threadLocked());
    EXPECT_TRUE(thread->threadStickied());
    ASSERT_EVENTUALLY(thread->tableView()->numberOfRowsInSection(0) > 0);

    // Back in the catalogue the tile is no longer selected and has its normal colour.
    nav->popViewController(false);
    ASSERT_EVENTUALLY(c->collectionView()->indexPathsForSelectedItems().empty());
    EXPECT_EQ(tile(c, 0)->backgroundColor(), c->normalCellColour());

    KVRCatalogueCollectionViewCell *desktop = tile(c, 2);
    QTest::mouseClick(desktop, Qt::LeftButton, {}, QPoint(70, 200));
    thread = qobject_cast<KVRPostViewController *>(nav->topViewController());
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->detailItem().value("thumbnailURL").toUrl(), QUrl(board.url(QStringLiteral("/g/1399022071001s.jpg"))));
}

TEST_F(CatalogueTest, SwitchingToTheBoardIndexReplacesTheCatalogue)
{
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded();
    ASSERT_TRUE(c);
    c->switchView();
    pumpEvents(20);
    const auto stack = nav->viewControllers();
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[0], root);
    auto *index = qobject_cast<KVRThreadViewController *>(stack[1]);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->board(), QStringLiteral("g"));
    EXPECT_EQ(index->maxFileSize(), 4194304) << "the limits go along";
    ASSERT_EVENTUALLY(c.isNull()) << "the catalogue is gone, not kept under the index";

    // And back: the index gives its place to a new catalogue of the same board.
    QPointer<KVRThreadViewController> indexGuard(index);
    index->switchView();
    pumpEvents(20);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto *again = qobject_cast<KVRCatalogueCollectionViewController *>(nav->viewControllers()[1]);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->board(), QStringLiteral("g"));
    ASSERT_EVENTUALLY(indexGuard.isNull());
    ASSERT_EVENTUALLY(items(again) == kThreads);

    // A catalogue told that it replaces a board index takes exactly the index right under it away.
    auto *otherIndex = new KVRThreadViewController(QStringLiteral("pol"), 10);
    nav->pushViewController(otherIndex, false);
    auto *fromIndex = new KVRCatalogueCollectionViewController;
    fromIndex->setBoard(QStringLiteral("pol"));
    fromIndex->setFromThreadView(true);
    nav->pushViewController(fromIndex, false);
    ASSERT_EVENTUALLY(nav->viewControllers().size() == 3u);
    EXPECT_EQ(nav->viewControllers()[1], again) << "the other board's catalogue below stays";
    EXPECT_EQ(nav->viewControllers()[2], fromIndex);
}

TEST_F(CatalogueTest, ARefreshWhileSearchingKeepsTheResultsAndLeavingTheStackDropsLateAnswers)
{
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded();
    ASSERT_TRUE(c);
    c->searchWithTerm(QStringLiteral("general"));
    const int results = items(c);
    c->refresh();
    ASSERT_EVENTUALLY(board.count("GET", kCataloguePath) == 2 && !c->isLoading());
    EXPECT_EQ(items(c), results);

    board.setFault(kCataloguePath, Fault::delayedBy(300));
    c->refresh();
    nav->popViewController(false);
    pumpEvents(500);
    EXPECT_EQ(board.count("GET", kCataloguePath), 3) << "nothing is asked again after the screen left";
}

TEST_F(CatalogueTest, ScreenshotPerColourScheme)
{
    auto &defaults = foundation::UserDefaults::standard();
    window->resize(1000, 800);
    for (int scheme = 0; scheme < KVRColours::SchemeCount; ++scheme) {
        SCOPED_TRACE(scheme);
        defaults.setIntegerForKey(scheme, KVRSettingKey::StockThemeValue);
        KVRSettingsManager::sharedManager()->loadSettings();
        KVRColours::setAppearanceSettingsWithScheme(scheme);
        QPointer<KVRCatalogueCollectionViewController> c = openLoaded();
        ASSERT_TRUE(c);
        EXPECT_EQ(c->collectionView()->backgroundColor(), KVRColours::backgroundColourWithColourScheme(scheme));
        EXPECT_EQ(c->normalCellColour(), KVRColours::threadCellColourWithColourScheme(scheme));
        ASSERT_EVENTUALLY(board.count("GET", QStringLiteral("/g/1399022071001s.jpg")) >= 1);
        pumpEvents(300);
        const QImage shot = window->snapshot();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(lumaret::test::outputPath(QStringLiteral("catalogue-scheme-%1.png").arg(scheme))));
        nav->popToRootViewController(false);
    }
}

// The search field's Cancel is a control of the scheme like any other: its title is painted in the
// scheme's text colour, never in the toolkit's blue.
TEST_F(CatalogueTest, TheSearchFieldsCancelPaintsInTheSchemesTextColour)
{
    auto &defaults = foundation::UserDefaults::standard();
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    const QColor systemBlue(0, 122, 255);
    for (int scheme = 0; scheme < KVRColours::SchemeCount; ++scheme) {
        SCOPED_TRACE(scheme);
        defaults.setIntegerForKey(scheme, KVRSettingKey::StockThemeValue);
        KVRSettingsManager::sharedManager()->loadSettings();
        KVRColours::setAppearanceSettingsWithScheme(scheme);
        QPointer<KVRCatalogueCollectionViewController> c = openLoaded();
        ASSERT_TRUE(c);
        ui::SearchBar *search = c->headerSearchBar();
        ASSERT_TRUE(search);
        QTest::mouseClick(search->searchField()->lineEdit(), Qt::LeftButton);
        pumpEvents(50);
        ui::Button *cancel = nullptr;
        for (ui::Button *b : search->findChildren<ui::Button *>())
            if (b->isVisible() && b->titleForState(ui::StateNormal) == QStringLiteral("Cancel"))
                cancel = b;
        ASSERT_TRUE(cancel) << "the field being typed in shows its Cancel";
        const QImage shot = window->snapshot();
        const QRect area(cancel->mapTo(window, QPoint(0, 0)), cancel->size());
        const QColor text = KVRColours::labelTextColorWithColourScheme(scheme);
        EXPECT_GT(lumaret::test::shareOfPixelsNear(shot, area, text, 40), 0.02);
        if (std::abs(text.hue() - systemBlue.hue()) > 20 || text.saturation() < 60) {
            EXPECT_EQ(lumaret::test::shareOfPixelsNear(shot, area, systemBlue, 40), 0.0);
        }
        EXPECT_TRUE(shot.copy(area.adjusted(-80, -10, 10, 10))
                        .save(lumaret::test::outputPath(QStringLiteral("catalogue-search-cancel-scheme-%1.png").arg(scheme))));
        c->searchBarCancelButtonClicked(search);
        nav->popToRootViewController(false);
    }
}

TEST_F(CatalogueTest, AThumbnailsClickOpensThePhotoBrowserOverEveryThreadsPictureAtItsOwn)
{
    QPointer<KVRCatalogueCollectionViewController> c = openLoaded();
    ASSERT_TRUE(c);
    // The third tile with a picture (the first tile has none): position 2 among the pictures.
    KVRCatalogueCollectionViewCell *cell = tile(c, 3);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->imageThumbnail()->userInteractionEnabled());
    c->searchWithTerm(QStringLiteral("programming"));  // while searching the browser still shows every thread's picture
    cell = tile(c, 0);
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell->imageThumbnail(), Qt::LeftButton, {}, QPoint(70, 70));
    auto *presented = qobject_cast<ui::NavigationController *>(nav->presentedViewController());
    ASSERT_TRUE(presented);
    auto *browser = qobject_cast<QZPhotoBrowser *>(presented->topViewController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->numberOfPhotos(), 29u);
    EXPECT_EQ(browser->currentIndex(), 2u) << "Programming challenges is the third thread with a picture";
    EXPECT_EQ(c->images().at(2)->photoURL(), c->threads().at(3)->imageURL());
    EXPECT_EQ(c->images().at(2)->photoURL().host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(c->images().at(2)->caption(), QStringLiteral("IMG_0037.png"));
    int webm = 0;
    for (int i = 0; i < c->images().size(); ++i)
        if (c->images().at(i)->isWebM()) {
            ++webm;
            EXPECT_TRUE(c->images().at(i)->webMURL().path().endsWith(QStringLiteral(".webm")));
            EXPECT_TRUE(c->images().at(i)->photoURL().path().endsWith(QStringLiteral("s.jpg"))) << "shown by its thumbnail";
        }
    EXPECT_GT(webm, 0);
    EXPECT_EQ(c->thumbnails().size(), 29);

    // The browser's data source is the list of the catalogue's pictures.
    QZPhotoBrowserDelegate *pictures = browser->delegate();
    ASSERT_NE(pictures, nullptr);
    EXPECT_EQ(pictures->photoBrowserPhotoAtIndex(browser, 2), c->images().at(2));
    pictures->photoBrowserPhotoAtIndexSelectedChanged(browser, 4, true);
    EXPECT_EQ(pictures->numberOfSelectedPhotosInPhotoBrowser(browser), 1u);
    pictures->photoBrowserDidCancelImageSelection(browser);
    EXPECT_EQ(pictures->numberOfSelectedPhotosInPhotoBrowser(browser), 0u);
    EXPECT_EQ(pictures->photoBrowserPhotoAtIndex(browser, 29), nullptr);
    pictures->photoBrowserDidFinishModalPresentation(browser);
    pumpEvents(20);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(nav->topViewController(), c) << "the click opened the pictures, not the thread";
}

// Ctrl+F and typing while the catalogue's answer is on its way: once it lands, the tiles shown are those
// whose titles hold what was typed (or the note that none does, under the field), the field still shows
// holding the text and keeps the keys, and F5 brings the same back.
TEST_F(CatalogueTest, TextTypedWhileTheCatalogueLoadsFiltersItOnceItLands)
{
    struct Case {
        const char *typed;
        QStringList shown;  // empty: nothing matches
    };
    const Case cases[] = {{"desk", {"57400481", "57400001"}}, {"zfsq", {}}};
    for (const Case &typed : cases) {
        SCOPED_TRACE(typed.typed);
        board.clearRequests();
        board.setFault(kCataloguePath, Fault::delayedBy(2500).limitedTo(1));
        QPointer<KVRCatalogueCollectionViewController> c = open();
        ASSERT_EVENTUALLY(board.count("GET", kCataloguePath) == 1);
        lumaret::test::pressInWindow(window, Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(c->headerSearchBar());
        QLineEdit *field = c->headerSearchBar()->searchField()->lineEdit();
        ASSERT_EVENTUALLY(field->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(typed.typed));
        ASSERT_TRUE(c->isLoading()) << "typed after the answer landed: the case is not tried";
        // While the answer is on its way, the field shows what is typed, above the note that it loads.
        c->collectionView()->layoutIfNeeded();
        lumaret::test::pumpEvents(5);
        ASSERT_TRUE(c->isLoading());
        EXPECT_TRUE(field->isVisible());
        EXPECT_EQ(field->text(), QString::fromLatin1(typed.typed));
        EXPECT_EQ(window->childAt(field->mapTo(window, field->rect().center())), field) << "the loading view covers the field";
        browsing::expectNoteShown(c->loadingView(), window, foundation::tr("LOADING"));

        const auto expectShown = [&] {
            c->collectionView()->layoutIfNeeded();
            ui::SearchBar *search = c->headerSearchBar();
            ASSERT_TRUE(search) << "the header with the field is gone";
            QLineEdit *edit = search->searchField()->lineEdit();
            EXPECT_EQ(edit->text(), QString::fromLatin1(typed.typed));
            EXPECT_TRUE(edit->isVisible());
            const QPoint middle = edit->mapTo(window, edit->rect().center());
            EXPECT_EQ(window->childAt(middle), edit) << "something covers the field";
            EXPECT_TRUE(edit->hasFocus()) << "the field lost the keys";
            EXPECT_EQ(shownIDs(c), typed.shown);
            for (int i = 0; i < items(c); ++i) {
                KVRCatalogueCollectionViewCell *cell = tile(c, i);
                ASSERT_TRUE(cell);
                const QPoint centre = cell->mapTo(window, cell->rect().center());
                EXPECT_TRUE(window->rect().contains(centre));
                EXPECT_TRUE(cell->isAncestorOf(window->childAt(centre)) || window->childAt(centre) == cell)
                    << "tile " << i << " is covered";
            }
            if (typed.shown.isEmpty())
                browsing::expectNoteShown(c->loadingView(), window, foundation::tr("NO_RESULTS_FOUND"));
        };
        ASSERT_EVENTUALLY(c && !c->isLoading());
        expectShown();

        lumaret::test::pressInWindow(window, Qt::Key_F5);
        ASSERT_EVENTUALLY(board.count("GET", kCataloguePath) == 2 && !c->isLoading());
        expectShown();
        nav->popToRootViewController(false);
        ASSERT_EVENTUALLY(!c);
    }
}

// The board is not found: the catalogue says so under its search field, and typing into the field still
// reaches it (the text shows, the field keeps the keys and nothing covers it) while the note stays the
// failure's. Once the board answers, F5 brings the threads that match what was typed.
TEST_F(CatalogueTest, AfterTheCatalogueFailedToLoadTypingStillReachesItsField)
{
    board.setFault(kCataloguePath, Fault::answering(404));
    QPointer<KVRCatalogueCollectionViewController> c = open();
    ASSERT_EVENTUALLY(board.count("GET", kCataloguePath) >= 1 && c && !c->isLoading());
    const QString failure = foundation::tr("NETWORK_BOARD_NOT_FOUND") + QLatin1Char('\n') + foundation::tr("PULL_TO_RETRY");
    browsing::expectNoteShown(c->loadingView(), window, failure);

    lumaret::test::pressInWindow(window, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(c->headerSearchBar()) << "no search field after the failure";
    ASSERT_EVENTUALLY(c->headerSearchBar()->searchField()->lineEdit()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("desk"));
    c->collectionView()->layoutIfNeeded();
    lumaret::test::pumpEvents(5);
    ui::SearchBar *search = c->headerSearchBar();
    ASSERT_TRUE(search) << "the field went with the first key";
    QLineEdit *edit = search->searchField()->lineEdit();
    EXPECT_EQ(edit->text(), QStringLiteral("desk"));
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(window->childAt(edit->mapTo(window, edit->rect().center())), edit) << "something covers the field";
    EXPECT_TRUE(edit->hasFocus()) << "the field lost the keys";
    browsing::expectNoteShown(c->loadingView(), window, failure);

    board.clearFaults();
    lumaret::test::pressInWindow(window, Qt::Key_F5);
    ASSERT_EVENTUALLY(board.count("GET", kCataloguePath) >= 2 && !c->isLoading());
    EXPECT_EQ(shownIDs(c), (QStringList{QStringLiteral("57400481"), QStringLiteral("57400001")}));
    ASSERT_TRUE(c->headerSearchBar());
    EXPECT_EQ(c->headerSearchBar()->searchField()->lineEdit()->text(), QStringLiteral("desk"));
}
