// Renders every comment of a large thread (a 300-post fixture repeated to 3,000 comments) into attributed
// text, once with our renderer and once with QTextDocument::setHtml, under the same comment stylesheet.
// The second benchmark reports how many times slower QTextDocument is ("ratio", also on stderr), measured
// against passes of ours interleaved with its own.
#include "support/bench_app.h"

#include "common/KVRSharedMethods.h"
#include "platform/text/html_renderer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <cstdio>

namespace {

constexpr int commentCount = 3000;

QString readFixture(const char *name)
{
    QFile f(QStringLiteral(LUMARET_FIXTURES_DIR "/comments/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return QString::fromUtf8(f.readAll());
}

// The stylesheet as the colour schemes fill it ("Classic" colours).
QString commentStylesheet()
{
    QString css = readFixture("comment_style.css");
    const std::pair<const char *, const char *> colours[] = {
        {"POSTDATA", ""}, {"TEXTCOLOR", "800000"}, {"BACKRGOUNDCOLOR", "F0E0D6"}, {"LINKCOLOUR", "4183C4"},
        {"QUOTECOLOUR", "789922"}, {"QLC", "4183C4"}, {"N_LINK_COLOUR", "4183C4"}, {"RLC", "DD0000"},
    };
    for (const auto &[placeholder, colour] : colours)
        css.replace(QLatin1String(placeholder), QLatin1String(colour));
    return css;
}

// Comment pages as the thread pipeline makes them: each comment in the page template.
const QStringList &commentPages()
{
    static const QStringList pages = [] {
        const QString page = readFixture("comment_page.html");
        const QJsonArray posts = QJsonDocument::fromJson(readFixture("thread_300.json").toUtf8())
                                     .object().value(QLatin1String("posts")).toArray();
        QStringList one;
        for (const QJsonValue &post : posts) {
            QString com = post.toObject().value(QLatin1String("com")).toString();
            com.replace(QLatin1String("<a href=\"#p"), QLatin1String("<a href=\"/#p"));
            one << QString(page).replace(QLatin1String("<!--CONTENT-->"), com);
        }
        QStringList all;
        while (all.size() < commentCount)
            all << one.mid(0, commentCount - all.size());
        return all;
    }();
    return pages;
}

text::HtmlOptions ourOptions()
{
    text::HtmlOptions options;
    options.baseURL = QStringLiteral("applewebdata://0");
    options.defaultStyleSheet = text::Stylesheet::fromText(commentStylesheet());
    return options;
}

// One pass of our renderer over all pages; answers the seconds it took.
double renderOurs(const QStringList &pages, const text::HtmlOptions &options, qsizetype *characters)
{
    const auto start = std::chrono::steady_clock::now();
    for (const QString &page : pages) {
        const text::AttributedString s = text::attributedStringFromHTML(page, options);
        *characters += s.length();
        benchmark::DoNotOptimize(s);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RenderComments_Ours(benchmark::State &state)
{
    const QStringList &pages = commentPages();
    const text::HtmlOptions options = ourOptions();
    qsizetype characters = 0;
    double seconds = 0;
    for (auto _ : state)
        seconds += renderOurs(pages, options, &characters);
    state.counters["comments"] = double(pages.size());
    state.counters["us_per_comment"] = seconds * 1e6 / double(state.iterations() * pages.size());
    state.counters["chars"] = double(characters) / double(state.iterations());
}
BENCHMARK(BM_RenderComments_Ours)->Unit(benchmark::kMillisecond);

// Times QTextDocument; between its passes (outside the timing) it runs ours on the same pages, so that
// the ratio compares the two under the same machine load.
void BM_RenderComments_QTextDocument(benchmark::State &state)
{
    const QStringList &pages = commentPages();
    const text::HtmlOptions options = ourOptions();
    QTextDocument doc;
    doc.setDefaultStyleSheet(commentStylesheet());
    qsizetype characters = 0, ourCharacters = 0;
    double seconds = 0, ourSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QString &page : pages) {
            doc.setHtml(page);
            characters += doc.characterCount();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        ourSeconds += renderOurs(pages, options, &ourCharacters);
        state.ResumeTiming();
    }
    const double n = double(state.iterations() * pages.size());
    state.counters["comments"] = double(pages.size());
    state.counters["us_per_comment"] = seconds * 1e6 / n;
    state.counters["chars"] = double(characters) / double(state.iterations());
    state.counters["ratio"] = seconds / ourSeconds;
    std::fprintf(stderr, "QTextDocument %.2f us/comment, ours %.2f us/comment (same period): ours is %.1fx faster\n",
                 seconds * 1e6 / n, ourSeconds * 1e6 / n, seconds / ourSeconds);
}
BENCHMARK(BM_RenderComments_QTextDocument)->Unit(benchmark::kMillisecond);


// Each style block restyles what follows it: sixteen times the blocks should cost about sixteen times as
// much, never the square (256 times). Reported as "style_blocks_ratio" (fastest of five, thread CPU time).
QString styleBlocksComment(int blocks)
{
    QString html;
    for (int i = 0; i < blocks; ++i)
        html += QStringLiteral("<b class=\"c%1\">w%1</b> <style>.c%2 { color: #0000%3 }</style>")
                    .arg(i)
                    .arg(i + 1)
                    .arg(i % 100, 2, 10, QLatin1Char('0'));
    return html;
}

double fastestCpuSeconds(const std::function<void()> &work)
{
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        work();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        best = std::min(best, double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9);
    }
    return best;
}

double fastestCpuSeconds(const QString &page, const text::HtmlOptions &options)
{
    return fastestCpuSeconds([&] { benchmark::DoNotOptimize(text::attributedStringFromHTML(page, options)); });
}

void BM_StyleBlocksScaling(benchmark::State &state)
{
    const QString page = readFixture("comment_page.html");
    const QString small = QString(page).replace(QLatin1String("<!--CONTENT-->"), styleBlocksComment(400));
    const QString large = QString(page).replace(QLatin1String("<!--CONTENT-->"), styleBlocksComment(6400));
    const text::HtmlOptions options = ourOptions();
    double ratio = 0;
    for (auto _ : state)
        ratio = fastestCpuSeconds(large, options) / fastestCpuSeconds(small, options);
    state.counters["style_blocks_ratio"] = ratio;
    std::fprintf(stderr, "style blocks: 16x the blocks cost %.1fx (linear 16, square 256)\n", ratio);
}
BENCHMARK(BM_StyleBlocksScaling)->Unit(benchmark::kMillisecond)->Iterations(1);

// A long post that quotes the opening post throughout gets an "[OP]" mark at every quote: sixteen times
// the quotes should cost about sixteen times as much, never the square. Reported as "op_marks_ratio".
QString opQuotesComment(int quotes)
{
    QString html;
    for (int i = 0; i < quotes; ++i)
        html += QStringLiteral("word <b>bold</b> <a href=\"#p1000\" class=\"quotelink\">&gt;&gt;1000</a><br>");
    return html;
}

double fastestMarking(const QString &comment)
{
    return fastestCpuSeconds([&] {
        QString marked = comment;
        KVRSharedMethods::addOPIdentifierToCommentWithPostID(marked, QStringLiteral("1000"));
        benchmark::DoNotOptimize(marked);
    });
}

void BM_OPMarksScaling(benchmark::State &state)
{
    const QString small = opQuotesComment(2000);
    const QString large = opQuotesComment(32000);
    double ratio = 0;
    for (auto _ : state)
        ratio = fastestMarking(large) / fastestMarking(small);
    state.counters["op_marks_ratio"] = ratio;
    std::fprintf(stderr, "[OP] marks: 16x the quotes cost %.1fx (linear 16, square 256)\n", ratio);
}
BENCHMARK(BM_OPMarksScaling)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

LUMARET_BENCH_MAIN()
