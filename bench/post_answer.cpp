// Reading a board's answer to a post (the answer table, the error element, the ban's account, the new
// post's marker) on pages of 256 KB that a broken or hostile server may send: one shape of markup repeated,
// then the service's own ban page. Each shape is reported with its CPU time, and the worst last, as
// "post answer of 256 KB: worst N ms (shape)". The target is well under 100 ms for any of them, and a
// reading whose cost grows with the page's length alone (16x the page, about 16x the time).
#include "support/bench_app.h"

#include "posting/KVRPostRequest.h"

#include <QFile>
#include <QLoggingCategory>
#include <QString>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <functional>

namespace {

constexpr qsizetype kPageChars = 256 * 1024;

struct Shape {
    const char *name;
    const char *piece;
};

const Shape kShapes[] = {
    {"scripts never closed", "<script>x"},
    {"styles never closed", "<style>x"},
    {"comments never closed", "<!--x"},
    {"open tags, other end tags", "<b>"},
    {"end tags of nothing", "</i>"},
    {"error elements never closed", "<span id=errmsg>x"},
    {"tags inside a tag", "<a<a"},
    {"quotes never closed", "<b title=\"x"},
    {"ampersands", "&&&&"},
    {"bare '<'", "<"},
    {"nested blocks", "<div><p>"},
    {"ban words over and over", "You have been banned "},
    {"markers never finished", "<!-- thread:1,no:2 "},
    {"plain words", "Error: nothing to see here. "},
};

QString banPage()
{
    QFile f(QStringLiteral(LUMARET_FIXTURES_DIR "/posting/banned.html"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString hostilePage(const char *piece, qsizetype chars)
{
    const QString one = QString::fromLatin1(piece);
    QString page;
    page.reserve(chars + one.size());
    while (page.size() < chars)
        page += one;
    return page + banPage();
}

double cpuSeconds(const std::function<void()> &work)
{
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
}

// The whole reading an answer gets: the table and, for an accepted new thread, its number.
void readAnswer(const QString &page)
{
    benchmark::DoNotOptimize(KVRPostAnswer::handleResponse(page));
    benchmark::DoNotOptimize(KVRPostAnswer::createdThreadNumber(
        page, QStringLiteral("<meta\\s+http-equiv=\"refresh\"\\s+content=\"\\d+;\\s*URL=([^\"]+)\"")));
}

// The reading logs what it does not know; a page's worth per reading would bury the results.
void quietLog()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
}

void BM_PostAnswerHostilePages(benchmark::State &state)
{
    quietLog();
    double worst = 0;
    const char *worstShape = "";
    for (auto _ : state) {
        for (const Shape &shape : kShapes) {
            const QString page = hostilePage(shape.piece, kPageChars);
            double best = 1e9;
            for (int i = 0; i < 3; ++i)
                best = std::min(best, cpuSeconds([&] { readAnswer(page); }));
            std::printf("post answer of 256 KB, %-28s %7.2f ms\n", shape.name, best * 1e3);
            if (best > worst) {
                worst = best;
                worstShape = shape.name;
            }
        }
    }
    state.counters["worst_ms"] = worst * 1e3;
    std::printf("post answer of 256 KB: worst %.2f ms (%s)\n", worst * 1e3, worstShape);
}
BENCHMARK(BM_PostAnswerHostilePages)->Unit(benchmark::kMillisecond)->Iterations(1);

// Sixteen times the page should cost about sixteen times as much, never the square: the largest ratio
// over the shapes, as "post_answer_ratio".
void BM_PostAnswerScaling(benchmark::State &state)
{
    quietLog();
    double worst = 0;
    const char *worstShape = "";
    for (auto _ : state) {
        for (const Shape &shape : kShapes) {
            const QString small = hostilePage(shape.piece, kPageChars / 16);
            const QString large = hostilePage(shape.piece, kPageChars);
            double smallBest = 1e9, largeBest = 1e9;
            for (int i = 0; i < 5; ++i) {
                smallBest = std::min(smallBest, cpuSeconds([&] { readAnswer(small); }));
                largeBest = std::min(largeBest, cpuSeconds([&] { readAnswer(large); }));
            }
            const double ratio = largeBest / smallBest;
            if (ratio > worst) {
                worst = ratio;
                worstShape = shape.name;
            }
        }
    }
    state.counters["post_answer_ratio"] = worst;
    std::printf("post answer: 16x the page costs at most %.1fx (%s; linear 16, square 256)\n", worst, worstShape);
}
BENCHMARK(BM_PostAnswerScaling)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

LUMARET_BENCH_MAIN()
