// The watcher's checks against the service and the timer that runs them.
#include "screens/KVRThreadWatcher.h"

#include "common/KVRSharedMethods.h"
#include "model/KVRModelServices.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_client.h"
#include "service/KVR4ChanAPI.h"

#include <QThread>
#include <QTimer>

namespace {

const QString kNo = QStringLiteral("no");
const QString kBoard = QStringLiteral("board");
const QString kLastModified = QStringLiteral("LastModified");
const QString kHas404d = QStringLiteral("has404d");
const QString kViewed = QStringLiteral("Viewed");
const QString kImages = QStringLiteral("images");
const QString kReplies = QStringLiteral("replies");

} // namespace

// One round: the threads to ask about, taken from the list when the round started, and how far it got.
struct KVRThreadWatcher::Check {
    struct Thread {
        QString identifier;
        QString board;
        QString lastModified;
    };
    QList<Thread> threads;
    qsizetype next = 0;
    QElapsedTimer age;
};

std::optional<KVRThreadWatcher::RoundProgress> KVRThreadWatcher::roundProgress() const
{
    if (!m_check || m_check->next <= 0)
        return std::nullopt;
    const qsizetype index = m_check->next - 1;
    const Check::Thread &t = m_check->threads.at(index);
    return RoundProgress{t.board, t.identifier, index, m_check->threads.size(), m_check->age.elapsed()};
}

void KVRThreadWatcher::setupTimerWithInterval(double interval)
{
    // The timer must run on the watcher's own (main) thread; a call from elsewhere is handed over.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, interval] { setupTimerWithInterval(interval); }, Qt::QueuedConnection);
        return;
    }
    destroyTimer();
    m_watchTimer = foundation::Timer::scheduledTimer(interval, true, [this](foundation::Timer &) { updateWatcher(); });
}

void KVRThreadWatcher::destroyTimer()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { destroyTimer(); }, Qt::QueuedConnection);
        return;
    }
    if (!m_watchTimer)
        return;
    m_watchTimer->invalidate();
    // The timer may be the one running this call (a check that changes the settings): delete it later.
    m_watchTimer.release()->deleteLater();
}

bool KVRThreadWatcher::isTimerRunning() const
{
    return m_watchTimer && m_watchTimer->isValid();
}

double KVRThreadWatcher::timerInterval() const
{
    return isTimerRunning() ? m_watchTimer->timeInterval() : 0.0;
}

void KVRThreadWatcher::updateWatcher()
{
    checkForUpdates();
}

void KVRThreadWatcher::hideActivity()
{
    KVRSharedMethods::setStatusBarActivityIndicatorVisible(false);
}

void KVRThreadWatcher::checkForUpdates()
{
    // A round is under way (the timer fired again, or the user refreshed): it is joined, not doubled.
    if (m_check)
        return;
    auto check = std::make_shared<Check>();
    for (const QVariant &entry : std::as_const(m_watchedThreads)) {
        const QVariantMap record = entry.toMap();
        // Gone threads are final; a record that names no valid thread is never requested.
        if (foundation::UserDefaults::boolValue(record.value(kHas404d)) || !isValidRecord(record))
            continue;
        check->threads.append({textForm(record.value(kNo)), record.value(kBoard).toString(),
                               record.value(kLastModified).toString()});
    }
    if (check->threads.isEmpty())
        return;
    if (!m_api)
        m_api = std::make_unique<KVR4ChanAPI>();
    check->age.start();
    m_check = check;
    afterSpacing([this] { checkNext(); });
}

void KVRThreadWatcher::afterSpacing(std::function<void()> step)
{
    if (!m_paceTimer) {
        m_paceTimer = new QTimer(this);
        m_paceTimer->setSingleShot(true);
        m_paceTimer->setTimerType(Qt::PreciseTimer);
        connect(m_paceTimer, &QTimer::timeout, this, [this] {
            // A precise timer may still come a hair early: wait out the rest.
            const qint64 left = m_lastAnswer.isValid() ? requestSpacing().count() - m_lastAnswer.elapsed() : 0;
            if (left > 0) {
                m_paceTimer->start(int(left));
                return;
            }
            if (auto step = std::exchange(m_pendingStep, nullptr))
                step();
        });
    }
    m_pendingStep = std::move(step);
    const qint64 left = m_lastAnswer.isValid() ? requestSpacing().count() - m_lastAnswer.elapsed() : 0;
    m_paceTimer->start(int(std::max<qint64>(0, left)));
}

void KVRThreadWatcher::endRound()
{
    m_check.reset();
    Q_EMIT roundProgressChanged();
    tellDelegate();
}

void KVRThreadWatcher::checkNext()
{
    const std::shared_ptr<Check> check = m_check;
    if (!check)
        return;
    // A thread removed from the list, or found gone, since the round began is not asked about.
    while (check->next < check->threads.size()) {
        const Check::Thread &t = check->threads.at(check->next);
        const std::optional<QVariantMap> stored = dictionaryForPostWithIdentifierOnBoard(t.identifier, t.board);
        if (stored && !foundation::UserDefaults::boolValue(stored->value(kHas404d)))
            break;
        ++check->next;
    }
    if (check->next >= check->threads.size()) {
        endRound();
        return;
    }
    const Check::Thread t = check->threads.at(check->next++);
    Q_EMIT roundProgressChanged();
    const QUrl url(m_api->postsURLWithBoardThread(t.board, t.identifier));
    net::RequestOptions options;
    options.ifModifiedSince = t.lastModified.toLatin1();

    net::HttpClient::shared()->head(
        url, options,
        [this, check, t](const net::HttpResponse &response) {
            m_lastAnswer.restart();
            if (check != m_check)
                return;
            const QString lastModified = response.headerText("Last-Modified");
            if (!response.hasHeader("Last-Modified") || lastModified != t.lastModified) {
                const QString newLastModified = response.hasHeader("Last-Modified") ? lastModified : QString();
                afterSpacing([this, t, newLastModified] {
                    threadChanged(t.identifier, t.board, t.lastModified, newLastModified);
                });
                return;
            }
            afterSpacing([this] { checkNext(); });
        },
        [this, check, t](const net::HttpError &error) {
            m_lastAnswer.restart();
            hideActivity();
            if (error.statusCode() == 404)
                mergeThreadWithDictionaryLastModifiedForIdentifierOnBoard({{kHas404d, true}}, t.lastModified,
                                                                          t.identifier, t.board);
            if (check == m_check)
                afterSpacing([this] { checkNext(); });
        });
}

// The HEAD said the thread changed (or gave no date to tell): fetch it and take the opening post's
// figures. `lastModified` is empty when the answer carried none; the stored date then stays, so the next
// check asks again, and the thread becomes unviewed only when its figures moved.
void KVRThreadWatcher::threadChanged(const QString &identifier, const QString &board,
                                     const QString &storedLastModified, const QString &lastModified)
{
    const QUrl url(m_api->postsURLWithBoardThread(board, identifier));
    net::RequestOptions options;
    options.ifModifiedSince = storedLastModified.toLatin1();
    const std::shared_ptr<Check> check = m_check;
    // The round goes on once the fetch is answered, whatever it brought.
    const auto next = [this, check] {
        m_lastAnswer.restart();
        if (check && check == m_check)
            afterSpacing([this] { checkNext(); });
    };
    net::HttpClient::shared()->getJsonValue(
        url, options,
        [this, identifier, board, lastModified, next](const net::HttpResponse &, const QVariant &json) {
            next();
            hideActivity();
            const QVariantList posts = json.toMap().value(QStringLiteral("posts")).toList();
            if (posts.isEmpty() || posts.first().typeId() != QMetaType::QVariantMap) {
                foundation::log(QStringLiteral("Watched thread /%1/%2 answered without posts; left as it was.")
                                    .arg(board, identifier));
                return;
            }
            QVariantMap figures = posts.first().toMap();
            // A thread in the older form has no counts of its own: its posts are counted.
            const kvrmodel::ThreadCounts counts = kvrmodel::threadCounts(posts);
            figures.insert(kReplies, counts.replies);
            figures.insert(kImages, counts.images);
            QString newLastModified = lastModified;
            if (lastModified.isEmpty()) {
                const std::optional<QVariantMap> stored = dictionaryForPostWithIdentifierOnBoard(identifier, board);
                if (!stored)
                    return;
                const bool moved = stored->value(kImages).toLongLong() != figures.value(kImages).toLongLong()
                    || stored->value(kReplies).toLongLong() != figures.value(kReplies).toLongLong();
                if (!moved)
                    return;
                newLastModified = stored->value(kLastModified).toString();
            }
            figures.insert(kViewed, false);
            updateThreadWithDictionaryLastModifiedForIdentifierOnBoardAtStart(figures, newLastModified, identifier,
                                                                              board, true);
        },
        [this, next](const net::HttpError &) {
            next();
            hideActivity();
            foundation::log(QStringLiteral("FAILED"));
        });
}
