#include "app/KVRInstanceChannel.h"

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {
constexpr int kClientTimeoutMs = 3000;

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

bool addressOf(const QString &path, sockaddr_un &address)
{
    const QByteArray name = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

// Waits for `events` on `fd` for what is left of `timeoutMs`; false when the time ran out or it failed.
bool waitFor(int fd, short events, const QElapsedTimer &clock, int timeoutMs)
{
    for (;;) {
        const int left = std::max<qint64>(0, timeoutMs - clock.elapsed());
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, left);
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// A connection from another start: the line it sends, and a limit on how long it may take.
struct KVRInstanceChannel::Client {
    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    QTimer *timer = nullptr;
    QByteArray buffer;
};

KVRInstanceChannel::KVRInstanceChannel(QObject *parent)
    : QObject(parent)
{
}

KVRInstanceChannel::~KVRInstanceChannel()
{
    close();
}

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
    sockaddr_un address;
    if (!addressOf(name, address))
        return false;
    Fd socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (socket.fd < 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    if (::connect(socket.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return false;
        if (!waitFor(socket.fd, POLLOUT, clock, timeoutMs))
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return false;
    }
    QByteArray bytes = message.toUtf8();
    if (bytes.size() >= kMaxMessageBytes)
        bytes.clear(); // too long to be an address of ours; still bring the window forward
    bytes.append('\n');
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(socket.fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(socket.fd, POLLOUT, clock, timeoutMs))
                return false;
        } else {
            return false;
        }
    }
    // The receiver closes the connection once it has read the line.
    char ignored[64];
    while (waitFor(socket.fd, POLLIN, clock, timeoutMs)) {
        const ssize_t n = ::recv(socket.fd, ignored, sizeof ignored, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            break;
    }
    return true;
}

bool KVRInstanceChannel::listen()
{
    if (isListening())
        return true;
    close();
    const QString folder = serverFolder();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString name = serverName();
    sockaddr_un address;
    if (!addressOf(name, address)) {
        foundation::log(QStringLiteral("Cannot listen for other starts: the path %1 is too long").arg(name));
        return false;
    }
    Fd server{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    const auto bindAndListen = [&] {
        return ::bind(server.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && ::listen(server.fd, 16) == 0;
    };
    if (server.fd < 0 || !bindAndListen()) {
        // Nobody answered on it before we got here, so the file is left over from an ended instance.
        const bool inUse = server.fd >= 0 && errno == EADDRINUSE;
        if (!inUse || ::unlink(address.sun_path) != 0 || !bindAndListen()) {
            foundation::log(QStringLiteral("Cannot listen for other starts: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
    }
    // Only the owner may connect (the folder is the owner's alone as well).
    ::chmod(address.sun_path, S_IRUSR | S_IWUSR);
    m_fd = std::exchange(server.fd, -1);
    m_path = name;
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { acceptClients(); });
    return true;
}

bool KVRInstanceChannel::isListening() const
{
    return m_fd >= 0;
}

void KVRInstanceChannel::close()
{
    while (!m_clients.empty())
        dropClient(m_clients.back().get());
    if (m_fd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    QFile::remove(m_path);
}

void KVRInstanceChannel::acceptClients()
{
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        auto client = std::make_unique<Client>();
        Client *c = client.get();
        c->fd = fd;
        c->notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(c->notifier, &QSocketNotifier::activated, this, [this, c] { readClient(c); });
        // A client that never finishes its line is dropped.
        c->timer = new QTimer(this);
        c->timer->setSingleShot(true);
        connect(c->timer, &QTimer::timeout, this, [this, c] { dropClient(c); });
        c->timer->start(kClientTimeoutMs);
        m_clients.push_back(std::move(client));
        readClient(c);
    }
}

void KVRInstanceChannel::readClient(Client *client)
{
    char piece[1024];
    bool ended = false;
    for (;;) {
        const ssize_t n = ::recv(client->fd, piece, sizeof piece, 0);
        if (n > 0) {
            client->buffer.append(piece, n);
            if (client->buffer.contains('\n') || client->buffer.size() > kMaxMessageBytes)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    const qsizetype end = client->buffer.indexOf('\n');
    if (end < 0) {
        if (ended || client->buffer.size() > kMaxMessageBytes)
            dropClient(client);
        return;
    }
    // A line longer than an address of ours is dropped unread.
    const QByteArray line = end < kMaxMessageBytes ? client->buffer.left(end) : QByteArray();
    const bool fits = end < kMaxMessageBytes;
    dropClient(client);
    if (fits)
        Q_EMIT messageReceived(QString::fromUtf8(line).trimmed());
}

void KVRInstanceChannel::dropClient(Client *client)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [client](const std::unique_ptr<Client> &c) { return c.get() == client; });
    if (it == m_clients.end())
        return;
    std::unique_ptr<Client> owned = std::move(*it);
    m_clients.erase(it);
    // Deleted later: this may run from the client's own notifier or timer.
    owned->notifier->setEnabled(false);
    owned->notifier->deleteLater();
    owned->timer->stop();
    owned->timer->deleteLater();
    ::close(owned->fd);
}
