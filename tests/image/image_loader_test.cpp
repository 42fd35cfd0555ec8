#include "image_test_support.h"

#include "platform/image/view_loading.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <vector>

using namespace imagetest;
using image::ImageSource;
using image::LoadError;
using lumaret::test::Fault;
using lumaret::test::pumpEvents;

TEST_F(ImageLoaderTest, ConcurrentLoadsOfOneAddressShareOneTransfer)
{
    board.setContent(QStringLiteral("/g/1.png"), png(Qt::red));
    board.setFault(QStringLiteral("/g/1.png"), Fault::delayedBy(100));
    const image::ImageRequest request(board.url(QStringLiteral("/g/1.png")), {{"Accept", "image/*"}});

    Result first, second;
    loader->load(request, first.onSuccess(), first.onFailure());
    loader->load(request, second.onSuccess(), second.onFailure());
    ASSERT_EVENTUALLY(first.done && second.done);

    EXPECT_EQ(gets(QStringLiteral("/g/1.png")), 1);
    EXPECT_EQ(board.requests().constFirst().header("Accept"), QByteArray("image/*"));
    for (const Result *r : {&first, &second}) {
        EXPECT_FALSE(r->error);
        EXPECT_EQ(r->source, ImageSource::Network);
        EXPECT_EQ(colourAt(r->image.image()), QColor(Qt::red));
    }

    // Now in memory: answered before load() returns, nothing sent.
    Result third;
    loader->load(request, third.onSuccess(), third.onFailure());
    EXPECT_TRUE(third.done);
    EXPECT_EQ(third.source, ImageSource::Memory);
    EXPECT_EQ(gets(QStringLiteral("/g/1.png")), 1);
}

TEST_F(ImageLoaderTest, CancellingOneOfTwoLoadsKeepsTheOtherAndTheLastStopsTheTransfer)
{
    board.setContent(QStringLiteral("/g/slow.png"), png(Qt::green));
    board.setFault(QStringLiteral("/g/slow.png"), Fault::delayedBy(150));
    const QUrl url = board.url(QStringLiteral("/g/slow.png"));

    Result kept, dropped;
    image::LoadTicket a = loader->load(url, kept.onSuccess(), kept.onFailure());
    image::LoadTicket b = loader->load(url, dropped.onSuccess(), dropped.onFailure());
    b.cancel();
    ASSERT_EVENTUALLY(kept.done);
    EXPECT_EQ(colourAt(kept.image.image()), QColor(Qt::green));
    pumpEvents(30);
    EXPECT_FALSE(dropped.done);

    // A load nobody waits for any more is abandoned (after the moment in which a view asking again would
    // join it): no callback, nothing cached.
    const QUrl other = board.url(QStringLiteral("/g/other.png"));
    board.setContent(QStringLiteral("/g/other.png"), png(Qt::blue));
    board.setFault(QStringLiteral("/g/other.png"), Fault::delayedBy(1500));
    Result abandoned;
    image::LoadTicket c = loader->load(other, abandoned.onSuccess(), abandoned.onFailure());
    c.cancel();
    pumpEvents(1800);
    EXPECT_FALSE(abandoned.done);
    EXPECT_TRUE(loader->cachedImage(other).isNull());
}

// A cell configured twice in a row lets go of its picture and asks for it again a frame later: the
// request already on the wire is joined, one request per picture.
TEST_F(ImageLoaderTest, AskingAgainAFrameAfterLettingGoJoinsTheRequestInFlight)
{
    board.setContent(QStringLiteral("/g/again.png"), png(Qt::green));
    board.setFault(QStringLiteral("/g/again.png"), Fault::delayedBy(80));
    const QUrl url = board.url(QStringLiteral("/g/again.png"));
    Result first, second;
    image::LoadTicket a = loader->load(url, first.onSuccess(), first.onFailure());
    ASSERT_EVENTUALLY(gets(QStringLiteral("/g/again.png")) == 1);
    a.cancel();
    pumpEvents(17);
    loader->load(url, second.onSuccess(), second.onFailure());
    ASSERT_EVENTUALLY(second.done);
    EXPECT_EQ(colourAt(second.image.image()), QColor(Qt::green));
    EXPECT_FALSE(first.done);
    pumpEvents(200);
    EXPECT_EQ(gets(QStringLiteral("/g/again.png")), 1);
}

TEST_F(ImageLoaderTest, AfterARestartTheDiskAnswersWithoutAskingTheServer)
{
    board.setContent(QStringLiteral("/g/2.png"), png(Qt::blue));
    const QUrl url = board.url(QStringLiteral("/g/2.png"));
    Result before;
    loader->load(url, before.onSuccess(), before.onFailure());
    ASSERT_EVENTUALLY(before.done);
    ASSERT_FALSE(before.error);
    const QString file = loader->diskCachePath(url);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(file.startsWith(config.diskDirectory));
    EXPECT_FALSE(QFileInfo(file).fileName().contains(QStringLiteral("png"))) << "named by a hash, not the address";

    restart();
    EXPECT_TRUE(loader->cachedImage(url).isNull());
    board.clearRequests();
    Result after;
    loader->load(url, after.onSuccess(), after.onFailure());
    ASSERT_EVENTUALLY(after.done);
    EXPECT_EQ(after.source, ImageSource::Disk);
    EXPECT_EQ(colourAt(after.image.image()), QColor(Qt::blue));
    EXPECT_TRUE(board.requests().isEmpty());

    // A damaged cache file is fetched again instead of failing for ever.
    restart();
    {
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("not an image");
    }
    Result refetched;
    loader->load(url, refetched.onSuccess(), refetched.onFailure());
    ASSERT_EVENTUALLY(refetched.done);
    EXPECT_EQ(refetched.source, ImageSource::Network);
    EXPECT_EQ(colourAt(refetched.image.image()), QColor(Qt::blue));
    EXPECT_EQ(gets(QStringLiteral("/g/2.png")), 1);
}

TEST_F(ImageLoaderTest, FailuresReachTheCallbackAndTheViewKeepsItsPlaceholder)
{
    board.setContent(QStringLiteral("/g/page.html"), "<html>not an image</html>");
    board.setContent(QStringLiteral("/g/big.png"), png(Qt::red, 400, 400) + QByteArray(4000, 'x'));
    image::ImageLoader::Config small = config;
    small.maxDownloadBytes = 2000;
    restart(small);
    struct Case {
        const char *name;
        QUrl url;
        LoadError::Kind kind;
        int status;
    } cases[] = {
        {"missing", board.url(QStringLiteral("/g/missing.png")), LoadError::Kind::HttpStatus, 404},
        {"not an image", board.url(QStringLiteral("/g/page.html")), LoadError::Kind::Decode, 0},
        {"over the byte cap", board.url(QStringLiteral("/g/big.png")), LoadError::Kind::TooLarge, 200},
        {"not http", QUrl(QStringLiteral("ftp://127.0.0.1/x.png")), LoadError::Kind::InvalidAddress, 0},
        {"empty", QUrl(), LoadError::Kind::InvalidAddress, 0},
    };
    QImage placeholder(4, 4, QImage::Format_RGB32);
    placeholder.fill(Qt::yellow);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui::ImageView view;
        QImage shownBefore(2, 2, QImage::Format_RGB32);
        shownBefore.fill(Qt::black);
        view.setImage(shownBefore);
        Result result;
        image::setImageWithRequest(&view, c.url, placeholder, result.onSuccess(), result.onFailure(), loader.get());
        EXPECT_EQ(view.image(), placeholder) << "the placeholder shows while loading";
        ASSERT_EVENTUALLY(result.done);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(int(result.error->kind), int(c.kind));
        EXPECT_EQ(result.error->statusCode, c.status);
        EXPECT_EQ(view.image(), placeholder) << "a failure leaves the placeholder";
        EXPECT_FALSE(loader->isOnDisk(c.url));
    }
}

TEST_F(ImageLoaderTest, MemoryBudgetEvictsTheLeastRecentlyUsedImages)
{
    // 20x20 pixels of 4 bytes: 1600 bytes decoded each; room for two.
    image::ImageLoader::Config budget = config;
    budget.memoryBudgetBytes = 3500;
    restart(budget);
    QList<QUrl> urls;
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        const QString path = QStringLiteral("/g/m%1.png").arg(i);
        board.setContent(path, png(colours.at(i), 20, 20));
        urls << board.url(path);
    }
    loadNow(urls[0]);
    loadNow(urls[1]);
    EXPECT_FALSE(loader->cachedImage(urls[0]).isNull()); // a use: urls[1] is now the oldest
    loadNow(urls[2]);
    EXPECT_LE(loader->memoryCostBytes(), budget.memoryBudgetBytes);
    EXPECT_FALSE(loader->cachedImage(urls[0]).isNull());
    EXPECT_TRUE(loader->cachedImage(urls[1]).isNull());
    EXPECT_FALSE(loader->cachedImage(urls[2]).isNull());

    // The evicted one comes back from the disk, not the server.
    const Result again = loadNow(urls[1]);
    EXPECT_EQ(again.source, ImageSource::Disk);
    EXPECT_EQ(gets(QStringLiteral("/g/m1.png")), 1);

    // A picture larger than the whole budget is delivered but not kept in memory.
    board.setContent(QStringLiteral("/g/huge.png"), png(Qt::gray, 40, 40));
    const QUrl huge = board.url(QStringLiteral("/g/huge.png"));
    const Result big = loadNow(huge);
    EXPECT_FALSE(big.image.isNull());
    EXPECT_TRUE(loader->cachedImage(huge).isNull());
    EXPECT_LE(loader->memoryCostBytes(), budget.memoryBudgetBytes);
}

TEST_F(ImageLoaderTest, PicturesSomeoneHoldsStayInMemoryAndTheBudgetBoundsTheOthers)
{
    // 20x20 pixels of 4 bytes: 1600 bytes decoded each; room for two that nobody holds.
    image::ImageLoader::Config budget = config;
    budget.memoryBudgetBytes = 3500;
    restart(budget);
    QList<QUrl> urls;
    for (int i = 0; i < 5; ++i) {
        const QString path = QStringLiteral("/g/h%1.png").arg(i);
        board.setContent(path, png(QColor(40 * i, 0, 0), 20, 20));
        urls << board.url(path);
    }

    // Four pictures shown at once (the results hold them, as photos do): dropping any would free nothing,
    // so all four stay, over the budget, and a second view asking for one finds it at once.
    std::vector<Result> shown;
    for (int i = 0; i < 4; ++i)
        shown.push_back(loadNow(urls[i]));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(loader->cachedImage(urls[i]).isNull()) << i;
    EXPECT_EQ(loader->memoryCostBytes(), 4 * 1600);
    EXPECT_EQ(loader->unheldMemoryCostBytes(), 0);

    // Three are let go (the first three, least recently used first); the fourth is still shown. The next
    // load keeps of those let go only what fits the budget beside itself: the most recent one.
    shown.erase(shown.begin(), shown.begin() + 3);
    EXPECT_EQ(loader->unheldMemoryCostBytes(), 3 * 1600) << "counted from the moment they were let go";
    loadNow(urls[4]);
    EXPECT_TRUE(loader->cachedImage(urls[0]).isNull());
    EXPECT_TRUE(loader->cachedImage(urls[1]).isNull());
    EXPECT_FALSE(loader->cachedImage(urls[2]).isNull());
    EXPECT_FALSE(loader->cachedImage(urls[3]).isNull()) << "still shown";
    EXPECT_FALSE(loader->cachedImage(urls[4]).isNull());
    EXPECT_EQ(loader->unheldMemoryCostBytes(), 2 * 1600);
    EXPECT_LE(loader->unheldMemoryCostBytes(), budget.memoryBudgetBytes);
    EXPECT_EQ(loader->memoryCostBytes(), 3 * 1600);

    // A smaller budget lets go of what does not fit at once; what is shown stays.
    loader->setMemoryBudgetBytes(1600);
    EXPECT_EQ(loader->unheldMemoryCostBytes(), 1600);
    EXPECT_FALSE(loader->cachedImage(urls[3]).isNull());
    EXPECT_EQ(loader->memoryCostBytes(), 2 * 1600);
}

namespace {

// A picture with a red band down its left side and a blue one down its right, each a sixteenth of its
// width, and a black-and-white check of 8-pixel squares between them.
QImage bandedPicture(const QSize &size)
{
    QImage picture(size, QImage::Format_RGB32);
    const int band = size.width() / 16;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const bool white = ((x / 8) + (y / 8)) % 2 == 0;
            picture.setPixelColor(x, y, x < band                   ? QColor(Qt::red)
                                        : x >= size.width() - band ? QColor(Qt::blue)
                                        : white                    ? QColor(Qt::white)
                                                                   : QColor(Qt::black));
        }
    return picture;
}

QByteArray encoded(const QImage &picture, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format, 95);
    return bytes;
}

// The picture as a view filled with it shows it: scaled to cover `fill` and cut to it, centred.
QImage filledFrom(const QImage &whole, const QSize &fill)
{
    const QImage scaled = whole.scaled(fill, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - fill.width()) / 2, (scaled.height() - fill.height()) / 2, fill.width(),
                       fill.height());
}

// The mean difference of two pictures of one size, per channel of every pixel.
double meanDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    return sum / (3.0 * a.width() * a.height());
}

// How crisp a picture's edges are: the squared steps of grey between neighbouring pixels, summed (an edge
// blurred over two pixels takes two steps of half the height: half the sum; a shift by part of a pixel
// changes it little).
double edgeStrength(const QImage &picture)
{
    double sum = 0;
    for (int y = 0; y + 1 < picture.height(); ++y)
        for (int x = 0; x + 1 < picture.width(); ++x) {
            const int here = qGray(picture.pixel(x, y));
            const int across = qGray(picture.pixel(x + 1, y)) - here, down = qGray(picture.pixel(x, y + 1)) - here;
            sum += double(across) * across + double(down) * down;
        }
    return sum;
}

} // namespace

// A grid cell fills itself with a thumbnail: the loader decodes it at the cell's pixels, cut to them, as
// sharp as the whole picture scaled down, and never holds it whole. The memory cache keeps it apart from
// the whole picture at the same address.
TEST_F(ImageLoaderTest, APictureToFillAViewIsDecodedCutToItsPixels)
{
    const QImage banded = bandedPicture(QSize(250, 188));
    const struct {
        const char *name;
        QByteArray bytes;
        QSize fill;
        bool local;
    } cases[] = {
        {"a JPEG thumbnail in a square cell", encoded(banded, "JPG"), QSize(158, 158), false},
        {"a PNG thumbnail in a square cell", encoded(banded, "PNG"), QSize(158, 158), false},
        {"a file of the gallery in a wide cell", encoded(banded, "JPG"), QSize(200, 100), true},
        {"a small thumbnail in a larger cell", encoded(bandedPicture(QSize(64, 48)), "JPG"), QSize(120, 120), false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QUrl url;
        if (c.local) {
            const QString path = QDir(lumaret::test::testHome()).filePath(QStringLiteral("fill-%1.jpg").arg(n));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
            file.close();
            url = QUrl::fromLocalFile(path);
        } else {
            const QString path = QStringLiteral("/g/fill-%1").arg(n);
            board.setContent(path, c.bytes);
            url = board.url(path);
        }
        ++n;
        image::ImageRequest request(url);
        request.fillPixels = c.fill;
        Result filled;
        loader->load(request, filled.onSuccess(), filled.onFailure());
        ASSERT_EVENTUALLY(filled.done);
        ASSERT_FALSE(filled.error) << filled.error->message.toStdString();
        const QImage cut = filled.image.image();
        ASSERT_EQ(cut.size(), c.fill);
        EXPECT_EQ(filled.image.byteCost(), qint64(c.fill.width()) * c.fill.height() * 4) << "the cell's pixels, no more";

        // What a view filled with the whole picture shows (up to a part of a pixel where the cut falls), as
        // crisp as that: a picture decoded at half the size and brought up to the cell is not.
        const QImage whole = QImage::fromData(c.bytes);
        const QImage expected = filledFrom(whole, c.fill);
        const QImage soft = filledFrom(whole.scaled(whole.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), c.fill);
        EXPECT_LT(meanDifference(cut, expected), 20.0);
        EXPECT_GT(edgeStrength(cut), 0.85 * edgeStrength(expected));
        EXPECT_LT(edgeStrength(soft), 0.85 * edgeStrength(expected)) << "the measure tells a soft picture";
        if (c.fill.width() == c.fill.height() && whole.width() > whole.height()) {
            // A square cut of a wide picture leaves out its sides: neither band shows.
            for (const int x : {0, c.fill.width() - 1}) {
                const QColor edge = cut.pixelColor(x, c.fill.height() / 2);
                EXPECT_LT(std::abs(edge.red() - edge.blue()), 60) << "column " << x << ": " << edge.name().toStdString();
            }
        }

        // The whole picture at the same address is another entry; both are in memory.
        Result plain;
        loader->load(url, plain.onSuccess(), plain.onFailure());
        ASSERT_EVENTUALLY(plain.done);
        EXPECT_EQ(plain.image.image().size(), whole.size());
        EXPECT_EQ(loader->cachedImage(request).image().size(), c.fill);
        EXPECT_EQ(loader->cachedImage(url).image().size(), whole.size());
        loader->clearMemory();
    }

    // An animation is not cut: every frame comes whole.
    board.setContent(QStringLiteral("/g/fill.gif"), gif({Qt::red, Qt::green}, 16, 16, 5));
    image::ImageRequest animation(board.url(QStringLiteral("/g/fill.gif")));
    animation.fillPixels = QSize(8, 8);
    Result frames;
    loader->load(animation, frames.onSuccess(), frames.onFailure());
    ASSERT_EVENTUALLY(frames.done);
    ASSERT_EQ(frames.image.frameCount(), 2);
    EXPECT_EQ(frames.image.frames().at(1).size(), QSize(16, 16));
}

TEST_F(ImageLoaderTest, AnimatedGifGivesEveryFrameAndPlaysInAView)
{
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
    board.setContent(QStringLiteral("/g/anim.gif"), gif(colours, 2, 2, 3));
    const QUrl url = board.url(QStringLiteral("/g/anim.gif"));

    Result r;
    loader->load(url, r.onSuccess(), r.onFailure());
    ASSERT_EVENTUALLY(r.done);
    ASSERT_FALSE(r.error) << r.error->message.toStdString();
    ASSERT_TRUE(r.image.isAnimated());
    ASSERT_EQ(r.image.frameCount(), 3);
    EXPECT_EQ(r.image.frameDelaysMs(), (QList<int>{30, 30, 30}));
    EXPECT_EQ(r.image.loopCount(), -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(colourAt(r.image.frames().at(i)), colours.at(i)) << "frame " << i;

    // The view steps through the frames by itself and starts over.
    ui::ImageView view;
    image::setImageWithRequest(&view, url, QImage(), nullptr, nullptr, loader.get());
    EXPECT_TRUE(image::isAnimating(&view));
    QList<QColor> seen;
    ASSERT_TRUE(lumaret::test::waitUntil([&] {
        const QColor now = colourAt(view.image());
        if (seen.isEmpty() || seen.constLast() != now)
            seen << now;
        return seen.size() >= 4;
    }));
    EXPECT_EQ(seen, (QList<QColor>{Qt::red, Qt::green, Qt::blue, Qt::red}));

    // Another address stops the animation.
    board.setContent(QStringLiteral("/g/still.png"), png(Qt::white));
    image::setImageWithRequest(&view, board.url(QStringLiteral("/g/still.png")), QImage(), nullptr, nullptr,
                               loader.get());
    EXPECT_FALSE(image::isAnimating(&view));
}

TEST_F(ImageLoaderTest, ALateLoadNeverLandsOnAViewGivenAnotherAddress)
{
    board.setContent(QStringLiteral("/g/old.png"), png(Qt::red));
    board.setFault(QStringLiteral("/g/old.png"), Fault::delayedBy(200));
    board.setContent(QStringLiteral("/g/new.png"), png(Qt::green));
    const QUrl oldUrl = board.url(QStringLiteral("/g/old.png"));
    const QUrl newUrl = board.url(QStringLiteral("/g/new.png"));

    ui::ImageView cell;
    Result oldForCell, newForCell, other;
    image::setImageWithRequest(&cell, oldUrl, QImage(), oldForCell.onSuccess(), oldForCell.onFailure(), loader.get());
    // Someone else wants the old image too, so its transfer goes on after the cell moves on.
    loader->load(oldUrl, other.onSuccess(), other.onFailure());
    // The cell is reused for another post.
    image::setImageWithRequest(&cell, newUrl, QImage(), newForCell.onSuccess(), newForCell.onFailure(), loader.get());
    EXPECT_EQ(image::imageAddress(&cell), newUrl);

    ASSERT_EVENTUALLY(newForCell.done && other.done);
    pumpEvents(30);
    EXPECT_EQ(colourAt(cell.image()), QColor(Qt::green));
    EXPECT_FALSE(oldForCell.done) << "the old load's callbacks must not run for the reused view";
    EXPECT_EQ(colourAt(other.image.image()), QColor(Qt::red));

    // The same for a button's image, and a view that goes away takes its load with it.
    ui::Button button;
    board.setFault(QStringLiteral("/g/new.png"), Fault::delayedBy(100));
    loader->clearMemory();
    image::setImageWithRequest(&button, ui::StateNormal, oldUrl, QImage(), nullptr, nullptr, loader.get());
    image::setImageWithRequest(&button, ui::StateNormal, newUrl, QImage(), nullptr, nullptr, loader.get());
    ASSERT_EVENTUALLY(colourAt(button.imageForState(ui::StateNormal)) == QColor(Qt::green));
    pumpEvents(250);
    EXPECT_EQ(colourAt(button.imageForState(ui::StateNormal)), QColor(Qt::green));

    Result gone;
    loader->clearMemory();
    {
        ui::ImageView shortLived;
        image::setImageWithRequest(&shortLived, oldUrl, QImage(), gone.onSuccess(), gone.onFailure(), loader.get());
    }
    pumpEvents(300);
    EXPECT_FALSE(gone.done);
}

TEST_F(ImageLoaderTest, PrefetchFillsBothCachesAndClearingEmptiesThem)
{
    QList<QUrl> urls;
    for (int i = 0; i < 3; ++i) {
        const QString path = QStringLiteral("/g/p%1.png").arg(i);
        board.setContent(path, png(QColor(10 * i, 0, 0)));
        urls << board.url(path);
    }
    loader->prefetch(urls);
    ASSERT_EVENTUALLY(!loader->cachedImage(urls[0]).isNull() && !loader->cachedImage(urls[1]).isNull()
                      && !loader->cachedImage(urls[2]).isNull());
    for (const QUrl &url : urls)
        EXPECT_TRUE(loader->isOnDisk(url));

    // A view given a cached address shows it at once, without its placeholder.
    ui::ImageView view;
    QImage placeholder(1, 1, QImage::Format_RGB32);
    placeholder.fill(Qt::yellow);
    image::setImageWithRequest(&view, urls[1], placeholder, nullptr, nullptr, loader.get());
    EXPECT_EQ(colourAt(view.image()), QColor(10, 0, 0));

    loader->clearMemory();
    EXPECT_EQ(loader->memoryCostBytes(), 0);
    EXPECT_TRUE(loader->cachedImage(urls[0]).isNull());
    EXPECT_TRUE(loader->isOnDisk(urls[0]));
    loader->clearDisk();
    for (const QUrl &url : urls)
        EXPECT_FALSE(loader->isOnDisk(url));
    EXPECT_TRUE(QDir(config.diskDirectory).isEmpty());
    EXPECT_EQ(board.requests().size(), 3);
}

TEST_F(ImageLoaderTest, ProgressReportsTheBytesAndLocalFilesLoadWithoutTheNetwork)
{
    const QByteArray bytes = png(Qt::yellow, 300, 300);
    board.setContent(QStringLiteral("/g/big.png"), bytes);
    QList<QPair<qint64, qint64>> progress;
    Result r;
    loader->load(board.url(QStringLiteral("/g/big.png")), r.onSuccess(), r.onFailure(),
                 [&](qint64 received, qint64 expected) { progress.append({received, expected}); });
    ASSERT_EVENTUALLY(r.done);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), qMakePair(qint64(bytes.size()), qint64(bytes.size())));
    for (qsizetype i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].first, progress[i - 1].first);

    // A local file: read and decoded off the main thread, its own path as its cached file.
    const QString path = QDir(lumaret::test::testHome()).filePath(QStringLiteral("local.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png(Qt::cyan));
    file.close();
    Result local;
    loader->load(QUrl::fromLocalFile(path), local.onSuccess(), local.onFailure());
    ASSERT_EVENTUALLY(local.done);
    EXPECT_EQ(colourAt(local.image.image()), QColor(Qt::cyan));
    EXPECT_EQ(loader->diskCachePath(QUrl::fromLocalFile(path)), path);
    EXPECT_EQ(board.count("GET", path), 0);

    Result missing;
    loader->load(QUrl::fromLocalFile(path + QStringLiteral(".gone")), missing.onSuccess(), missing.onFailure());
    ASSERT_EVENTUALLY(missing.done);
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->kind, LoadError::Kind::File);

    // Read up to the request's limit: a file of exactly that many bytes loads, a byte more is refused.
    const qint64 size = QFileInfo(path).size();
    for (const qint64 limit : {size, size - 1}) {
        loader->clearMemory();
        image::ImageRequest bounded(QUrl::fromLocalFile(path));
        bounded.maxBytes = limit;
        Result read;
        loader->load(bounded, read.onSuccess(), read.onFailure());
        ASSERT_EVENTUALLY(read.done);
        if (limit == size) {
            EXPECT_FALSE(read.error);
            EXPECT_EQ(colourAt(read.image.image()), QColor(Qt::cyan));
        } else {
            ASSERT_TRUE(read.error);
            EXPECT_EQ(read.error->kind, LoadError::Kind::TooLarge);
        }
    }
}

TEST_F(ImageLoaderTest, AVeryLargePictureShowsWithinTheAppsOwnLimit)
{
    // 9000x9000 pixels: 324 MB decoded, over Qt's own 128 MiB limit, under the loader's 512 MB.
    QFile fixture(lumaret::test::fixturePath(QStringLiteral("media/large-9000.jpg")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray bytes = fixture.readAll();
    board.setContent(QStringLiteral("/g/large.jpg"), bytes, "image/jpeg");
    const struct {
        const char *name;
        int maxSide;   // 0: what this screen needs
        QSize expected;
    } cases[] = {
        {"scaled to what the screen needs", 0, QSize()},
        {"whole, when nothing bounds it", 9000, QSize(9000, 9000)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        image::ImageLoader::Config changed = config;
        changed.maxDecodedSide = c.maxSide;
        changed.memoryBudgetBytes = 0;   // nothing kept: each case decodes
        restart(changed);
        const QSize expected = c.expected.isValid() ? c.expected : QSize(loader->maxDecodedSide(), loader->maxDecodedSide());
        EXPECT_GE(loader->maxDecodedSide(), 2048);
        Result r;
        loader->load(board.url(QStringLiteral("/g/large.jpg")), r.onSuccess(), r.onFailure());
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return r.done; }, 30000));
        ASSERT_FALSE(r.error) << r.error->message.toStdString();
        const QImage shown = r.image.image();
        EXPECT_EQ(shown.size(), expected);
        // Blue at the top right, red at the bottom left, as drawn.
        const QColor topRight = shown.pixelColor(shown.width() - 5, 4);
        const QColor bottomLeft = shown.pixelColor(4, shown.height() - 5);
        EXPECT_GT(topRight.blue(), topRight.red() + 100);
        EXPECT_GT(bottomLeft.red(), bottomLeft.blue() + 100);
    }
}

// A photo larger than the loader takes whole (16000x12000 pixels: 768 MB decoded) shows all the same,
// scaled to what the screen needs: the size it is decoded at decides, and JPEG decodes it reduced. Asked
// for whole, it is refused.
TEST_F(ImageLoaderTest, AHugePhotoShowsScaledToTheScreen)
{
    const QColor colour(200, 60, 40);
    const QByteArray jpeg = flatJpeg(colour, 16000, 12000);
    ASSERT_LT(jpeg.size(), 4 * 1024 * 1024) << "the test's picture is cheap to send";
    board.setContent(QStringLiteral("/g/huge.jpg"), jpeg, "image/jpeg");
    image::ImageLoader::Config changed = config;
    changed.memoryBudgetBytes = 0;
    restart(changed);
    ASSERT_LT(qint64(16000) * 12000 * 4, 2 * changed.maxDecodedBytes);
    ASSERT_GT(qint64(16000) * 12000 * 4, changed.maxDecodedBytes) << "whole, the picture is over the limit";

    ui::ImageView view;
    QImage placeholder(4, 4, QImage::Format_RGB32);
    placeholder.fill(Qt::yellow);
    Result r;
    image::setImageWithRequest(&view, board.url(QStringLiteral("/g/huge.jpg")), placeholder, r.onSuccess(),
                               r.onFailure(), loader.get());
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return r.done; }, 60000));
    ASSERT_FALSE(r.error) << r.error->message.toStdString();
    const QImage shown = view.image();
    const int side = loader->maxDecodedSide();
    EXPECT_EQ(shown.size(), QSize(side, side * 3 / 4)) << "scaled to the screen's need, its shape kept";
    for (const QPoint p : {QPoint(2, 2), QPoint(shown.width() / 2, shown.height() / 2), QPoint(shown.width() - 3, shown.height() - 3)}) {
        const QColor c = shown.pixelColor(p);
        EXPECT_LE(std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()), 12)
            << c.name().toStdString() << " at " << p.x() << "," << p.y();
    }

    // Only what cannot be decoded at the size shown is refused.
    QString error;
    const image::DecodedImage whole = image::DecodedImage::decode(jpeg, changed.maxDecodedBytes, &error, 0);
    EXPECT_TRUE(whole.isNull()) << "unscaled, it is over the limit";
    EXPECT_FALSE(error.isEmpty());
}
