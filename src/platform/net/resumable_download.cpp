#include "platform/net/resumable_download.h"

#include "platform/foundation/file_in_use.h"
#include "platform/foundation/whole_file.h"
#include "platform/net/http_client.h"
#include "platform/net/transport.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>

namespace net {

ResumableDownload::ResumableDownload(const QUrl &url, const QString &targetPath, QObject *parent)
    : QObject(parent)
    , m_url(url)
    , m_target(targetPath)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { fail(tr("The download timed out.")); });
}

ResumableDownload::~ResumableDownload()
{
    m_cancelled = true;
    stopReply();
}

void ResumableDownload::start()
{
    if (m_reply || m_waiting || m_judging || m_finished || m_cancelled)
        return;
    const QString scheme = m_url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        QMetaObject::invokeMethod(this, [this] { fail(tr("Only http and https addresses can be downloaded.")); },
                                  Qt::QueuedConnection);
        return;
    }
    QDir().mkpath(QFileInfo(m_target).absolutePath());
    const QString partial = partialPathFor(m_target);
    // The partial file is locked before it is written: a part left by an earlier try is marked as it is,
    // a new one is made already locked, so another instance's sweep of leftovers never takes it from under
    // the download. A part that went between its finding and its lock is made anew.
    auto mark = std::make_unique<foundation::FileInUse>(partial);
    if (!mark->isLocked() || !QFileInfo::exists(partial)) {
        mark.reset();
        int error = 0;
        foundation::FileInUse made = foundation::FileInUse::createFile(partial, &error);
        if (!made.isLocked()) {
            QMetaObject::invokeMethod(this, [this, e = qt_error_string(error)] { fail(tr("Cannot write the file: %1").arg(e)); },
                                      Qt::QueuedConnection);
            return;
        }
        mark = std::make_unique<foundation::FileInUse>(std::move(made));
    }
    m_file = std::make_unique<QFile>(partial);
    if (!m_file->open(QIODevice::ReadWrite)) {
        QMetaObject::invokeMethod(this, [this, e = m_file->errorString()] { fail(tr("Cannot write the file: %1").arg(e)); },
                                  Qt::QueuedConnection);
        return;
    }
    m_mark = std::move(mark);
    m_offset = m_restarted ? 0 : m_file->size();
    if (m_restarted)
        m_file->resize(0);
    m_written = m_offset;
    m_accepted = false;
    m_expected = -1;

    m_waiting = true;
    // The wait for the network library counts against the time-out: a warm-up that never ends fails the
    // download as a connection that never answers would.
    m_timer->start(m_timeoutMs);
    HttpClient::shared()->whenTransportReady(this, [this] {
        m_waiting = false;
        send();
    });
}

void ResumableDownload::send()
{
    if (m_finished || m_cancelled)
        return;
    HttpClient *client = HttpClient::shared();
    transport::Transport *transport = client->transport();
    if (!transport) {
        const QString why = client->transportError();
        QMetaObject::invokeMethod(this, [this, why] { fail(tr("The network library could not be loaded: %1").arg(why)); },
                                  Qt::QueuedConnection);
        return;
    }
    transport::Request request;
    request.url = m_url;
    request.userAgent = client->userAgent();
    request.redirects = transport::RedirectPolicy::NoLessSafe;
    if (m_offset > 0)
        request.headers.append({QByteArrayLiteral("Range"), "bytes=" + QByteArray::number(m_offset) + '-'});
    transport::Events events;
    events.metaData = [this] { onMetaData(); };
    events.readyRead = [this] { onReadyRead(); };
    events.finished = [this] { onFinished(); };
    m_reply.reset(transport->start(request, std::move(events)));
    m_timer->start(m_timeoutMs);
}

void ResumableDownload::onMetaData()
{
    if (!m_reply || m_accepted)
        return;
    const int status = m_reply->statusCode();
    if (status == 0 || (status >= 300 && status < 400))
        return;   // not the final answer yet
    if (status == 206 && m_offset > 0) {
        // "bytes START-END/TOTAL": only a continuation of exactly our partial file is appended.
        static const QRegularExpression range(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)\\z"));
        const auto m = range.match(QString::fromLatin1(m_reply->header("Content-Range")).trimmed());
        if (!m.hasMatch() || m.captured(1).toLongLong() != m_offset) {
            fail(tr("The server sent a part of the file that does not fit."));
            return;
        }
        m_expected = m.captured(3).toLongLong();
        m_file->seek(m_offset);
    } else if (status >= 200 && status < 300) {
        // The whole file again: start the partial file over.
        m_offset = 0;
        m_written = 0;
        m_file->resize(0);
        m_file->seek(0);
        m_expected = m_reply->contentLength();
    } else if (status == 416 && m_offset > 0 && !m_restarted) {
        // Our partial file does not fit the file the server has now: start over once.
        stopReply();
        m_restarted = true;
        m_file.reset();
        m_mark.reset();
        start();
        return;
    } else {
        fail(status == 404 ? tr("The file was not found on the server (404).")
                           : tr("The server answered with status %1.").arg(status));
        return;
    }
    if (m_expected > m_maxBytes) {
        fail(tr("The file is too large."));
        return;
    }
    m_accepted = true;
}

void ResumableDownload::onReadyRead()
{
    if (!m_reply)
        return;
    if (!m_accepted)
        onMetaData();
    if (!m_reply || !m_accepted)
        return;
    const QByteArray chunk = m_reply->readAvailable();
    if (chunk.isEmpty())
        return;
    m_timer->start(m_timeoutMs);
    if (m_written + chunk.size() > m_maxBytes || (m_expected >= 0 && m_written + chunk.size() > m_expected)) {
        fail(tr("The server sent more than the file's size."));
        return;
    }
    if (m_file->write(chunk) != chunk.size()) {
        fail(tr("Cannot write the file: %1").arg(m_file->errorString()));
        return;
    }
    m_written += chunk.size();
    if (m_progress)
        m_progress(chunk.size(), m_written, m_expected);
}

void ResumableDownload::onFinished()
{
    if (!m_reply || m_cancelled || m_finished)
        return;
    onReadyRead();
    if (!m_reply)
        return;   // failed while reading
    const bool error = m_reply->error() != transport::Error::None;
    const QString errorText = m_reply->errorString();
    if (!m_accepted) {
        onMetaData();
        if (!m_reply)
            return;
    }
    stopReply();
    if (error && !m_accepted) {
        fail(errorText);
        return;
    }
    // Cut short: keep the partial file for a later continuation, but never call it done.
    if (error || (m_expected >= 0 && m_written != m_expected) || m_written == 0) {
        fail(error ? errorText : tr("The download ended before the whole file arrived."));
        return;
    }
    m_file->flush();
    m_file->close();
    if (m_expected >= 0) {
        moveIntoPlace();
        return;
    }
    // No length was named, so the answer ended where the connection did: only the file's own structure
    // tells whether that was its end. It is judged off the main thread; a cut file stays partial.
    m_judging = true;
    QPointer<ResumableDownload> self(this);
    QThreadPool::globalInstance()->start([self, partial = partialPathFor(m_target)] {
        const bool cut = foundation::judgeFileWholeness(partial) == foundation::Wholeness::Cut;
        QMetaObject::invokeMethod(qApp, [self, cut] {
            if (!self || self->m_cancelled || self->m_finished)
                return;
            self->m_judging = false;
            if (cut)
                self->fail(tr("The download ended before the whole file arrived."));
            else
                self->moveIntoPlace();
        }, Qt::QueuedConnection);
    });
}

void ResumableDownload::moveIntoPlace()
{
    const QString finalPath = m_finalPath ? m_finalPath(m_written) : m_target;
    QFile::remove(finalPath);
    if (!QFile::rename(partialPathFor(m_target), finalPath)) {
        fail(tr("Cannot move the downloaded file into place."));
        return;
    }
    m_file.reset();
    m_mark.reset();
    m_finished = true;
    if (m_success)
        m_success(finalPath);
}

void ResumableDownload::fail(const QString &message)
{
    if (m_finished || m_cancelled)
        return;
    stopReply();
    if (m_file)
        m_file->close();
    m_file.reset();
    m_mark.reset();
    m_finished = true;
    if (m_failure)
        m_failure(message);
}

void ResumableDownload::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    stopReply();
    if (m_file)
        m_file->close();
    m_file.reset();
    m_mark.reset();
}

void ResumableDownload::stopReply()
{
    m_timer->stop();
    if (m_reply) {
        // Deleting the reply ends its calls.
        std::unique_ptr<transport::Reply> reply = std::move(m_reply);
        reply->abort();
    }
}

} // namespace net
