/*
 * Decides which addresses may be handed to the desktop and hands them over. Only http, https and
 * mailto pass, compared case-insensitively. The plain form calls QDesktopServices at once. The
 * callback form runs xdg-open, found on the PATH, and reads its exit code. It falls back to
 * QDesktopServices only when no xdg-open is found. Every answer of the callback form is posted as
 * a queued call on the application object, so `done` runs later on the main thread even when the
 * answer is already known. A shared flag lets only the first of start failure, exit or the
 * three-second timer give the answer.
 */
#include "platform/system/url_opening.h"

#include "platform/foundation/log.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace sys {

bool URLOpening::canOpenURL(const QUrl &url)
{
    // An invalid QUrl is refused before its scheme is looked at.
    if (!url.isValid())
        return false;
    // Lowercasing lets "HTTPS:" or "MailTo:" pass as well.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

bool URLOpening::openURL(const QUrl &url)
{
    if (!canOpenURL(url)) {
        foundation::log(QStringLiteral("Not opened: no handler for \"%1:\" addresses.").arg(url.scheme()));
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void URLOpening::openURL(const QUrl &url, std::function<void(bool)> done)
{
    // Queuing the call keeps `done` from running inside openURL itself, even for a refusal decided
    // on the spot.
    auto answer = [done](bool taken) {
        if (done)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [done, taken] { done(taken); }, Qt::QueuedConnection);
    };
    if (!canOpenURL(url)) {
        foundation::log(QStringLiteral("Not opened: no handler for \"%1:\" addresses.").arg(url.scheme()));
        answer(false);
        return;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // No opener: Qt looks for a browser of its own (BROWSER, known names) and says whether it found one.
        answer(QDesktopServices::openUrl(url));
        return;
    }
    // The opener exits at once with its program's answer on most desktops; on others it waits for the
    // program it started, which then holds the address.
    constexpr int kBusyMeansTakenMs = 3000;
    auto *process = new QProcess(QCoreApplication::instance());
    // Shared by the three lambdas below so that only the first of them answers; the others find it
    // set and return.
    auto answered = std::make_shared<bool>(false);
    auto finish = [answer, answered](bool taken) {
        if (*answered)
            return;
        *answered = true;
        answer(taken);
    };
    // Only a failure to start ends the attempt here; other process errors are left to the finished
    // handler.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            finish(false);
            process->deleteLater();
        }
    });
    QObject::connect(process, &QProcess::finished, process, [process, finish, url](int code, QProcess::ExitStatus status) {
        // A normal exit with code 0 counts as taken; a crash or a nonzero code is logged with the
        // code and reported as refused.
        const bool taken = status == QProcess::NormalExit && code == 0;
        if (!taken)
            foundation::log(QStringLiteral("No program took the %1: address (the opener answered %2).").arg(url.scheme()).arg(code));
        finish(taken);
        process->deleteLater();
    });
    // The timer is parented to the process, so it is dropped with it once the opener exits early.
    // An opener still running after three seconds is reported as taken, and its later exit only
    // deletes the process.
    QTimer::singleShot(kBusyMeansTakenMs, process, [finish] { finish(true); });
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The opener's output is thrown away, while its error channel still reaches this program's
    // stderr.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(opener, {QString::fromUtf8(url.toEncoded())});
}

} // namespace sys
