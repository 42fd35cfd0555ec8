#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QSocketNotifier;

// Hands a "lumaret:" address from a second start of the program to the one already running for the
// same user and home folder, over a local socket only that user can open. The running instance checks
// the address like any other. Plain local sockets with QtCore's notifier: the program maps no
// network library for this before its first window.
class KVRInstanceChannel : public QObject
{
    Q_OBJECT

public:
    explicit KVRInstanceChannel(QObject *parent = nullptr);
    ~KVRInstanceChannel() override;

    // The socket's path: under LUMARET_HOME when set, else in the user's runtime folder.
    static QString serverName();
    // Longest message accepted, in bytes.
    static constexpr int kMaxMessageBytes = 4096;

    // Delivers `message` (an address, or empty to just bring the window forward) to a running instance.
    // Answers false when none answers within `timeoutMs`.
    static bool sendToRunningInstance(const QString &message, int timeoutMs = 1000);

    // Starts listening, replacing a socket file left behind by an instance that is gone.
    bool listen();
    bool isListening() const;

Q_SIGNALS:
    // One message from another start; empty when it only asked to be brought forward.
    void messageReceived(const QString &message);

private:
    struct Client;
    void close();
    void acceptClients();
    void readClient(Client *client);
    void dropClient(Client *client);

    int m_fd = -1;
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
    std::vector<std::unique_ptr<Client>> m_clients;
};
