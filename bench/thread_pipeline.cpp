// thread_pipeline [--threads N] [--posts N] [--dump] FILE...
//
// Runs the thread data pipeline on thread JSON files as the service sends them (default colour scheme and
// settings, no network) and prints, per file, the post count and the time spent parsing the posts and
// rendering their comments off the main thread. With --dump it also prints one JSON object per post per
// line: {"no": <post number>, "text": "<the plain characters of the post's comment as the thread view
// shows it>"}.
//
// --threads N renders the comments on N threads (default: one per core), as the data source does.
// --posts N makes a longer thread of the file's posts: they are repeated, numbered on, up to N posts.
//
// The parse and render times are the CPU time of one background thread running the pipeline's own steps
// one after the other, as its parse job runs them: the time they take on one core, whatever else the
// machine is doing. The pipeline figure is wall-clock time of the whole data source run, from the answer
// to dataSourceReceivedPosts, with its main-thread callbacks.
#include "platform/foundation/local_time.h"
#include "reading/KVRThreadDataSource.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

struct Options {
    bool dump = false;
    int threads = 0;
    int posts = 0;
    QStringList files;
};

// The file's posts repeated, with new numbers after the last, until there are `count` of them.
QVariantList grownTo(const QVariantList &posts, int count)
{
    if (posts.isEmpty() || count <= posts.size())
        return posts;
    QVariantList grown = posts;
    qint64 number = 0;
    for (const QVariant &p : posts)
        number = std::max(number, p.toMap().value(QStringLiteral("no")).toLongLong());
    // The replies come round again; the opening post only when it is the only post.
    const qsizetype replies = posts.size() - 1;
    for (qsizetype i = 0; grown.size() < count; ++i) {
        QVariantMap post = posts.at(replies > 0 ? 1 + i % replies : 0).toMap();
        post.insert(QStringLiteral("no"), ++number);
        grown.append(post);
    }
    return grown;
}

void printLine(const QString &line, FILE *to = stdout)
{
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), to);
    std::fputc('\n', to);
}

// The posts of a thread file: the "posts" of an object, or the file's top-level array. Answers false with
// a reason for anything else.
bool readPosts(const QString &path, QVariantList &posts, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (document.isNull()) {
        error = QStringLiteral("not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset);
        return false;
    }
    if (document.isArray()) {
        posts = document.array().toVariantList();
        return true;
    }
    const QJsonValue list = document.object().value(QStringLiteral("posts"));
    if (!list.isArray()) {
        error = QStringLiteral("no \"posts\" list");
        return false;
    }
    posts = list.toArray().toVariantList();
    return true;
}

// CPU time used so far by the calling thread, in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct StepTimes {
    double parseMs = 0;
    double renderMs = 0;
    qsizetype posts = 0;
};

// The pipeline's two steps on a background thread, timed separately.
StepTimes timeSteps(const QVariantList &posts, const QString &board, const QString &thread)
{
    StepTimes times;
    // One thread, as the figures say, whatever --threads asks of the pipeline run after them.
    QThread *worker = QThread::create([&] {
        const QString page = KVRThreadDataSource::commentTemplate();
        const qreal fontSize = KVRSettingsManager::sharedManager()->fontSize();
        const double start = threadCpuMs();
        KVRThreadDataSource::ParsedThread parsed = KVRThreadDataSource::postsFromDictionaries(
            posts, std::nullopt, board, page, QDateTime::currentDateTimeUtc(), 1);
        const double parsedAt = threadCpuMs();
        times.parseMs = parsedAt - start;
        const QList<qint64> none;
        for (const KVRPostObjectPtr &post : std::as_const(parsed.comments))
            parsed.attributedComments.append(KVRThreadDataSource::attributedCommentForPost(*post, thread, none, fontSize));
        times.renderMs = threadCpuMs() - parsedAt;
        times.posts = parsed.comments.size();
    });
    worker->start();
    worker->wait();
    delete worker;
    return times;
}

struct Waiter : KVRThreadDataSourceDelegate {
    QEventLoop loop;
    void dataSourceReceivedPosts(KVRThreadDataSource *) override { loop.quit(); }
};

QString jsonString(const QString &text)
{
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// A post number as the service wrote it: a number, a text when it is not one, null when missing.
QString jsonNumberOrString(const QString &text)
{
    if (text.isNull())
        return QStringLiteral("null");
    bool isNumber = false;
    const qint64 n = text.toLongLong(&isNumber);
    return isNumber ? QString::number(n) : jsonString(text);
}

int runFile(const QString &path, const Options &options)
{
    QVariantList posts;
    QString error;
    if (!readPosts(path, posts, error)) {
        printLine(QStringLiteral("%1: %2").arg(path, error), stderr);
        return 1;
    }
    posts = grownTo(posts, options.posts);
    // The thread number is the opening post's; the board only shapes addresses, so any code does.
    const QString thread = posts.isEmpty() ? QString() : posts.first().toMap().value(QStringLiteral("no")).toString();
    const QString board = QStringLiteral("g");

    const StepTimes steps = timeSteps(posts, board, thread);

    KVRThreadDataSource source(board, thread);
    source.setRenderThreadCount(options.threads);
    Waiter waiter;
    source.setDelegate(&waiter);
    QElapsedTimer clock;
    clock.start();
    source.receivedPostsAndReplyDataLastModificationTime(posts, std::nullopt, QString());
    waiter.loop.exec();
    const double pipelineMs = double(clock.nsecsElapsed()) / 1e6;
    source.setDelegate(nullptr);

    printLine(QStringLiteral("%1: %2 posts, parse %3 ms, render %4 ms (CPU, one thread), pipeline %5 ms (wall, "
                             "%6 rendering threads)")
                  .arg(path)
                  .arg(steps.posts)
                  .arg(steps.parseMs, 0, 'f', 2)
                  .arg(steps.renderMs, 0, 'f', 2)
                  .arg(pipelineMs, 0, 'f', 2)
                  .arg(source.renderThreadCount()));

    if (options.dump) {
        const QStringList &ids = source.identifiers();
        const QList<KVRAttributedComment> &comments = source.attributedComments();
        for (qsizetype i = 0; i < ids.size() && i < comments.size(); ++i) {
            const QString text = comments.at(i) ? comments.at(i)->string() : QString();
            printLine(QStringLiteral("{\"no\": %1, \"text\": %2}").arg(jsonNumberOrString(ids.at(i)), jsonString(text)));
        }
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // As the app does at start-up.
    foundation::keepLocalTimeZoneLoaded();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Default settings and scheme: a private, empty home, never the user's own.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("LUMARET_HOME", home.path().toUtf8());
    QApplication app(argc, argv);

    Options options;
    const QStringList arguments = app.arguments().mid(1);
    const QString usage = QStringLiteral("usage: thread_pipeline [--threads N] [--posts N] [--dump] FILE...");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--dump")) {
            options.dump = true;
        } else if (argument == QLatin1String("--threads") || argument == QLatin1String("--posts")) {
            bool ok = false;
            const int value = i + 1 < arguments.size() ? arguments.at(i + 1).toInt(&ok) : 0;
            if (!ok || value < 1) {
                printLine(QStringLiteral("%1 needs a number of at least 1").arg(argument), stderr);
                return 2;
            }
            (argument == QLatin1String("--threads") ? options.threads : options.posts) = value;
            ++i;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            printLine(usage);
            return 0;
        } else {
            options.files.append(argument);
        }
    }
    if (options.files.isEmpty()) {
        printLine(usage, stderr);
        return 2;
    }
    // The scheme's colours and comment stylesheet are in place before any thread opens, as in the app.
    KVRColours::sharedManager().loadColoursForColourScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));

    int status = 0;
    for (const QString &file : std::as_const(options.files))
        status |= runFile(file, options);
    return status;
}
