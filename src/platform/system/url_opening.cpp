#include "platform/system/url_opening.h"

#include "platform/foundation/log.h"

#include <QDesktopServices>
#include <mutex>

namespace sys {

namespace {

std::mutex &handlerLock()
{
    static std::mutex lock;
    return lock;
}

URLOpening::Handler &handler()
{
    static URLOpening::Handler h;
    return h;
}

} // namespace

bool URLOpening::canOpenURL(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

bool URLOpening::openURL(const QUrl &url)
{
    if (!canOpenURL(url)) {
        foundation::log(QStringLiteral("Not opened: no handler for \"%1:\" addresses.").arg(url.scheme()));
        return false;
    }
    Handler h;
    {
        std::lock_guard<std::mutex> lock(handlerLock());
        h = handler();
    }
    if (h)
        return h(url);
    return QDesktopServices::openUrl(url);
}

void URLOpening::setHandler(Handler h)
{
    std::lock_guard<std::mutex> lock(handlerLock());
    handler() = std::move(h);
}

} // namespace sys
