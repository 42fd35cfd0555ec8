/*
 * Checks the notification center's delivery rules. Observers registered for a name get matching
 * posts in the order they were added, an empty name catches every post, and an optional object
 * limits delivery to posts carrying an equal object. Removing an observer, or destroying its
 * QObject, stops delivery, also in the middle of a post, and the shared default center calls
 * observers on the thread that posts.
 */
#include "platform/foundation/notification_center.h"

#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using foundation::Notification;
using foundation::NotificationCenter;

namespace {

const QString kA = QStringLiteral("Lumaret.A");
const QString kB = QStringLiteral("Lumaret.B");

} // namespace

TEST(NotificationCenter, DeliversByNameAndObjectInRegistrationOrder)
{
    NotificationCenter center;
    QObject first;
    QObject second;
    QObject everything;
    QObject filtered;
    QStringList calls;
    // second is registered before first, so the expected order follows registration, not the order
    // the objects were declared in.
    center.addObserver(&second, kA, [&](const Notification &n) { calls << QStringLiteral("second:") + n.object.toString(); });
    center.addObserver(&first, kA, [&](const Notification &n) { calls << QStringLiteral("first:") + n.object.toString(); });
    // An empty name registers for every notification, so this is the only observer that also sees
    // the post of kB.
    center.addObserver(&everything, QString(), [&](const Notification &n) { calls << QStringLiteral("all:") + n.name; });
    // The trailing object acts as a filter: the post carrying qint64(7) reaches this observer, and
    // the one carrying 8 does not.
    center.addObserver(&filtered, kA, [&](const Notification &) { calls << QStringLiteral("only7"); }, QVariant(qint64(7)));

    center.postNotificationName(kA, QVariant(qint64(7)));
    center.postNotificationName(kA, QVariant(qint64(8)));
    center.postNotificationName(kB);

    // Trace: the post of 7 reaches second, first, all and the filtered observer; the post of 8
    // skips the filtered one; kB reaches only the catch-all.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("second:7"), QStringLiteral("first:7"), QStringLiteral("all:Lumaret.A"),
                                  QStringLiteral("only7"), QStringLiteral("second:8"), QStringLiteral("first:8"),
                                  QStringLiteral("all:Lumaret.A"), QStringLiteral("all:Lumaret.B")}));
}

TEST(NotificationCenter, RemovedAndDestroyedObserversAreNotCalled)
{
    NotificationCenter center;
    QObject kept;
    QObject removedByName;
    auto destroyed = std::make_unique<QObject>();
    int keptCalls = 0;
    int removedACalls = 0;
    int removedBCalls = 0;
    int destroyedCalls = 0;
    center.addObserver(&kept, kA, [&](const Notification &) { ++keptCalls; });
    center.addObserver(&removedByName, kA, [&](const Notification &) { ++removedACalls; });
    center.addObserver(&removedByName, kB, [&](const Notification &) { ++removedBCalls; });
    center.addObserver(destroyed.get(), kA, [&](const Notification &) { ++destroyedCalls; });

    // Removing by name leaves this observer's kB registration in place, which is why removedBCalls
    // becomes 1 below.
    center.removeObserver(&removedByName, kA);
    // No removeObserver call is made for this object; destroying it must be enough to stop
    // delivery.
    destroyed.reset();
    center.postNotificationName(kA);
    center.postNotificationName(kB);
    EXPECT_EQ(keptCalls, 1);
    EXPECT_EQ(removedACalls, 0);
    EXPECT_EQ(removedBCalls, 1);
    EXPECT_EQ(destroyedCalls, 0);

    center.removeObserver(&removedByName);
    center.removeObserver(&kept);
    center.postNotificationName(kA);
    center.postNotificationName(kB);
    EXPECT_EQ(keptCalls, 1);
    EXPECT_EQ(removedBCalls, 1);
}

TEST(NotificationCenter, ChangesDuringDeliveryAreSafe)
{
    NotificationCenter center;
    QObject remover;
    QObject adder;
    auto victim = std::make_unique<QObject>();
    QObject late;
    int victimCalls = 0;
    int lateCalls = 0;
    // Called before victim's observer in the same post, since observers run in registration order.
    center.addObserver(&remover, kA, [&](const Notification &) { victim.reset(); });
    center.addObserver(&adder, kA, [&](const Notification &) {
        center.addObserver(&late, kA, [&](const Notification &) { ++lateCalls; });
    });
    center.addObserver(victim.get(), kA, [&](const Notification &) { ++victimCalls; });

    center.postNotificationName(kA);
    EXPECT_EQ(victimCalls, 0); // destroyed by an earlier observer of the same post
    EXPECT_EQ(lateCalls, 0); // added during the post: from the next one on
    // adder is removed so the next post adds nothing more; late, registered during the first post,
    // is then called once.
    center.removeObserver(&adder);
    center.postNotificationName(kA);
    EXPECT_EQ(lateCalls, 1);
}

TEST(NotificationCenter, DeliversOnThePostingThread)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    EXPECT_EQ(&center, &NotificationCenter::defaultCenter());
    QObject observer;
    QThread *deliveredOn = nullptr;
    center.addObserver(&observer, kA, [&](const Notification &) { deliveredOn = QThread::currentThread(); });

    // The post runs on its own QThread; the callback records the thread it ran on, which must be
    // the poster, not the test thread.
    std::unique_ptr<QThread> poster(QThread::create([&] { center.postNotificationName(kA); }));
    poster->start();
    ASSERT_TRUE(poster->wait(5000));
    EXPECT_EQ(deliveredOn, poster.get());
}
