#include "platform/text/font_loading.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include <dlfcn.h>

namespace text {

namespace {

QSet<QString> &loadedKeys()
{
    static QSet<QString> keys; // main thread only
    return keys;
}

void loadNext(QPointer<QObject> context, std::shared_ptr<std::vector<std::pair<QFont, QString>>> fonts, size_t next,
              std::function<void()> done)
{
    if (!context)
        return;
    while (next < fonts->size() && isFontLoaded((*fonts)[next].first))
        ++next;
    if (next == fonts->size()) {
        if (done)
            done();
        return;
    }
    // A timer of its own rather than a queued call: queued calls run with whatever else was queued in the
    // same pass (a screen's first paint, say), a timer in a pass of its own.
    QTimer::singleShot(1, context, [context, fonts, next, done] {
        loadFontNow((*fonts)[next].first, (*fonts)[next].second);
        loadNext(context, fonts, next + 1, done);
    });
}

} // namespace

void startReadingFontConfiguration()
{
    static std::atomic_bool started = false;
    if (started.exchange(true))
        return;
    // Looked up rather than linked: the font library is loaded with the GUI library, and where it is not,
    // there is nothing to read ahead. Its initialisation is thread-safe and done once; the GUI's font
    // database calls the same function and finds the configuration read.
    using Init = int (*)();
    const auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit"));
    if (!init)
        return;
    std::thread(init).detach();
}

bool isFontLoaded(const QFont &font)
{
    return loadedKeys().contains(font.key());
}

void loadFontNow(const QFont &font, const QString &sample)
{
    loadedKeys().insert(font.key());
    const QFontMetricsF metrics(font);
    const QString text = sample.isEmpty() ? QStringLiteral("Aa0") : sample;
    const qreal width = metrics.horizontalAdvance(text);
    QImage scratch(QSize(std::max(1, int(std::ceil(width)) + 2), std::max(1, int(std::ceil(metrics.height())) + 2)),
                   QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    painter.setFont(font);
    painter.drawText(QPointF(1, 1 + metrics.ascent()), text);
}

void loadFontsOneATurn(QObject *context, std::vector<std::pair<QFont, QString>> fonts, std::function<void()> done)
{
    loadNext(QPointer<QObject>(context), std::make_shared<std::vector<std::pair<QFont, QString>>>(std::move(fonts)), 0,
             std::move(done));
}

std::vector<QFont> fontsIn(const AttributedString &text, const QFont &base)
{
    std::vector<QFont> fonts{base};
    for (const AttributedString::Run &run : text.runs()) {
        if (!run.attributes.has(Attribute::Font))
            continue;
        const QFont f = run.attributes.font().toQFont(base);
        if (std::find(fonts.begin(), fonts.end(), f) == fonts.end())
            fonts.push_back(f);
    }
    return fonts;
}

} // namespace text
