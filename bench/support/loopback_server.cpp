#include "support/loopback_server.h"

#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTcpSocket>
#include <QThread>

namespace lumaret::bench {

LoopbackServer::LoopbackServer(Handler handler)
    : m_handler(std::move(handler))
{
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

void LoopbackServer::answer(QTcpSocket *s)
{
    m_buffer[s] += s->readAll();
    QByteArray &buf = m_buffer[s];
    const int end = buf.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QByteArray head = buf.left(end);
    buf.remove(0, end + 4);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray method = requestLine.value(0);
    const QString path = QString::fromLatin1(requestLine.value(1));
    const LoopbackAnswer a = m_handler(method, path);
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) + (a.status == 200 ? " OK\r\n" : " Not Found\r\n");
    reply += a.headers;
    reply += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: keep-alive\r\n\r\n";
    if (method != "HEAD")
        reply += a.body;
    s->write(reply);
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    QDeadlineTimer deadline(ms);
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
    const QString hosts = server.host() + QLatin1Char(',') + server.host() + QLatin1Char(',') + server.host();
    qputenv("LUMARET_MEDIA_HOSTS", hosts.toUtf8());
    foundation::UserDefaults::standard().setBoolForKey(false, KVRSettingKey::UseHTTPS);
    KVRSettingsManager::sharedManager()->loadSettings();
}

} // namespace lumaret::bench
