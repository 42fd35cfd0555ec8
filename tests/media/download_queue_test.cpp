// The download queue against the fake board over real HTTP: files land whole or not at all, the limit
// holds, failures are reported in order and leave nothing behind.

#include "support/fake_board.h"
#include "support/full_disk.h"
#include "support/lock_race.h"
#include "support/test_app.h"

#include "media/Download.h"
#include "media/DownloadManager.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/net/network_activity.h"
#include "settings/KVRSettingsKeys.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <gtest/gtest.h>

using namespace lumaret::test;

namespace {

// A missing or unreadable file reads as empty, so tests that expect content fail on it instead of
// crashing.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, and returns true only when every byte was written.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// One EBML element: its identifier as written, then an 8-byte size (or "unknown"), then its data.
QByteArray ebml(quint32 id, const QByteArray &data, bool unknownSize = false)
{
    // Leading zero bytes of the identifier are skipped, but zero bytes after the first nonzero one
    // are kept: 0xE7 gives one byte, 0x1A45DFA3 gives four.
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) || !out.isEmpty())
            out += char((id >> shift) & 0xFF);
    // The size is 0x01 followed by seven bytes; for 301 bytes of data that is 01 00 00 00 00 00 01
    // 2D, and an unknown size fills the seven with 0xFF.
    out += '\x01';
    for (int shift = 48; shift >= 0; shift -= 8)
        out += unknownSize ? '\xFF' : char((quint64(data.size()) >> shift) & 0xFF);
    return out + data;
}

// A WebM recorded as it went: a segment and clusters that do not say how long they are, blocks that do.
QByteArray recordedWebM()
{
    // Three clusters, each opening with a one-byte element holding its number, then four blocks of
    // 301, 318, 335 and 352 bytes filled with 'a' to 'd', so a cut of 100 bytes from the end falls
    // inside the last block.
    QByteArray clusters;
    for (int c = 0; c < 3; ++c) {
        QByteArray blocks = ebml(0xE7, QByteArray(1, char(c)));
        for (int b = 0; b < 4; ++b)
            blocks += ebml(0xA3, QByteArray(301 + b * 17, char('a' + b)));
        clusters += ebml(0x1F43B675, blocks, true);
    }
    // The header, then a segment of unknown size holding one known-size element and the three
    // clusters; only the blocks and the inner elements say how long they are.
    return ebml(0x1A45DFA3, ebml(0x4286, "\x01")) + ebml(0x18538067, ebml(0x1549A966, ebml(0x2AD7B1, "\x0F\x42\x40")) + clusters, true);
}

// A PDF of some pages, as a writer makes it (not linearized: it ends with "startxref … %%EOF").
QByteArray pdfDocument()
{
    // The writer writes into this in-memory buffer, so the PDF never touches the disk.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    for (int page = 0; page < 4; ++page) {
        if (page)
            writer.newPage();
        for (int line = 0; line < 40; ++line)
            painter.drawText(200, 300 + line * 240, QStringLiteral("Page %1, line %2 of a document").arg(page).arg(line));
    }
    // Ending the painter finishes the document, so the bytes returned hold its closing part; until
    // then the buffer has no end mark.
    painter.end();
    return bytes;
}

// The file with bytes after its format's end, as phone photos (an appended video) and editors leave them.
QByteArray withTrailer(const QByteArray &file, int size)
{
    // The trailer depends only on the position, so it is the same on every run: byte 0 is 11, byte
    // 1 is 48, byte 7 is 270 % 251 = 19.
    QByteArray trailer;
    for (int i = 0; i < size; ++i)
        trailer += char((i * 37 + 11) % 251);
    return file + trailer;
}

QStringList temporaryDownloads()
{
    // Only files named "downloads-*" in the temporary folder count, so the leftover checks ignore
    // other temporary files.
    return QDir(foundation::Paths::temporaryDirectory()).entryList({QStringLiteral("downloads-*")}, QDir::Files);
}

// Writes down everything the queue tells its delegate, and how many downloads ran at each moment.
class Recorder : public QObject, public DownloadManagerDelegate
{
public:
    // The board may be null; then requestsAtFirstEnd is never set.
    explicit Recorder(FakeBoard *board) : m_board(board) {}

    // In the order reported: "start X", "finish X", "fail X" and "all", with X the file name
    // alone.
    QStringList events;
    // The most downloads the manager said were active, sampled at each start and each chunk of
    // data.
    qint64 maxActive = 0;
    // How many requests the board had received when the first download ended; -1 until then.
    int requestsAtFirstEnd = -1;
    // Counts "all" reports; tests that run several rounds reset it.
    int allDone = 0;
    // Set when a download already reported as ended still receives data.
    bool dataAfterEnd = false;
    // Names of downloads already reported as finished or failed.
    QStringList ended;

    // The file name alone, so events compare the same whatever album folder the download goes to.
    static QString name(Download *d) { return QFileInfo(d->filename()).fileName(); }

    void didFinishLoadingAllForManager(DownloadManager *) override { ++allDone; events << QStringLiteral("all"); }
    void downloadManagerDownloadDidFinishLoading(DownloadManager *m, Download *d) override
    {
        noteEnd(m, d);
        events << QStringLiteral("finish ") + name(d);
    }
    void downloadManagerDownloadDidFail(DownloadManager *m, Download *d) override
    {
        noteEnd(m, d);
        events << QStringLiteral("fail ") + name(d);
    }
    void downloadManagerDownloadDidReceiveData(DownloadManager *m, Download *d) override
    {
        maxActive = std::max(maxActive, m->countActiveDownloads());
        // A name match, so two downloads of the same file name in one test would be taken as one.
        if (ended.contains(name(d)))
            dataAfterEnd = true;
    }
    void downloadManagerDownloadDidStart(DownloadManager *m, Download *d) override
    {
        maxActive = std::max(maxActive, m->countActiveDownloads());
        events << QStringLiteral("start ") + name(d);
    }

private:
    void noteEnd(DownloadManager *m, Download *d)
    {
        // Taken only once, at the first end, whether that end is a finish or a failure.
        if (requestsAtFirstEnd < 0 && m_board)
            requestsAtFirstEnd = int(m_board->requests().size());
        ended << name(d);
        // The manager must drop a download from its list before reporting its end, so delegates
        // see a list without it.
        EXPECT_FALSE(m->downloads().contains(d)) << "an ended download is still listed";
    }
    FakeBoard *m_board;
};

class DownloadQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake board must be serving before any test builds its addresses with board.url().
        ASSERT_TRUE(board.listen());
        manager.setDelegate(&recorder);
        // Points into the test's home; the folder itself is not made here, so downloads have to
        // make it.
        album = QDir(testHome()).filePath(QStringLiteral("Documents/Lumaret/Gallery/New album"));
        // Counts every DownloadsUpdated notice; the lambda captures this, so it must not outlive
        // the fixture.
        foundation::NotificationCenter::defaultCenter().addObserver(
            &observer, KVRNotification::DownloadsUpdated, [this](const foundation::Notification &) { ++notifications; });
    }
    // Removing the observer here stops the notification center from calling a lambda whose fixture
    // is gone.
    void TearDown() override { foundation::NotificationCenter::defaultCenter().removeObserver(&observer); }

    // Content of some size, different for every path, so a mix-up shows.
    QByteArray serve(const QString &path, int size = 70000)
    {
        // The path repeated with spaces and cut to size: "/g/src/1.jpg " is 13 bytes, so 70000
        // bytes hold it 5384 times and a part.
        QByteArray body;
        body.reserve(size);
        while (body.size() < size)
            body += path.toUtf8() + ' ';
        body.truncate(size);
        board.setContent(path, body, "image/jpeg");
        return body;
    }
    void add(const QString &path, const QString &destination)
    {
        // false here keeps the pictures mode off, so the file stays at its destination.
        manager.addDownloadWithFilenameURLSaveToCameraRollOnCompletion(destination, board.url(path), false);
    }
    // Both conditions are needed: the list can be empty before the delegate is told that all have
    // ended.
    bool idle() const { return manager.downloads().isEmpty() && recorder.allDone > 0; }

    FakeBoard board;
    DownloadManager manager;
    // Declared after board, which it points to, so the board already exists when the recorder is
    // built.
    Recorder recorder{&board};
    QString album;
    int notifications = 0;
    QObject observer;
};

} // namespace

TEST_F(DownloadQueueTest, FilesLandWholeInNewFoldersAndReplaceOlderOnes)
{
    // Larger than the default 70000 bytes, so this file arrives in many chunks.
    const QByteArray a = serve(QStringLiteral("/g/src/1001.jpg"), 300000);
    const QByteArray b = serve(QStringLiteral("/g/src/1002.webm"));
    const QByteArray thumb = serve(QStringLiteral("/g/thumb/1001s.jpg"), 4000);
    // A folder inside an album that does not exist yet, so the download must make both.
    const QString thumbs = QDir(album).filePath(QStringLiteral("_thumbs"));
    // An older copy of one file is replaced.
    ASSERT_TRUE(writeFile(QDir(album).filePath(QStringLiteral("1002.webm")), "old bytes"));

    add(QStringLiteral("/g/src/1001.jpg"), QDir(album).filePath(QStringLiteral("1001.jpg")));
    add(QStringLiteral("/g/src/1002.webm"), QDir(album).filePath(QStringLiteral("1002.webm")));
    add(QStringLiteral("/g/thumb/1001s.jpg"), QDir(thumbs).filePath(QStringLiteral("1001s.jpg")));
    // All three are listed at once, right after being added.
    EXPECT_EQ(manager.downloads().size(), 3);
    // The network indicator goes on while downloads run and, checked below, off once they have all
    // ended.
    EXPECT_TRUE(net::NetworkActivityIndicator::isVisible());

    ASSERT_EVENTUALLY(idle());
    EXPECT_EQ(readFile(QDir(album).filePath(QStringLiteral("1001.jpg"))), a);
    EXPECT_EQ(readFile(QDir(album).filePath(QStringLiteral("1002.webm"))), b);
    EXPECT_EQ(readFile(QDir(thumbs).filePath(QStringLiteral("1001s.jpg"))), thumb);
    // No partial file is left in the temporary folder once every download has moved its file into
    // place.
    EXPECT_TRUE(temporaryDownloads().isEmpty()) << temporaryDownloads().join(u' ').toStdString();
    EXPECT_FALSE(net::NetworkActivityIndicator::isVisible());
    EXPECT_EQ(recorder.allDone, 1);
    // Three additions and three ends, each announced for the badge.
    EXPECT_EQ(notifications, 6);
    // Each file has a start, and a finish after it; the order between different files is not
    // checked.
    for (const QString &file : {QStringLiteral("1001.jpg"), QStringLiteral("1002.webm"), QStringLiteral("1001s.jpg")}) {
        const qsizetype started = recorder.events.indexOf(QStringLiteral("start ") + file);
        const qsizetype finished = recorder.events.indexOf(QStringLiteral("finish ") + file);
        EXPECT_GE(started, 0) << file.toStdString();
        EXPECT_GT(finished, started) << file.toStdString();
    }
    // The "all" report comes after every single finish.
    EXPECT_EQ(recorder.events.last(), QStringLiteral("all"));
}

TEST_F(DownloadQueueTest, NeverRunsMoreThanTheLimitAndStartsInTheOrderAdded)
{
    // Three at a time, so with eight files five wait at first.
    manager.setMaxConcurrentDownloads(3);
    QStringList expectedStarts;
    for (int i = 0; i < 8; ++i) {
        const QString path = QStringLiteral("/g/src/%1.jpg").arg(2000 + i);
        serve(path);
        // Each answer waits 150 ms, so the first three are still running when the next ones are
        // added.
        board.setFault(path, Fault::delayedBy(150));
        expectedStarts << QStringLiteral("start %1.jpg").arg(2000 + i);
    }
    for (int i = 0; i < 8; ++i)
        add(QStringLiteral("/g/src/%1.jpg").arg(2000 + i), QDir(album).filePath(QStringLiteral("%1.jpg").arg(2000 + i)));
    // Downloads start in the turn that adds them, so the counts are exact before any event is
    // processed.
    EXPECT_EQ(manager.countActiveDownloads(), 3);
    EXPECT_EQ(manager.countUnstartedDownloads(), 5);

    ASSERT_EVENTUALLY(idle());
    EXPECT_LE(recorder.maxActive, 3);
    // When the first one ended the board had been asked for exactly three files.
    EXPECT_EQ(recorder.requestsAtFirstEnd, 3);
    QStringList starts;
    for (const QString &e : recorder.events)
        if (e.startsWith(QStringLiteral("start ")))
            starts << e;
    // Started in the order added, from 2000.jpg to 2007.jpg.
    EXPECT_EQ(starts, expectedStarts);
    // All eight land once the queue is idle.
    EXPECT_EQ(QDir(album).entryList(QDir::Files).size(), 8);
}

TEST_F(DownloadQueueTest, FailedAnswersAreReportedAndLeaveNoFileBehind)
{
    struct Case {
        const char *what;
        Fault fault;
    };
    // Each fault ends the answer differently: an error status, an answer cut short of its length,
    // and a connection closed.
    const Case cases[] = {
        {"404", Fault::answering(404)},
        {"truncated answer", Fault::truncated()},
        {"connection closed", Fault::hangingUp()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared each round so events from the round before do not match.
        recorder.events.clear();
        recorder.allDone = 0;
        const QString path = QStringLiteral("/g/src/broken.jpg");
        // Served again each round, since the fault is set on this path anew.
        serve(path, 200000);
        board.setFault(path, c.fault);
        const QString destination = QDir(album).filePath(QStringLiteral("broken.jpg"));
        Download *download = nullptr;
        add(path, destination);
        // value(0) is null on an empty list, so the assert below catches a download that ended in
        // the add itself.
        download = manager.downloads().value(0);
        ASSERT_TRUE(download);
        // Becomes null if the manager deletes the download after its failure, so its error is
        // checked only while it lives.
        QPointer<Download> watched(download);
        // The next file still comes after the failure.
        serve(QStringLiteral("/g/src/fine.jpg"));
        add(QStringLiteral("/g/src/fine.jpg"), QDir(album).filePath(QStringLiteral("fine.jpg")));

        ASSERT_EVENTUALLY(recorder.events.contains(QStringLiteral("fail broken.jpg")));
        if (watched) {
            ASSERT_TRUE(watched->error().has_value());
            EXPECT_FALSE(watched->error()->message().isEmpty());
            EXPECT_FALSE(watched->isDownloading());
        }
        // Waits also for fine.jpg, which was queued behind the failing download.
        ASSERT_EVENTUALLY(idle());
        EXPECT_FALSE(QFileInfo::exists(destination));
        EXPECT_TRUE(temporaryDownloads().isEmpty()) << temporaryDownloads().join(u' ').toStdString();
        EXPECT_FALSE(recorder.events.contains(QStringLiteral("finish broken.jpg")));
        EXPECT_TRUE(recorder.events.contains(QStringLiteral("finish fine.jpg")));
        // Faults and fine.jpg are cleared so the next round starts from the same state.
        board.clearFaults();
        QFile::remove(QDir(album).filePath(QStringLiteral("fine.jpg")));
    }
}

TEST_F(DownloadQueueTest, TheErrorNamesWhatFailed)
{
    serve(QStringLiteral("/g/src/404.jpg"));
    board.setFault(QStringLiteral("/g/src/404.jpg"), Fault::answering(404));
    struct Seen : DownloadDelegate {
        std::optional<DownloadError> error;
        int fails = 0;
        void downloadDidFail(Download *d) override { error = d->error(); ++fails; }
    } seen;
    // A download used alone, with no manager, reporting to its own delegate.
    Download download(QDir(album).filePath(QStringLiteral("404.jpg")), board.url(QStringLiteral("/g/src/404.jpg")), &seen);
    download.start();
    // Downloading is true as soon as start() returns, before any answer arrives.
    EXPECT_TRUE(download.isDownloading());
    ASSERT_EVENTUALLY(seen.fails == 1);
    ASSERT_TRUE(seen.error && seen.error->httpError);
    EXPECT_EQ(seen.error->httpError->statusCode(), 404);
    // The error's code is the HTTP status itself.
    EXPECT_EQ(seen.error->code, 404);
}

TEST_F(DownloadQueueTest, DownloadsThatCannotStartFailInOrderAndTheRestStillStart)
{
    // One at a time, so the order of events is fixed.
    manager.setMaxConcurrentDownloads(1);
    serve(QStringLiteral("/g/src/1.jpg"));
    serve(QStringLiteral("/g/src/2.jpg"));
    // A queue built before it starts: bad addresses among good ones.
    manager.setDownloads({
        new Download(QDir(album).filePath(QStringLiteral("local.jpg")), QUrl(QStringLiteral("file:///etc/passwd")), &manager),
        new Download(QDir(album).filePath(QStringLiteral("1.jpg")), board.url(QStringLiteral("/g/src/1.jpg")), &manager),
        new Download(QDir(album).filePath(QStringLiteral("empty.jpg")), QUrl(), &manager),
        new Download(QDir(album).filePath(QStringLiteral("2.jpg")), board.url(QStringLiteral("/g/src/2.jpg")), &manager),
    });
    manager.start();
    ASSERT_EVENTUALLY(idle());
    // Each bad address fails in its own place in the queue, between the good ones, not all at the
    // start.
    EXPECT_EQ(recorder.events, QStringList({QStringLiteral("fail local.jpg"), QStringLiteral("start 1.jpg"),
                                            QStringLiteral("finish 1.jpg"), QStringLiteral("fail empty.jpg"),
                                            QStringLiteral("start 2.jpg"), QStringLiteral("finish 2.jpg"),
                                            QStringLiteral("all")}));
    EXPECT_FALSE(QFileInfo::exists(QDir(album).filePath(QStringLiteral("local.jpg"))));
    // Only the two good addresses reached the board.
    EXPECT_EQ(board.requests().size(), 2);
}

TEST_F(DownloadQueueTest, ALongRunOfImmediateFailuresIsALoopNotADeepRecursion)
{
    QList<Download *> bad;
    // An address of a scheme that cannot start, so each of the 5000 fails at once.
    for (int i = 0; i < 5000; ++i)
        bad.append(new Download(QDir(album).filePath(QStringLiteral("%1.jpg").arg(i)), QUrl(QStringLiteral("ftp://x/y")),
                                &manager));
    manager.setDownloads(bad);
    manager.start();
    // The list is empty as soon as start() returns: every failure was handled in that one call.
    EXPECT_TRUE(manager.downloads().isEmpty());
    EXPECT_EQ(recorder.allDone, 1);
    // 5000 failures and one "all".
    EXPECT_EQ(recorder.events.size(), 5001);
}

TEST_F(DownloadQueueTest, AFileInPlaceOfTheFolderFailsTheDownload)
{
    serve(QStringLiteral("/g/src/3.jpg"));
    // A file where the album folder should be, so the folder cannot be made.
    ASSERT_TRUE(writeFile(album, "not a folder"));
    QString message;
    struct Seen : DownloadDelegate {
        QString *message;
        int finished = 0;
        void downloadDidFail(Download *d) override { *message = d->error() ? d->error()->message() : QStringLiteral("?"); }
        void downloadDidFinishLoading(Download *) override { ++finished; }
    } seen;
    seen.message = &message;
    Download download(QDir(album).filePath(QStringLiteral("3.jpg")), board.url(QStringLiteral("/g/src/3.jpg")), &seen);
    download.start();
    ASSERT_EVENTUALLY(!message.isEmpty());
    // The exact text the download reports for this case.
    EXPECT_EQ(message, QStringLiteral("Unable to create directory; file exists by that name"));
    EXPECT_EQ(seen.finished, 0);
    // The file in the way is left as it was.
    EXPECT_EQ(readFile(album), QByteArray("not a folder"));
}

TEST_F(DownloadQueueTest, CancelAllStopsTheRunningAndStartsNoneOfTheWaiting)
{
    // Two run; three wait.
    manager.setMaxConcurrentDownloads(2);
    for (int i = 0; i < 5; ++i) {
        const QString path = QStringLiteral("/g/src/%1.jpg").arg(3000 + i);
        serve(path, 400000);
        // Long enough that the two running downloads are still waiting for their answers when
        // cancelled.
        board.setFault(path, Fault::delayedBy(3000));   // still running when cancelled
        add(path, QDir(album).filePath(QStringLiteral("%1.jpg").arg(3000 + i)));
    }
    EXPECT_EQ(manager.countActiveDownloads(), 2);
    // Waits until both requests have reached the board, so the cancel stops transfers already
    // under way.
    ASSERT_EVENTUALLY(board.requests().size() == 2);
    // Cleared so only what the cancel reports is counted.
    recorder.events.clear();
    manager.cancelAll();

    // The cancel empties the list and reports everything before it returns.
    EXPECT_TRUE(manager.downloads().isEmpty());
    EXPECT_EQ(recorder.allDone, 1);
    EXPECT_EQ(recorder.events.size(), 6);   // five failures, then "all"
    // None of the waiting downloads was started on the way out.
    EXPECT_FALSE(recorder.events.join(u',').contains(QStringLiteral("start")));
    EXPECT_FALSE(net::NetworkActivityIndicator::isVisible());
    // Gives late answers time to arrive; none may be reported, and no data may reach an ended
    // download.
    pumpEvents(500);
    EXPECT_EQ(recorder.events.size(), 6) << "a cancelled transfer still reported";
    EXPECT_FALSE(recorder.dataAfterEnd);
    // Still two: no waiting download reached the board.
    EXPECT_EQ(board.requests().size(), 2);
    EXPECT_TRUE(temporaryDownloads().isEmpty());
    EXPECT_TRUE(QDir(album).entryList(QDir::Files).isEmpty());
}

// A download whose temporary file cannot be made fails saying so, asks the board for nothing, leaves no
// file, and the queue goes on. The file is made on the downloads' disk thread: the turn that queues the
// download does not wait for it.
TEST_F(DownloadQueueTest, ADownloadThatCannotMakeItsFileFailsSayingSoAndTheQueueGoesOn)
{
    // One at a time, so the retry below cannot overlap the failed download.
    manager.setMaxConcurrentDownloads(1);
    serve(QStringLiteral("/g/src/6001.jpg"));
    // A file where the temporary folder should be: nothing can be made in it.
    const QString temporary = foundation::Paths::temporaryDirectory();
    // The temporary folder is replaced by a file, so nothing can be made inside it.
    ASSERT_TRUE(QDir(temporary).removeRecursively());
    ASSERT_TRUE(writeFile(temporary, "in the way"));
    add(QStringLiteral("/g/src/6001.jpg"), QDir(album).filePath(QStringLiteral("6001.jpg")));
    // Counted as active in the turn it was added, since its file is made later on the disk thread.
    EXPECT_EQ(manager.countActiveDownloads(), 1) << "the file was made in the queue's turn";
    ASSERT_EVENTUALLY(idle());
    // It fails without ever being reported as started.
    EXPECT_EQ(recorder.events, QStringList({QStringLiteral("fail 6001.jpg"), QStringLiteral("all")}));
    ASSERT_EQ(manager.recentFailures().size(), 1);
    EXPECT_EQ(manager.recentFailures().first().message, QStringLiteral("Unable to create NSOutputStream"));
    // The board was never asked, as the failure came before any request.
    EXPECT_EQ(board.requests().size(), 0);
    EXPECT_FALSE(QFileInfo::exists(QDir(album).filePath(QStringLiteral("6001.jpg"))));
    EXPECT_EQ(readFile(temporary), QByteArray("in the way"));

    // With its folder back the same file comes, and starts as one.
    ASSERT_TRUE(QFile::remove(temporary));
    recorder.events.clear();
    add(QStringLiteral("/g/src/6001.jpg"), QDir(album).filePath(QStringLiteral("6001.jpg")));
    ASSERT_EVENTUALLY(recorder.events.contains(QStringLiteral("finish 6001.jpg")));
    // The retry starts normally, with nothing left over from the failure.
    EXPECT_EQ(recorder.events.first(), QStringLiteral("start 6001.jpg"));
    EXPECT_TRUE(temporaryDownloads().isEmpty());
}

// Downloads cancelled while their files are being made leave no file, whichever comes first.
TEST_F(DownloadQueueTest, CancellingWhileTheFilesAreMadeLeavesNoFile)
{
    // Three at a time, so all three of each round are running when cancelled.
    manager.setMaxConcurrentDownloads(3);
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 3; ++i) {
            const QString path = QStringLiteral("/g/src/%1.jpg").arg(7000 + i);
            serve(path);
            add(path, QDir(album).filePath(QStringLiteral("%1.jpg").arg(7000 + i)));
        }
        recorder.events.clear();
        recorder.allDone = 0;
        // Cancelled right after adding, while the disk thread may or may not have made their files
        // yet; twenty rounds vary which comes first.
        manager.cancelAll();
        // "all" is reported before cancelAll() returns.
        EXPECT_EQ(recorder.allDone, 1);
        // Lets any file the disk thread made after the cancel be handled before the checks.
        pumpEvents(20);
        EXPECT_EQ(recorder.events.size(), 4) << recorder.events.join(u',').toStdString();   // three failures, then "all"
        EXPECT_TRUE(temporaryDownloads().isEmpty()) << temporaryDownloads().join(u' ').toStdString();
    }
    // No round ever reached the board.
    EXPECT_EQ(board.requests().size(), 0);
    EXPECT_TRUE(QDir(album).entryList(QDir::Files).isEmpty());
}

TEST_F(DownloadQueueTest, PicturesModeSavesOnlyPicturesAndReportsAfterTheSave)
{
    const QByteArray png = readFile(fixturePath(QStringLiteral("board/g/1399022071123.png")));
    ASSERT_FALSE(png.isEmpty());
    board.setContent(QStringLiteral("/g/src/1399022071123.png"), png, "image/png");
    // Text served as a PNG, so it downloads but is no picture.
    board.setContent(QStringLiteral("/g/src/notes.png"), "this is no picture", "image/png");
    // The files are fetched into a staging folder under the temporary folder, which must be gone
    // at the end.
    const QString staging = QDir(foundation::Paths::temporaryDirectory()).filePath(QStringLiteral("pictures-job"));
    manager.addDownloadWithFilenameURLSaveToCameraRollOnCompletion(
        QDir(staging).filePath(QStringLiteral("1399022071123.png")), board.url(QStringLiteral("/g/src/1399022071123.png")),
        true);
    manager.addDownloadWithFilenameURLSaveToCameraRollOnCompletion(
        QDir(staging).filePath(QStringLiteral("notes.png")), board.url(QStringLiteral("/g/src/notes.png")), true);
    ASSERT_EVENTUALLY(idle());

    EXPECT_TRUE(recorder.events.contains(QStringLiteral("finish 1399022071123.png")));
    // The text file fails, even though it downloaded.
    EXPECT_TRUE(recorder.events.contains(QStringLiteral("fail notes.png")));
    const QStringList saved = QDir(foundation::Paths::picturesDirectory()).entryList(QDir::Files);
    // Only the real picture was saved; its name in the pictures folder is not checked, only its
    // bytes.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(readFile(QDir(foundation::Paths::picturesDirectory()).filePath(saved.first())), png);
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_TRUE(temporaryDownloads().isEmpty());
}

// A disk that fills up part way: the download fails with the reason, nothing is left behind, and the
// queue reports it among the failures. Each limit cuts the file at a different place.
TEST_F(DownloadQueueTest, AFullDiskFailsTheDownloadWithItsReasonAndLeavesNoFile)
{
    const qint64 size = 300000;
    // No room, one byte, one chunk's worth, and one byte short of the whole 300000-byte file.
    const qint64 limits[] = {0, 1, 65536, size - 1};
    for (const qint64 limit : limits) {
        SCOPED_TRACE(limit);
        recorder.events.clear();
        recorder.allDone = 0;
        // Cleared so each round sees only its own failure.
        manager.clearRecentFailures();
        // Different per limit: 4000, 4001, 69536 and 303999.jpg; the last part below uses 4000.jpg
        // again.
        const QString path = QStringLiteral("/g/src/%1.jpg").arg(4000 + limit);
        serve(path, int(size));
        const QString destination = QDir(album).filePath(QFileInfo(path).fileName());
        {
            // The download's temporary file and the album lie on a disk with `limit` bytes left.
            lumaret::test::FullDisk disk({foundation::Paths::temporaryDirectory(), album}, limit);
            add(path, destination);
            ASSERT_EVENTUALLY(idle());
        }

        EXPECT_TRUE(recorder.events.contains(QStringLiteral("fail ") + QFileInfo(path).fileName()))
            << recorder.events.join(u',').toStdString();
        EXPECT_FALSE(QFileInfo::exists(destination));
        EXPECT_TRUE(temporaryDownloads().isEmpty()) << temporaryDownloads().join(u' ').toStdString();
        ASSERT_EQ(manager.recentFailures().size(), 1);
        // The reason is checked for this text, not as a whole message.
        EXPECT_TRUE(manager.recentFailures().first().message.contains(QStringLiteral("the disk is full")))
            << manager.recentFailures().first().message.toStdString();
    }
    // With room again the same file comes whole.
    const QString path = QStringLiteral("/g/src/4000.jpg");
    // Served again, so the board sends the same path whole.
    const QByteArray body = serve(path, int(size));
    add(path, QDir(album).filePath(QStringLiteral("4000.jpg")));
    ASSERT_EVENTUALLY(recorder.events.contains(QStringLiteral("finish 4000.jpg")));
    EXPECT_EQ(readFile(QDir(album).filePath(QStringLiteral("4000.jpg"))), body);
}

// A file in the album cut short (by a full disk or a crash in an older run) is not "already there".
TEST(DownloadCompleteness, AFileCutShortIsNotCountedAsThere)
{
    const QString folder = QDir(testHome()).filePath(QStringLiteral("completeness"));
    QDir().mkpath(folder);
    // Real files: their structure is walked, not only their first and last bytes looked at.
    const QByteArray jpeg = readFile(fixturePath(QStringLiteral("board/g/1399022200456.jpg")));
    const QByteArray png = readFile(fixturePath(QStringLiteral("board/g/1399022071123.png")));
    const QByteArray gif = readFile(fixturePath(QStringLiteral("board/g/1399022300789.gif")));
    ASSERT_FALSE(jpeg.isEmpty() || png.isEmpty() || gif.isEmpty());
    // An EBML header holding 4 bytes, then a segment whose 8-byte size says it holds 100 bytes.
    const QByteArray webmHead = QByteArray("\x1A\x45\xDF\xA3\x84\x42\x86\x81\x01"
                                           "\x18\x53\x80\x67"
                                           "\x01\x00\x00\x00\x00\x00\x00\x64",
                                           21);
    // Exactly the 100 bytes the segment names, so cutting to 80 bytes ends inside it.
    const QByteArray webm = webmHead + QByteArray(100, 'w');
    const QByteArray recorded = recordedWebM();
    const QByteArray pdf = pdfDocument();
    // Flash, as the boards served it: plain, zlib-compressed and LZMA-compressed, each naming its length.
    const QByteArray movie = QByteArray(3000, 'm');
    // A 32-bit number, low byte first: 3008 gives C0 0B 00 00.
    const auto le32 = [](quint32 v) { return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF) + char((v >> 16) & 0xFF) + char(v >> 24); };
    // The length named is the whole file's: 8 header bytes and 3000 bytes of movie.
    const QByteArray swf = "FWS\x0A" + le32(8 + movie.size()) + movie;
    // qCompress puts a 4-byte length before the zlib stream; mid(4) removes it, leaving the stream
    // alone after the header.
    const QByteArray cws = "CWS\x0A" + le32(8 + movie.size()) + qCompress(movie).mid(4);
    const QByteArray lzma(900, 'z');
    // The named length, then the payload's own length (900), five more bytes, and the 900-byte
    // payload.
    const QByteArray zws = "ZWS\x0D" + le32(8 + movie.size()) + le32(lzma.size()) + QByteArray(5, '\x5D') + lzma;
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        // Only the file's layout matters here, not the pixel values.
        QImage(20, 10, QImage::Format_RGB32).save(&buffer, "BMP");
    }
    struct Case {
        const char *name;
        QByteArray bytes;
        bool complete;
    };
    const Case cases[] = {
        {"whole.jpg", jpeg, true},
        {"cut.jpg", jpeg.left(300), false},
        {"empty.jpg", QByteArray(), false},
        {"whole.png", png, true},
        {"cut.png", png.left(png.size() - 20), false},
        {"whole.gif", gif, true},
        {"cut.gif", gif.left(100), false},
        {"whole.webm", webm, true},
        {"cut.webm", webm.left(80), false},
        {"empty.webm", QByteArray(), false},
        // Bytes after the end mark belong to a whole file; the end is found where it is.
        {"trailer.jpg", withTrailer(jpeg, 120), true},
        {"trailer.png", withTrailer(png, 64), true},
        {"trailer.gif", withTrailer(gif, 64), true},
        {"trailer-cut.jpg", withTrailer(jpeg, 120).left(400), false},
        // A recording that does not say its length: whole up to its last element, cut inside one.
        {"recorded.webm", recorded, true},
        {"recorded-cut.webm", recorded.left(recorded.size() - 100), false},
        {"whole.pdf", pdf, true},
        {"cut.pdf", pdf.left(pdf.size() / 2), false},
        {"cut-near-end.pdf", pdf.left(pdf.size() - 10), false},
        {"whole.swf", swf, true},
        {"cut.swf", swf.left(swf.size() - 1), false},
        {"whole-zlib.swf", cws, true},
        {"cut-zlib.swf", cws.left(cws.size() - 4), false},
        {"whole-lzma.swf", zws, true},
        {"cut-lzma.swf", zws.left(zws.size() - 1), false},
        {"whole.bmp", bmp, true},
        {"cut.bmp", bmp.left(bmp.size() - 2), false},
    };
    // Each case is written to its own file and judged by its bytes alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(folder).filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFile(path, c.bytes));
        EXPECT_EQ(DownloadManager::isCompleteFile(path), c.complete);
    }
    // A file that is not there is not complete.
    EXPECT_FALSE(DownloadManager::isCompleteFile(QDir(folder).filePath(QStringLiteral("missing.jpg"))));
    // Neither is a folder.
    EXPECT_FALSE(DownloadManager::isCompleteFile(folder));
}

// Leftovers of downloads cut off by a kill go at the next start; files of running downloads stay.
TEST_F(DownloadQueueTest, LeftoverPartialFilesAreRemovedButNotThoseOfRunningDownloads)
{
    const QString temporary = foundation::Paths::temporaryDirectory();
    // Named like a download's temporary file, so the sweep must take it.
    const QString leftover = QDir(temporary).filePath(QStringLiteral("downloads-0b7e9ad2-0d4e-4c1f-9a59-1f1d0d3c2a11"));
    // A hidden staging file inside the album, which the sweep also removes.
    const QString staging = QDir(album).filePath(QStringLiteral(".downloads-5d0b1c2e-7f7a-4b44-8f0e-7e2b8f0c9d33"));
    // A temporary file of another name, which stays.
    const QString other = QDir(temporary).filePath(QStringLiteral("keep.tmp"));
    // A finished file in the album, which stays even though it holds the same text.
    const QString photo = QDir(album).filePath(QStringLiteral("1.jpg"));
    for (const QString &path : {leftover, staging, other, photo})
        ASSERT_TRUE(writeFile(path, "partial"));

    const QString path = QStringLiteral("/g/src/5000.jpg");
    serve(path);
    // Delayed so the download is still running, holding its own temporary file, during the sweep.
    board.setFault(path, Fault::delayedBy(3000));
    add(path, QDir(album).filePath(QStringLiteral("5000.jpg")));
    ASSERT_EVENTUALLY(recorder.events.contains(QStringLiteral("start 5000.jpg")));   // its file is made
    ASSERT_EQ(temporaryDownloads().size(), 2);   // the leftover and the running download's file

    // The sweep runs in this same process, while the download is running.
    Download::removeLeftoverPartialFiles();
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(photo));
    ASSERT_EQ(temporaryDownloads().size(), 1) << "the running download lost its file";
    // Faults cleared and downloads cancelled so nothing runs on after the test.
    board.clearFaults();
    manager.cancelAll();
    QFile::remove(other);
}

TEST(DownloadSweep, ChildSweepsLeftovers)
{
    const QString home = qEnvironmentVariable("LUMARET_SWEEP_CHILD_HOME");
    // Runs only as the child of the test below, which sets this variable.
    if (home.isEmpty())
        GTEST_SKIP() << "started by DownloadQueueTest.ASweepOfAnotherInstanceNeverTakesTheFileOfARunningDownload only";
    // Set before the sweep, so the sweep works on the parent test's home.
    qputenv("LUMARET_HOME", home.toUtf8());
    Download::removeLeftoverPartialFiles();
}

// Another instance starting sweeps for leftovers of downloads, right after a running download made its
// file: that file is never taken, and the download lands whole.
TEST_F(DownloadQueueTest, ASweepOfAnotherInstanceNeverTakesTheFileOfARunningDownload)
{
    const QString path = QStringLiteral("/g/src/5100.jpg");
    const QByteArray body = serve(path);
    // The child test run is handed to SweepBeforeLock with the "/downloads-" marker; swept() tells
    // below whether it ran.
    lumaret::test::SweepBeforeLock race(QStringLiteral("/downloads-"), [] {
        const lumaret::test::ChildRun child = lumaret::test::runChildTest(
            "DownloadSweep.ChildSweepsLeftovers", QStringLiteral("LUMARET_SWEEP_CHILD_HOME"), testHome());
        // The child must end by itself, normally and with code 0; the last 600 bytes of its error
        // output show why not.
        EXPECT_TRUE(child.ended && child.status == QProcess::NormalExit && child.code == 0) << child.err.right(600).toStdString();
        // The OK line proves the child test ran its sweep rather than being skipped, which gtest
        // reports on a different line.
        EXPECT_TRUE(child.out.contains("[       OK ] DownloadSweep.ChildSweepsLeftovers")) << child.out.right(600).toStdString();
    });
    add(path, QDir(album).filePath(QStringLiteral("5100.jpg")));
    ASSERT_EVENTUALLY(idle());
    EXPECT_TRUE(race.swept()) << "no download locked its file";
    // Exactly one start, its finish and "all": the sweep made no failure.
    EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("start 5100.jpg"), QStringLiteral("finish 5100.jpg"), QStringLiteral("all")}));
    EXPECT_EQ(readFile(QDir(album).filePath(QStringLiteral("5100.jpg"))), body);
    EXPECT_TRUE(temporaryDownloads().isEmpty());
}

TEST(DownloadDestination, FileNamesFromAddressesStayInsideTheirFolder)
{
    // Only the text of the result is compared, so this folder need not exist.
    const QString folder = QStringLiteral("/home/u/Gallery/Cats");
    struct Case {
        const char *url;
        const char *expected;   // file name inside the folder; empty: refused
    };
    const Case cases[] = {
        {"https://i.example/g/1399022071123.jpg", "1399022071123.jpg"},
        {"https://i.example/g/thumbs/1399022071123s.jpg?x=1#f", "1399022071123s.jpg"},
        {"https://i.example/g/..%2F..%2F..%2Fetc%2Fpasswd", "_.._.._etc_passwd"},
        {"https://i.example/g/..", ""},
        {"https://i.example/g/.hidden.png", "hidden.png"},
        {"https://i.example/g/", ""},
        {"https://i.example/g/a%20b%3Bc%00.webm", "a_b_c_.webm"},
        {"https://i.example/g/%E2%82%AC.gif", "_.gif"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const QString destination = DownloadManager::destinationInFolder(folder, QUrl(QString::fromLatin1(c.url)));
        // An empty expected name means the address must be refused.
        if (!*c.expected) {
            EXPECT_TRUE(destination.isEmpty()) << destination.toStdString();
            continue;
        }
        EXPECT_EQ(destination, folder + u'/' + QString::fromLatin1(c.expected));
        // The file's folder is exactly the given one, with no escape through "..".
        EXPECT_EQ(QFileInfo(destination).absolutePath(), folder);
    }
}

// A board that names no length and hangs up part way: the answer looks whole to the client, so only the
// file tells. Each cut file fails as incomplete and never reaches the album; the same files sent whole
// without a length still arrive.
TEST_F(DownloadQueueTest, AnAnswerCutShortWithoutALengthIsAFailedDownload)
{
    QList<QPair<QString, QByteArray>> files;
    for (const char *name : {"1399022400123.jpg", "1399022071123.png", "1399022300789.gif", "1399025019744.webm"})
        files.append({QString::fromLatin1(name), readFile(fixturePath(QStringLiteral("board/g/") + QString::fromLatin1(name)))});
    files.append({QStringLiteral("1399022500000.pdf"), pdfDocument()});
    files.append({QStringLiteral("1399022600000.webm"), recordedWebM()});
    // Whole files with bytes after their end: whole without a length too.
    files.append({QStringLiteral("1399022700000.jpg"), withTrailer(files.at(0).second, 120)});
    files.append({QStringLiteral("1399022700001.png"), withTrailer(files.at(1).second, 64)});
    files.append({QStringLiteral("1399022700002.gif"), withTrailer(files.at(2).second, 64)});
    // std::as_const keeps the range loop from detaching the list.
    for (const auto &[file, whole] : std::as_const(files)) {
        SCOPED_TRACE(file.toStdString());
        recorder.events.clear();
        recorder.allDone = 0;
        manager.clearRecentFailures();
        ASSERT_FALSE(whole.isEmpty());
        const QString cutPath = QStringLiteral("/g/src/cut-") + file;
        const QString wholePath = QStringLiteral("/g/src/") + file;
        board.setContent(cutPath, whole, "application/octet-stream");
        board.setContent(wholePath, whole, "application/octet-stream");
        // The answer names no length and stops part way, so only the file's own structure shows it
        // is cut.
        board.setFault(cutPath, Fault::truncatedWithoutLength());
        // A default Fault with only omitLength set: the file is sent whole, but with no length.
        Fault unannounced;
        unannounced.omitLength = true;
        board.setFault(wholePath, unannounced);
        const QString cutDestination = QDir(album).filePath(QStringLiteral("cut-") + file);
        const QString wholeDestination = QDir(album).filePath(file);
        add(cutPath, cutDestination);
        add(wholePath, wholeDestination);
        ASSERT_EVENTUALLY(idle());

        EXPECT_TRUE(recorder.events.contains(QStringLiteral("fail cut-") + file)) << recorder.events.join(u',').toStdString();
        EXPECT_FALSE(QFileInfo::exists(cutDestination));
        // Only the cut file fails; the whole one sent without a length finishes.
        ASSERT_EQ(manager.recentFailures().size(), 1);
        EXPECT_EQ(manager.recentFailures().first().message, QStringLiteral("The file arrived incomplete."));
        EXPECT_TRUE(recorder.events.contains(QStringLiteral("finish ") + file)) << recorder.events.join(u',').toStdString();
        EXPECT_EQ(readFile(wholeDestination), whole);
        EXPECT_TRUE(temporaryDownloads().isEmpty()) << temporaryDownloads().join(u' ').toStdString();
    }
}

// A cut answer that did name its length breaks off inside a good answer: the same reason, not a lost
// connection.
TEST_F(DownloadQueueTest, AnAnswerCutShortOfItsLengthSaysTheFileArrivedIncomplete)
{
    const QString path = QStringLiteral("/g/src/1399022400123.jpg");
    board.setContent(path, readFile(fixturePath(QStringLiteral("board/g/1399022400123.jpg"))), "image/jpeg");
    // This answer names its length and stops before reaching it.
    board.setFault(path, Fault::truncated());
    add(path, QDir(album).filePath(QStringLiteral("1399022400123.jpg")));
    ASSERT_EVENTUALLY(idle());
    ASSERT_EQ(manager.recentFailures().size(), 1);
    // The same message as for a cut answer without a length.
    EXPECT_EQ(manager.recentFailures().first().message, QStringLiteral("The file arrived incomplete."));
    EXPECT_FALSE(QFileInfo::exists(QDir(album).filePath(QStringLiteral("1399022400123.jpg"))));
}
