#pragma once

// A tiny HTTP/1.1 server on loopback for the benchmarks that load screens over real HTTP: each request's
// method and path go to a handler that answers a status, extra header lines and a body. The server is the
// service, not the app: it runs on a thread of its own, so serving (and writing megabytes to a socket) is
// never counted as the app's main-thread work. The handler is called on that thread.
#include <QByteArray>
#include <QString>
#include <QThread>
#include <QVariantMap>
#include <functional>

class QObject;

namespace lumaret::bench {

struct LoopbackAnswer {
    int status = 404;
    QByteArray headers;   // extra header lines, each ending in "\r\n"
    QByteArray body;
};

class LoopbackServer
{
public:
    using Handler = std::function<LoopbackAnswer(const QByteArray &method, const QString &path)>;
    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // Runs `work` on the server's thread and waits for it: answers made ahead (before a clock runs) are
    // made there too, so their memory is the server's and not the app's.
    void runOnServerThread(const std::function<void()> &work);

private:
    QThread m_thread;
    QObject *m_runner = nullptr;  // lives on m_thread: what runOnServerThread runs on
    QObject *m_context = nullptr; // lives on m_thread; owns the listening socket and the connections
    quint16 m_port = 0;
};

// Makes `server` the board the app talks to: the API addresses `addresses` (written as an APIURLs.plist
// into `folder`), all three media hosts, plain HTTP; then the settings are loaded again.
void useAsBoard(const LoopbackServer &server, const QString &folder, const QVariantMap &addresses);

// Pumps the event loop until `condition` holds or `ms` pass; answers whether it held.
bool waitFor(const std::function<bool()> &condition, int ms);

} // namespace lumaret::bench
