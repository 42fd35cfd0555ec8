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
#include <charconv>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {
constexpr int kClientTimeoutMs = 3000;
// What the owner answers once it has taken a message: a start knows it was delivered, not only sent.
constexpr char kTaken = '+';

// The private folder of the lock and the socket.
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

// Makes the folder, the user's alone, when it is not there.
bool makePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), S_IRWXU) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT || !QDir().mkpath(QFileInfo(folder).absolutePath()))
        return false;
    return ::mkdir(path.constData(), S_IRWXU) == 0 || errno == EEXIST;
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

int millisecondsLeft(const QElapsedTimer &clock, int timeoutMs)
{
    return int(std::max<qint64>(0, timeoutMs - clock.elapsed()));
}

// Waits for `events` on `fd` for what is left of `timeoutMs`; false when the time ran out or it failed.
bool waitFor(int fd, short events, const QElapsedTimer &clock, int timeoutMs)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, millisecondsLeft(clock, timeoutMs));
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

enum class Sent {
    Taken,       // the owner answered that it took the message
    NotServed,   // no socket, nobody listening on it, or the connection went without an answer
    TimedOut,    // connected, and no answer in time
};

// One message to the socket's listener: "<start time> <message>\n", then its answer.
Sent send(const QString &message, qint64 startedAt, int timeoutMs)
{
    sockaddr_un address;
    if (!addressOf(KVRInstanceChannel::serverName(), address))
        return Sent::NotServed;
    Fd socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (socket.fd < 0)
        return Sent::NotServed;
    QElapsedTimer clock;
    clock.start();
    if (::connect(socket.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // A full queue answers EAGAIN at once: served later, as a missing socket is.
        if (errno != EINPROGRESS)
            return Sent::NotServed;
        if (!waitFor(socket.fd, POLLOUT, clock, timeoutMs))
            return Sent::TimedOut;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return Sent::NotServed;
    }
    QByteArray text = message.toUtf8();
    if (text.size() >= KVRInstanceChannel::kMaxMessageBytes)
        text.clear(); // too long to be an address of ours; still bring the window forward
    const QByteArray bytes = QByteArray::number(startedAt) + ' ' + text + '\n';
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(socket.fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(socket.fd, POLLOUT, clock, timeoutMs))
                return Sent::TimedOut;
        } else {
            return Sent::NotServed;
        }
    }
    // Connected is not taken: an owner that is still starting takes the message once it serves, and one
    // that ends first closes the connection unanswered.
    for (;;) {
        if (!waitFor(socket.fd, POLLIN, clock, timeoutMs))
            return Sent::TimedOut;
        char answer = 0;
        const ssize_t n = ::recv(socket.fd, &answer, 1, 0);
        if (n == 1)
            return answer == kTaken ? Sent::Taken : Sent::NotServed;
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return Sent::NotServed;
    }
}

// A line "<start time> <message>": the message and the time; a line without the time (a start of an
// earlier version) counts as begun when it came.
QString parseLine(const QByteArray &line, qint64 *startedAt)
{
    const qsizetype space = line.indexOf(' ');
    qint64 stamp = 0;
    if (space > 0) {
        const auto [end, error] = std::from_chars(line.constData(), line.constData() + space, stamp);
        if (error == std::errc() && end == line.constData() + space) {
            *startedAt = stamp;
            return QString::fromUtf8(line.mid(space + 1)).trimmed();
        }
    }
    *startedAt = KVRInstanceChannel::now();
    return QString::fromUtf8(line).trimmed();
}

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
    stopServing();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString KVRInstanceChannel::serverName()
{
    return QDir(serverFolder()).filePath(QStringLiteral("instance"));
}

QString KVRInstanceChannel::lockName()
{
    return QDir(serverFolder()).filePath(QStringLiteral("lock"));
}

qint64 KVRInstanceChannel::now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool KVRInstanceChannel::claimHome()
{
    if (m_owner)
        return true;
    if (m_lockFd < 0) {
        const QString folder = serverFolder();
        if (!makePrivateFolder(folder)) {
            foundation::log(QStringLiteral("Cannot tell whether Lumaret runs already: %1 cannot be made (%2)")
                                .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
            m_owner = true;
            return true;
        }
        // Kept open while this start waits, to try again; never removed, as a lock file is only sound
        // while every start locks the same file.
        m_lockFd = ::open(QFile::encodeName(lockName()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (m_lockFd < 0) {
            foundation::log(QStringLiteral("Cannot tell whether Lumaret runs already: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            m_owner = true;
            return true;
        }
    }
    int result;
    do {
        result = ::flock(m_lockFd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno == EWOULDBLOCK)
            return false;
        foundation::log(QStringLiteral("Cannot tell whether Lumaret runs already: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    m_owner = true;
    if (result == 0)
        makeSocket();
    return true;
}

void KVRInstanceChannel::makeSocket()
{
    const QString name = serverName();
    sockaddr_un address;
    if (!addressOf(name, address)) {
        foundation::log(QStringLiteral("Cannot listen for other starts: the path %1 is too long").arg(name));
        return;
    }
    Fd server{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    // This process holds the home: a socket file there is left over from an owner that has ended.
    ::unlink(address.sun_path);
    if (server.fd < 0 || ::bind(server.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(server.fd, SOMAXCONN) != 0) {
        foundation::log(QStringLiteral("Cannot listen for other starts: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    // Only the owner may connect (the folder is the owner's alone as well).
    ::chmod(address.sun_path, S_IRUSR | S_IWUSR);
    m_fd = std::exchange(server.fd, -1);
    m_path = name;
}

void KVRInstanceChannel::serve()
{
    if (m_fd < 0 || m_notifier)
        return;
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { acceptClients(); });
    acceptClients();
}

bool KVRInstanceChannel::listen()
{
    if (!claimHome() || m_fd < 0)
        return false;
    serve();
    return true;
}

bool KVRInstanceChannel::isListening() const
{
    return m_fd >= 0;
}

void KVRInstanceChannel::stopServing()
{
    while (!m_clients.empty())
        dropClient(m_clients.back().get());
    if (m_fd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    // Still under the lock: no other process has made a socket here.
    QFile::remove(m_path);
}

KVRInstanceChannel::HandOver KVRInstanceChannel::handOverOrClaim(const QString &message, qint64 startedAt, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    int pause = 2;
    for (;;) {
        if (claimHome())
            return HandOver::Claimed;
        switch (send(message, startedAt, millisecondsLeft(clock, timeoutMs))) {
        case Sent::Taken:
            return HandOver::Delivered;
        case Sent::TimedOut:
            return HandOver::Unanswered;
        case Sent::NotServed:
            break;
        }
        const int left = millisecondsLeft(clock, timeoutMs);
        if (left == 0)
            return HandOver::Unanswered;
        // The owner is between taking the home and making its socket, or it is ending: the one or the
        // other is over within moments.
        ::poll(nullptr, 0, std::min(pause, left));
        pause = std::min(pause * 2, 50);
    }
}

bool KVRInstanceChannel::sendToRunningInstance(const QString &message, int timeoutMs, qint64 startedAt)
{
    // Without the socket's file no owner serves: found out at once, making nothing.
    if (!QFileInfo::exists(serverName()))
        return false;
    return send(message, startedAt, timeoutMs) == Sent::Taken;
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
    // The time, a space, the message and the line's end.
    constexpr qsizetype kMaxLine = kMaxMessageBytes + 24;
    char piece[1024];
    bool ended = false;
    for (;;) {
        const ssize_t n = ::recv(client->fd, piece, sizeof piece, 0);
        if (n > 0) {
            client->buffer.append(piece, n);
            if (client->buffer.contains('\n') || client->buffer.size() > kMaxLine)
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
        if (ended || client->buffer.size() > kMaxLine)
            dropClient(client);
        return;
    }
    // A line longer than an address of ours is dropped unread and unanswered.
    if (end > kMaxLine) {
        dropClient(client);
        return;
    }
    qint64 startedAt = 0;
    const QString message = parseLine(client->buffer.left(end), &startedAt);
    // A start that gave up waiting (it said so and ended) has its message left unopened.
    const bool taken = ::send(client->fd, &kTaken, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
    dropClient(client);
    if (taken)
        Q_EMIT messageReceived(message, startedAt);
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
