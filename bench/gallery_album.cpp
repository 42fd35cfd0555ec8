// The gallery tab over a large gallery, on the window system there is (offscreen without one): 60 albums, one of them holding 2,000 media files (1,900
// pictures and 100 WebM videos, each with its thumbnail, as downloads leave them). Measures the album list
// read and shown, the big album opened on the photo browser's grid, and the grid scrolled from its first
// row to its last, one screen a step, each step shown once its thumbnails arrived. Reports the worst
// main-thread turn of each phase (listings and thumbnail decoding run off the main thread) and how many
// thumbnails were shown. Pictures and thumbnails are written to disk as downloads from the board leave them.
// Then the album is closed (back to the album list) and the process's resident memory is printed as it
// was before opening the album, at its peak while the album was open, and once it had been closed.
#include "support/bench_app.h"
#include "support/stall_probe.h"

#include "media/KVRGalleryStorage.h"
#include "media/KVRGalleryTableViewController.h"
#include "media/QZGridViewController.h"
#include "media/QZPhotoBrowser.h"
#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"
#include "settings/KVRSettingsManager.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

namespace {

constexpr int kItems = 2000;
constexpr int kVideos = 100;
constexpr int kOtherAlbums = 59;

QByteArray jpeg(int w, int h, int hue)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(hue % 360, 150, 210));
    QPainter p(&image);
    p.setPen(Qt::white);
    for (int y = 0; y < h; y += 20)
        p.drawLine(0, y, w, h - y);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

void makeGallery()
{
    std::vector<QByteArray> pictures, thumbs;
    for (int i = 0; i < 8; ++i) {
        pictures.push_back(jpeg(1200, 900, i * 45));
        thumbs.push_back(jpeg(250, 188, i * 45));
    }
    const QByteArray video = QByteArray(64 * 1024, '\x1a');
    const QString big = KVRGalleryStorage::createAlbum(QStringLiteral("Big album")).path;
    QDir(big).mkpath(QStringLiteral("_thumbs"));
    for (int i = 0; i < kItems; ++i) {
        const bool isVideo = i % (kItems / kVideos) == 0;
        const QString name = QStringLiteral("%1%2").arg(1400000000000LL + i).arg(isVideo ? QStringLiteral(".webm") : QStringLiteral(".jpg"));
        const QString path = QDir(big).filePath(name);
        write(path, isVideo ? video : pictures[size_t(i) % pictures.size()]);
        write(KVRGalleryStorage::thumbnailPathForMediaPath(path), thumbs[size_t(i) % thumbs.size()]);
    }
    for (int a = 0; a < kOtherAlbums; ++a) {
        const QString album = KVRGalleryStorage::createAlbum(QStringLiteral("Album %1").arg(a)).path;
        for (int i = 0; i < 20; ++i) {
            const QString path = QDir(album).filePath(QStringLiteral("%1.jpg").arg(i));
            write(path, pictures[size_t(i) % pictures.size()]);
            QDir(album).mkpath(QStringLiteral("_thumbs"));
            write(KVRGalleryStorage::thumbnailPathForMediaPath(path), thumbs[size_t(a + i) % thumbs.size()]);
        }
    }
}

using lumaret::bench::threadCpuNs;

// The process's resident memory in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// The highest resident memory seen between turns of the event loop since it was last reset.
qint64 g_residentPeak = 0;

void noteResident()
{
    g_residentPeak = std::max(g_residentPeak, residentBytes());
}

// Runs the event loop until `done`, one pass of it a turn; answers the worst turn's main-thread CPU time in
// nanoseconds (on a busy machine the wall clock also counts the time other processes held the core).
qint64 pumpUntil(const std::function<bool()> &done, int timeoutMs = 20000)
{
    qint64 worst = 0;
    QElapsedTimer total;
    total.start();
    while (!done() && total.elapsed() < timeoutMs) {
        const qint64 start = threadCpuNs();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 spent = threadCpuNs() - start;
        worst = std::max(worst, spent);
        noteResident();
        if (spent < 100000) // nothing was waiting: leave the core to the workers for a moment
            QThread::usleep(200);
    }
    return worst;
}

void BM_GalleryWith2000ItemAlbum(benchmark::State &state)
{
    makeGallery();
    ui::setAnimationsEnabled(false);
    for (auto _ : state) {
        ui::Window window;
        window.resize(1280, 800);
        // In the app the gallery is a tab of a window that has shown another screen first: the window's
        // own first paint (its backing store made and first touched) is not the gallery's, nor is the
        // process's first use of text (the font database read, the UI fonts loaded), which the first
        // screen with a title and bar buttons (the boards list) does.
        auto *before = new ui::ViewController();
        before->setTitle(QStringLiteral("Boards"));
        before->navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(QStringLiteral("Edit"), ui::BarButtonItemStyle::Plain, {}, before));
        before->navigationItem()->setRightBarButtonItem(new ui::BarButtonItem(ui::BarButtonSystemItem::Add, {}, before));
        auto *text = new ui::Label(QStringLiteral("Technology"), before->view());
        text->setFrame(QRectF(16, 16, 400, 40));
        window.setRootViewController(new ui::NavigationController(before));
        window.makeKeyAndVisible();
        // The app reads its settings at launch, before any screen: the gallery finds them loaded.
        KVRSettingsManager::sharedManager();
        pumpUntil([] { return false; }, 300);
        auto *gallery = new KVRGalleryTableViewController;

        // The album list: read on the gallery's worker, shown with its preview thumbnails. The first
        // showing is the screen made, laid out and painted in the open window; a refresh is the list alone.
        QElapsedTimer phase;
        phase.start();
        qint64 firstWorst = 0;
        {
            const qint64 start = threadCpuNs();
            window.setRootViewController(new ui::NavigationController(gallery));
            window.repaint();
            firstWorst = threadCpuNs() - start;
        }
        firstWorst = std::max(firstWorst, pumpUntil([&] {
            return !gallery->isBusy() && gallery->directoryInfo().size() == kOtherAlbums + 1;
        }));
        const double firstMs = double(phase.nsecsElapsed()) / 1e6;
        pumpUntil([] { return false; }, 300);
        phase.start();
        qint64 listWorst = 0;
        {
            const qint64 start = threadCpuNs();
            gallery->loadTableViewData(nullptr);
            listWorst = threadCpuNs() - start;
        }
        listWorst = std::max(listWorst, pumpUntil([&] { return !gallery->isBusy(); }));
        const double listMs = double(phase.nsecsElapsed()) / 1e6;

        int bigRow = -1;
        for (int r = 0; r < gallery->directoryInfo().size(); ++r)
            if (gallery->directoryInfo().at(r).directoryContents == kItems + 0)
                bigRow = r;

        // Opening the big album: listed off the main thread, then pushed on its grid.
        const qint64 residentBefore = residentBytes();
        g_residentPeak = residentBefore;
        phase.start();
        qint64 openWorst = 0;
        {
            const qint64 start = threadCpuNs();
            gallery->tableView()->userSelectRowAtIndexPath({0, bigRow});
            openWorst = threadCpuNs() - start;
        }
        openWorst = std::max(openWorst, pumpUntil([&] { return gallery->browser() && gallery->browser()->gridController(); }));
        QZPhotoBrowser *browser = gallery->browser();
        QZGridViewController *grid = browser ? browser->gridController() : nullptr;
        if (!grid) {
            state.SkipWithError("the album did not open");
            return;
        }
        ui::CollectionView *collection = grid->collectionView();
        auto visibleShown = [&] {
            // Every item on screen has its cell (a grid may make them over a few turns) ...
            int onScreen = 0;
            const QRectF shown = collection->visibleContentRect();
            for (const auto &a : collection->collectionViewLayout()->layoutAttributesForElementsInRect(shown))
                onScreen += a.category == ui::CollectionElementCategory::Cell ? 1 : 0;
            if (int(collection->visibleCells().size()) < onScreen)
                return false;
            // ... showing its thumbnail or its error picture.
            for (ui::CollectionViewCell *c : collection->visibleCells()) {
                auto *cell = qobject_cast<QZGridCell *>(c);
                if (cell && cell->imageView()->image().isNull() && !(cell->loadingError() && cell->loadingError()->isVisible()))
                    return false;
            }
            return true;
        };
        openWorst = std::max(openWorst, pumpUntil(visibleShown));
        const double openMs = double(phase.nsecsElapsed()) / 1e6;

        // Scrolling the grid one screen a step to the end.
        phase.start();
        qint64 scrollWorst = 0, stepWorst = 0;
        int steps = 0, shown = 0;
        QSet<quint64> seen;
        const qreal page = collection->bounds().height();
        for (qreal y = 0;; y += page) {
            const qreal maxY = collection->maximumContentOffset().y();
            const qint64 start = threadCpuNs();
            collection->setContentOffset(QPointF(0, std::min(y, maxY)));
            collection->layoutIfNeeded();
            window.repaint();
            stepWorst = std::max(stepWorst, threadCpuNs() - start);
            scrollWorst = std::max(scrollWorst, pumpUntil(visibleShown));
            for (ui::CollectionViewCell *c : collection->visibleCells())
                if (auto *cell = qobject_cast<QZGridCell *>(c); cell && !cell->imageView()->image().isNull())
                    seen.insert(cell->index());
            ++steps;
            if (y >= maxY)
                break;
        }
        shown = int(seen.size());
        const double scrollMs = double(phase.nsecsElapsed()) / 1e6;

        // Closed as a reader goes back to the album list; what the album held is let go over a few turns.
        gallery->navigationController()->popViewController(false);
        pumpUntil([] { return false; }, 2000);
        const qint64 residentPeak = g_residentPeak;
        const qint64 residentAfter = residentBytes();

        state.counters["first_show_ms"] = firstMs;
        state.counters["first_show_worst_turn_ms"] = double(firstWorst) / 1e6;
        state.counters["album_list_ms"] = listMs;
        state.counters["album_list_worst_turn_ms"] = double(listWorst) / 1e6;
        state.counters["open_album_ms"] = openMs;
        state.counters["open_album_worst_turn_ms"] = double(openWorst) / 1e6;
        state.counters["grid_scroll_worst_turn_ms"] = double(scrollWorst) / 1e6;
        state.counters["grid_step_worst_ms"] = double(stepWorst) / 1e6;
        state.counters["thumbnails_shown"] = shown;
        state.counters["resident_before_open_MB"] = double(residentBefore) / 1e6;
        state.counters["resident_peak_MB"] = double(residentPeak) / 1e6;
        state.counters["resident_after_close_MB"] = double(residentAfter) / 1e6;
        std::printf("first showing %.0f ms (worst turn %.2f ms); %d albums listed again in %.0f ms (worst main-thread turn %.2f ms); the %d-item album open on its grid in "
                    "%.0f ms (worst turn %.2f ms); grid scrolled in %d steps in %.0f ms, worst turn %.2f ms, %d of %d "
                    "thumbnails shown\n",
                    firstMs, double(firstWorst) / 1e6, kOtherAlbums + 1, listMs, double(listWorst) / 1e6, kItems, openMs, double(openWorst) / 1e6, steps,
                    scrollMs, double(scrollWorst) / 1e6, shown, kItems);
        std::printf("gallery album: resident memory before opening %.0f MB, peak %.0f MB, after closing %.0f MB\n",
                    double(residentBefore) / 1e6, double(residentPeak) / 1e6, double(residentAfter) / 1e6);
    }
}
BENCHMARK(BM_GalleryWith2000ItemAlbum)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

LUMARET_BENCH_MAIN()
