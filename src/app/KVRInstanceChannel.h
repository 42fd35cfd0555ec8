#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QSocketNotifier;

// One program per user and home folder. A start first tries to take the home: an exclusive lock (flock)
// on a file in the home's private run folder, held while the program runs and let go by the system
// however it ends. The holder alone makes and removes the local socket through which later starts hand
// their "lumaret:" address over; it checks each address like any other. A start that does not get the
// lock hands its address over and ends.
//
// Plain local sockets with QtCore's notifier: the program maps no network library for this before its
// first window, and a start that only hands over maps none at all.
class KVRInstanceChannel : public QObject
{
    Q_OBJECT

public:
    explicit KVRInstanceChannel(QObject *parent = nullptr);
    // Stops serving and lets the home go.
    ~KVRInstanceChannel() override;

    // The socket's path: under LUMARET_HOME when set, else in the user's runtime folder.
    static QString serverName();
    // The file whose lock says who owns the home, beside the socket.
    static QString lockName();
    // Longest message accepted, in bytes.
    static constexpr int kMaxMessageBytes = 4096;
    // How long a start waits for the owner to take its address: an owner still starting on a busy
    // machine takes seconds before it serves, one that has not answered by then is hung.
    static constexpr int kHandOverTimeoutMs = 15000;

    // The system's monotonic clock, in nanoseconds, comparable between processes: when a start began.
    static qint64 now();

    // Takes the home for this process unless another process holds it, and then makes the socket later
    // starts reach it by (they wait in its queue until serve()). True when this process owns the home.
    // When the lock cannot be taken at all (no run folder can be made), the start runs as the owner, without
    // a socket.
    bool claimHome();
    bool ownsHome() const { return m_owner; }

    // Takes the messages of other starts from the event loop on: those that came meanwhile first.
    void serve();
    // claimHome(), then serve(); false when this process does not own the home or has no socket.
    bool listen();
    bool isListening() const;
    // Removes the socket (later starts wait for the lock); the home stays this process' until it ends
    // or the channel is deleted.
    void stopServing();

    enum class HandOver {
        Delivered,    // the owner took the message
        Claimed,      // the owner ended meanwhile: this process owns the home now
        Unanswered,   // nobody took it in time
    };
    // From a start that does not own the home: hands `message` (an address, or empty to bring the window
    // forward) with the time this start began to the owner, waiting up to `timeoutMs` for it to take it.
    HandOver handOverOrClaim(const QString &message, qint64 startedAt, int timeoutMs = kHandOverTimeoutMs);

    // One try at handing `message` over: false when no owner takes it within `timeoutMs`.
    static bool sendToRunningInstance(const QString &message, int timeoutMs = 1000, qint64 startedAt = now());

Q_SIGNALS:
    // One message from another start; empty when it only asked to be brought forward. `startedAt` is
    // when that start began (now() of its process).
    void messageReceived(const QString &message, qint64 startedAt);

private:
    struct Client;
    void makeSocket();
    void acceptClients();
    void readClient(Client *client);
    void dropClient(Client *client);

    int m_lockFd = -1;
    bool m_owner = false;
    int m_fd = -1;
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
    std::vector<std::unique_ptr<Client>> m_clients;
};
