#include "app/KVRInstanceChannel.h"

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

namespace {
constexpr int kClientTimeoutMs = 3000;
}

KVRInstanceChannel::KVRInstanceChannel(QObject *parent)
    : QObject(parent)
{
}

KVRInstanceChannel::~KVRInstanceChannel()
{
    if (m_server)
        m_server->close();
}

namespace {

// The private folder the channel's socket lives in (made by the instance that listens).
QString serverFolder()
{
    QString folder;
    const QString home = foundation::Paths::homeOverride();
    if (!home.isEmpty()) {
        folder = QDir(home).filePath(QStringLiteral("run"));
    } else {
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty())
            folder = QDir(foundation::Paths::cachesDirectory()).filePath(QStringLiteral("run"));
        else
            folder = QDir(folder).filePath(QStringLiteral("lumaret"));
    }
    return folder;
}

} // namespace

QString KVRInstanceChannel::serverName()
{
    return QDir(serverFolder()).filePath(QStringLiteral("instance"));
}

bool KVRInstanceChannel::sendToRunningInstance(const QString &message, int timeoutMs)
{
    // Without the socket's file no instance listens: every start but a second one ends here, at once.
    const QString name = serverName();
    if (!QFileInfo::exists(name))
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray bytes = message.toUtf8();
    if (bytes.size() >= kMaxMessageBytes)
        bytes.clear(); // too long to be an address of ours; still bring the window forward
    bytes.append('\n');
    socket.write(bytes);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The receiver closes the connection once it has read the line.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

bool KVRInstanceChannel::listen()
{
    if (m_server && m_server->isListening())
        return true;
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString folder = serverFolder();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString name = serverName();
    if (!m_server->listen(name)) {
        // Nobody answered on it before we got here, so the file is left over from an ended instance.
        QLocalServer::removeServer(name);
        if (!m_server->listen(name)) {
            foundation::log(QStringLiteral("Cannot listen for other starts: %1").arg(m_server->errorString()));
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readClient(socket); });
            // A client that never finishes its line is dropped.
            QTimer::singleShot(kClientTimeoutMs, socket, [socket] { socket->abort(); });
            readClient(socket);
        }
    });
    return true;
}

bool KVRInstanceChannel::isListening() const
{
    return m_server && m_server->isListening();
}

void KVRInstanceChannel::readClient(QLocalSocket *socket)
{
    if (socket->property("done").toBool())
        return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxMessageBytes)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kMaxMessageBytes + 1);
    socket->setProperty("done", true);
    socket->disconnectFromServer();
    if (!line.endsWith('\n'))
        return;
    Q_EMIT messageReceived(QString::fromUtf8(line.chopped(1)).trimmed());
}
