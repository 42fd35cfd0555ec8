/*
 * Serves HTTP from a Server object that lives on its own thread. The constructor starts the
 * thread, creates the Server there through a blocking call and reads its port back; the destructor
 * deletes the Server there the same way before it stops the thread. The Server keeps incoming
 * bytes per socket and answers each complete request head. waitFor pumps the caller's events, and
 * useAsBoard points the app at the server through environment variables, a plist and a reload of
 * the settings.
 */
#include "support/loopback_server.h"

#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace lumaret::bench {

namespace {

// Reads each connection's requests as they come and writes the handler's answers, keep-alive.
class Server : public QObject
{
public:
    explicit Server(LoopbackServer::Handler handler)
        : m_handler(std::move(handler))
    {
        // No port is given, so the system picks a free one; port() reports which.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop
            // drains them all.
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
                connect(s, &QTcpSocket::disconnected, s, [this, s] {
                    // The buffer entry goes with the socket, so the hash never keeps a deleted
                    // socket's pointer.
                    m_buffer.remove(s);
                    s->deleteLater();
                });
            }
        });
    }
    ~Server() override
    {
        // The connections end first, their handlers unhooked: a socket closing says it disconnected, and
        // what that handler uses would already be gone.
        for (QTcpSocket *s : m_server.findChildren<QTcpSocket *>()) {
            s->disconnect();
            delete s;
        }
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void answer(QTcpSocket *s)
    {
        // Bytes are added before parsing, so a head split across reads waits in the buffer for the
        // next readyRead.
        m_buffer[s] += s->readAll();
        QByteArray &buf = m_buffer[s];
        // Answers every complete head already buffered, so two pipelined requests in one read get
        // two replies.
        for (;;) {
            const int end = buf.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buf.left(end);
            // The + 4 drops the blank line that ends the head.
            buf.remove(0, end + 4);
            // A line such as "GET /a/thread/5000.json HTTP/1.1" splits into method, path and
            // version; a short line yields empty values.
            const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
            const QByteArray method = requestLine.value(0);
            const QString path = QString::fromLatin1(requestLine.value(1));
            const LoopbackAnswer a = m_handler(method, path);
            // Any status other than 200 gets the reason "Not Found".
            QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) + (a.status == 200 ? " OK\r\n" : " Not Found\r\n");
            reply += a.headers;
            reply += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: keep-alive\r\n\r\n";
            s->write(reply);
            // HEAD gets the body's Content-Length but no body.
            if (method != "HEAD")
                s->write(a.body); // shared with the handler's answer, not copied into the header's buffer
        }
    }

    LoopbackServer::Handler m_handler;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffer;
};

} // namespace

LoopbackServer::LoopbackServer(Handler handler)
{
    m_thread.setObjectName(QStringLiteral("loopback server"));
    m_runner = new QObject;
    // Moving the runner before start() makes queued calls on it run on m_thread.
    m_runner->moveToThread(&m_thread);
    m_thread.start();
    // Capturing by reference holds because the call blocks until the lambda returns, so m_port is
    // set before the constructor ends.
    runOnServerThread([&] {
        auto *server = new Server(std::move(handler));
        m_port = server->port();
        m_context = server;
    });
}

LoopbackServer::~LoopbackServer()
{
    // The Server and its sockets belong to the server thread, so they are deleted there before
    // that thread stops.
    runOnServerThread([this] { delete m_context; });
    m_runner->deleteLater(); // deleted on its thread as the thread ends
    m_thread.quit();
    m_thread.wait();
}

void LoopbackServer::runOnServerThread(const std::function<void()> &work)
{
    // Blocks the caller until the work is done; calling it from the server thread itself would
    // deadlock.
    QMetaObject::invokeMethod(m_runner, work, Qt::BlockingQueuedConnection);
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    QDeadlineTimer deadline(ms);
    // The condition is checked before the deadline, so a condition already true passes even with
    // ms = 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void useAsBoard(const LoopbackServer &server, const QString &folder, const QVariantMap &addresses)
{
    const QString plist = QDir(folder).filePath(QStringLiteral("APIURLs.plist"));
    foundation::Plist::writeFile(plist, addresses);
    qputenv("LUMARET_API_URLS", plist.toUtf8());
    // The same host is given three times, once for each of the three media hosts.
    const QString hosts = server.host() + QLatin1Char(',') + server.host() + QLatin1Char(',') + server.host();
    qputenv("LUMARET_MEDIA_HOSTS", hosts.toUtf8());
    // Plain HTTP matches the server; settings are loaded again so they pick up the new environment
    // and default.
    foundation::UserDefaults::standard().setBoolForKey(false, KVRSettingKey::UseHTTPS);
    KVRSettingsManager::sharedManager()->loadSettings();
}

} // namespace lumaret::bench
