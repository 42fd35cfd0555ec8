#pragma once

// A tiny HTTP/1.1 server on loopback for the benchmarks that load screens over real HTTP: each request's
// method and path go to a handler that answers a status, extra header lines and a body.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

namespace lumaret::bench {

struct LoopbackAnswer {
    int status = 404;
    QByteArray headers;   // extra header lines, each ending in "\r\n"
    QByteArray body;
};

class LoopbackServer : public QObject
{
public:
    using Handler = std::function<LoopbackAnswer(const QByteArray &method, const QString &path)>;
    explicit LoopbackServer(Handler handler);
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    void answer(QTcpSocket *socket);

    Handler m_handler;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffer;
};

// Makes `server` the board the app talks to: the API addresses `addresses` (written as an APIURLs.plist
// into `folder`), all three media hosts, plain HTTP; then the settings are loaded again.
void useAsBoard(const LoopbackServer &server, const QString &folder, const QVariantMap &addresses);

// Pumps the event loop until `condition` holds or `ms` pass; answers whether it held.
bool waitFor(const std::function<bool()> &condition, int ms);

} // namespace lumaret::bench
