// The photo browser over a 300-image thread, on the window system there is (offscreen without one): every photo opened in turn with the next-page
// arrow, each page shown once its picture arrived. Reports the worst main-thread turn (an event-loop turn
// or a page turn with its paint, as the main thread's own CPU time: other processes holding the core are
// not the browser's work) and the peak of decoded bytes held by the photos and by the image
// loader's memory cache. The pictures (1600 x 1000 JPEGs) come over real HTTP from a server on loopback.
#include "support/bench_app.h"
#include "support/loopback_server.h"
#include "support/stall_probe.h"

#include "common/KVRNavigationControllers.h"
#include "media/QZPhotoBrowser.h"
#include "media/QZZoomingScrollView.h"
#include "platform/image/image_loader.h"
#include "platform/ui/window.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kImages = 300;

QByteArray jpeg(int i)
{
    QImage image(1600, 1000, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
    QPainter p(&image);
    p.setPen(Qt::white);
    for (int y = 0; y < 1000; y += 40)
        p.drawLine(0, y, 1600, 1000 - y);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

class Thread : public QObject, public QZPhotoBrowserDelegate
{
public:
    std::vector<QZPhotoPtr> photos;
    quint64 numberOfPhotosInPhotoBrowser(QZPhotoBrowser *) override { return photos.size(); }
    QZPhotoPtr photoBrowserPhotoAtIndex(QZPhotoBrowser *, quint64 i) override { return i < photos.size() ? photos[i] : nullptr; }
};

void BM_PageThrough300Photos(benchmark::State &state)
{
    // Eight different pictures, each under many addresses: every address is a new download and decode.
    std::vector<QByteArray> pictures;
    for (int i = 0; i < 8; ++i)
        pictures.push_back(jpeg(i));
    lumaret::bench::LoopbackServer server([&](const QByteArray &, const QString &path) {
        const int n = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0).toInt();
        return lumaret::bench::LoopbackAnswer{200, "Content-Type: image/jpeg\r\n", pictures[size_t(n) % pictures.size()]};
    });
    QTemporaryDir cache;
    image::ImageLoader::Config config;
    config.diskDirectory = cache.path();
    image::ImageLoader loader(config);

    for (auto _ : state) {
        Thread thread;
        for (int i = 0; i < kImages; ++i)
            thread.photos.push_back(
                QZPhoto::photoWithURL(QUrl(QStringLiteral("http://%1/g/%2.jpg").arg(server.host()).arg(i)), &loader));
        ui::Window window;
        window.resize(1280, 800);
        auto *root = new ui::ViewController;
        window.setRootViewController(root);
        window.show();
        // The window's own first showing (the window system mapping it, its first frame) is not paging.
        QElapsedTimer mapping;
        mapping.start();
        while (!(window.windowHandle() && window.windowHandle()->isExposed()) && mapping.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        while (mapping.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        auto *browser = new QZPhotoBrowser(&thread);
        browser->displayNavArrows = true;
        root->presentViewController(new KVRLightNavigationController(browser), false);
        browser->view()->layoutIfNeeded();

        qint64 worstNs = 0;
        qint64 peakHeld = 0, peakCache = 0;
        size_t mostPages = 0;
        using lumaret::bench::threadCpuNs;
        auto pump = [&](const std::function<bool()> &done) {
            QElapsedTimer total;
            total.start();
            while (!done() && total.elapsed() < 10000) {
                const qint64 start = threadCpuNs();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                worstNs = std::max(worstNs, threadCpuNs() - start);
                peakHeld = std::max(peakHeld, browser->heldImageBytes());
                peakCache = std::max(peakCache, loader.memoryCostBytes());
                mostPages = std::max(mostPages, browser->visiblePages().size());
            }
        };
        auto shown = [&] {
            QZZoomingScrollView *page = browser->pageDisplayedAtIndex(browser->currentIndex());
            return page && !page->photoImageView()->image().isNull();
        };
        QElapsedTimer all;
        all.start();
        pump(shown);
        int loaded = shown() ? 1 : 0;
        for (int i = 1; i < kImages; ++i) {
            const qint64 start = threadCpuNs();
            browser->gotoNextPage();
            browser->view()->repaint();
            worstNs = std::max(worstNs, threadCpuNs() - start);
            pump(shown);
            loaded += shown() ? 1 : 0;
        }
        state.counters["pictures_shown"] = loaded;
        state.counters["worst_frame_ms"] = double(worstNs) / 1e6;
        state.counters["peak_photo_bytes_MB"] = double(peakHeld) / (1024.0 * 1024.0);
        state.counters["peak_cache_bytes_MB"] = double(peakCache) / (1024.0 * 1024.0);
        std::printf("300 photos in %.1f s: worst main-thread turn %.2f ms; peak decoded bytes held by photos %.1f MB "
                    "(at most %zu page(s) alive), image cache %.1f MB of a %.0f MB budget\n",
                    double(all.elapsed()) / 1000.0, double(worstNs) / 1e6, double(peakHeld) / 1048576.0, mostPages,
                    double(peakCache) / 1048576.0, double(loader.memoryBudgetBytes()) / 1048576.0);
    }
}
BENCHMARK(BM_PageThrough300Photos)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

LUMARET_BENCH_MAIN()
