#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

class KVRAppDelegate;
class KVRInstanceChannel;

// Tells the application delegate when the application becomes active or stops being it (its window
// gains or loses the focus), and that it is active once, right after the launch, as the platform would.
class KVRApplicationLifecycle : public QObject
{
    Q_OBJECT

public:
    explicit KVRApplicationLifecycle(KVRAppDelegate *delegate, QObject *parent = nullptr);

    // The activation after the launch (later, from the event loop).
    void scheduleLaunchActivation();
    // A URL arrived from elsewhere: the application is made active for it, as opening a link does.
    void activateForURL();
    // What another start of the program hands over through `channel` is opened: its "lumaret:" address,
    // then the application is made active for it (also when the start only asked to come forward).
    void receiveHandOversFrom(KVRInstanceChannel *channel);
    void openHandedOver(const QString &message, qint64 startedAt);
    // Opens a "lumaret:" address of a start that began at `startedAt` (KVRInstanceChannel::now()),
    // unless the address shown came from a later start: of starts made at once, the latest one's shows,
    // whatever order they arrive in. True when the address was taken.
    bool openAddress(const QString &address, qint64 startedAt);

    bool isActive() const { return m_active; }

private:
    void becomeActive();
    void resignActive();

    QPointer<KVRAppDelegate> m_delegate;
    bool m_active = false;
    std::optional<qint64> m_openedStart;   // when the start of the last address taken began
};

// The process entry: the audio set-up, then the application with KVRAppDelegate. A "lumaret:" address
// among the arguments is opened; when the program already runs for this user and home folder, the
// address is handed to it instead and this start ends.
int KVRApplicationMain(int argc, char **argv);
