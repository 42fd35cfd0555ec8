/*
 * Implements the browser's share activities that open the page in another program.
 * prepareWithActivityItems keeps one address, systemCanOpenURL admits only valid http and https
 * addresses, and each subclass's performActivity hands that address on: one to a shared opener
 * that falls back to offering a copy, the other as its scheme prefix plus the percent-encoded
 * address.
 */
#include "common/ZVWebViewControllerActivity.h"

#include "common/KVRSharedMethods.h"
#include "platform/foundation/bundle.h"

#include <QDesktopServices>

void ZVWebViewControllerActivity::prepareWithActivityItems(const QList<QUrl> &items)
{
    // A later valid item replaces an earlier one: for [invalid, a, b] the kept address is b; with
    // no valid item the previous address stays.
    for (const QUrl &item : items)
        if (item.isValid())
            m_URLToOpen = item;
}

bool ZVWebViewControllerActivity::systemCanOpenURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString ZVWebViewControllerActivitySafari::activityTitle() const
{
    return foundation::tr(QStringLiteral("Open in Safari"));
}

bool ZVWebViewControllerActivitySafari::canPerformWithActivityItems(const QList<QUrl> &items) const
{
    return std::any_of(items.begin(), items.end(), [](const QUrl &u) { return systemCanOpenURL(u); });
}

bool ZVWebViewControllerActivitySafari::performActivity()
{
    // An activity never prepared holds an empty, invalid address and ends here.
    if (!systemCanOpenURL(m_URLToOpen))
        return false;
    // Whether a browser took it is known only later; without one the address is offered for copying.
    KVRSharedMethods::openWebAddressOrOfferCopy(m_URLToOpen, m_presenter);
    return true;
}

QString ZVWebViewControllerActivityChrome::activityTitle() const
{
    return foundation::tr(QStringLiteral("Open in Chrome"));
}

bool ZVWebViewControllerActivityChrome::canPerformWithActivityItems(const QList<QUrl> &items) const
{
    const bool hasURL = std::any_of(items.begin(), items.end(), [](const QUrl &u) { return u.isValid(); });
    return hasURL && systemCanOpenURL(QUrl(m_schemePrefix));
}

bool ZVWebViewControllerActivityChrome::performActivity()
{
    const QString address = m_schemePrefix + QString::fromUtf8(QUrl::toPercentEncoding(m_URLToOpen.toString()));
    QDesktopServices::openUrl(QUrl(address));
    return true;
}
