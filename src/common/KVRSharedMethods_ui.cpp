// Alerts, sheets, overlays and small screen helpers of KVRSharedMethods. Main thread only.
#include "common/KVRSharedMethods.h"

#include "common/KVRLoadingDataView.h"
#include "common/KVRProgressHUD.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/plist.h"
#include "platform/net/network_activity.h"
#include "platform/foundation/log.h"
#include "platform/net/http_types.h"
#include "platform/system/url_opening.h"
#include "platform/ui/alert_controller.h"
#include "platform/web/web_view.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/table_view_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"
#include "theme/KVRColours.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace {

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The controller on top of the main window: where an alert goes when the screen that asked for it is gone
// (an action sheet has already been dismissed when its item runs).
ui::ViewController *topmostViewController()
{
    // Follows the chain of presented controllers from the key window's root, but stops before one
    // that is being dismissed: an alert presented on it would leave with it. With no key window
    // the answer is null, and callers then show nothing.
    ui::Window *window = ui::Window::keyWindow();
    ui::ViewController *top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController() && !top->presentedViewController()->isBeingDismissed())
        top = top->presentedViewController();
    return top;
}

// Shows a text-only overlay that zooms in and hides itself. It is parented to the navigation
// controller's view when the screen sits in one, otherwise to the screen's own view. A null
// controller shows nothing.
void showMessageOverlay(ui::ViewController *viewController, const QString &message, const QString &detail)
{
    if (!viewController)
        return;
    ui::ViewController *host = viewController->navigationController();
    QWidget *parent = host ? host->view() : viewController->view();
    auto *hud = new KVRProgressHUD(parent);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->setShouldIgnoreTouches(true);
    hud->setAnimationType(views::ProgressHUD::Animation::Zoom);
    hud->setMode(views::ProgressHUD::Mode::Text);
    hud->setLabelText(message);
    hud->setDetailsLabelText(detail);
    // The overlay is shown first and its hide is then scheduled with a delay of
    // kMessageOverlaySeconds. The colour is set between the two calls.
    hud->show(true);
    hud->setColor(QColor::fromRgbF(0.5, 0, 0, 1));
    hud->hide(true, KVRSharedMethods::kMessageOverlaySeconds);
}

void refuseLink()
{
    // Other schemes (file:, javascript:, custom app schemes) would hand text from a post to whatever
    // program claims them; only web pages are opened.
    foundation::log(QStringLiteral("Refused to open a link that is not a web address."));
    // The refusal is always logged, but the alert appears only when some controller can present
    // it.
    if (ui::ViewController *top = topmostViewController())
        KVRSharedMethods::showErrorMessageViewController(foundation::tr(QStringLiteral("LINK_NOT_WEB_ADDRESS")), top);
}

} // namespace

// On the main thread the callback runs inline. From any other thread it is handed to the main
// thread synchronously, so the caller waits until it has run. An empty function is ignored.
void KVRRunOnMainThread(const std::function<void()> &callback)
{
    if (!callback)
        return;
    if (foundation::isMainThread())
        callback();
    else
        foundation::dispatchMainSync(callback);
}

// A single-button error alert. A null controller means nothing is shown.
void KVRSharedMethods::showErrorMessageViewController(const QString &message, ui::ViewController *viewController)
{
    if (!viewController)
        return;
    auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("ERROR")), message,
                                                               ui::AlertControllerStyle::Alert);
    alert->addAction(foundation::tr(QStringLiteral("OK")), ui::AlertActionStyle::Default);
    viewController->presentViewController(alert, true);
}

void KVRSharedMethods::showMessageInTableViewControllerWithMessageDetail(ui::ViewController *viewController,
                                                                        const QString &message, const QString &detail)
{
    showMessageOverlay(viewController, message, detail);
}

// Picks the user-facing text for a failed request. For HTTP statuses, 404 gives `notFound` (or the
// generic text when that is empty), 503 gives the server-problem text with 503 filled in, and 403
// or 301 gives the refused text with the code. Redirect refusals, decode failures and any kind not
// listed end in the unreadable text.
QString KVRSharedMethods::messageForNetworkError(const net::HttpError &error, const QString &notFound)
{
    using Kind = net::HttpError::Kind;
    const int status = error.statusCode();
    switch (error.kind) {
    case Kind::HttpStatus:
        if (status == 404)
            return notFound.isEmpty() ? foundation::tr(QStringLiteral("NETWORK_NOT_FOUND")) : notFound;
        if (status >= 500)
            return foundation::tr(QStringLiteral("NETWORK_SERVER_PROBLEM")).arg(status);
        return foundation::tr(QStringLiteral("NETWORK_REFUSED")).arg(status);
    case Kind::Network:
    case Kind::Timeout:
        // Network failures and timeouts are split by whether the server answered at all, not by
        // their kind.
        return foundation::tr(error.unanswered() ? QStringLiteral("NETWORK_NO_ANSWER")
                                                 : QStringLiteral("NETWORK_NO_CONNECTION"));
    case Kind::Tls:
        return foundation::tr(QStringLiteral("NETWORK_SECURE_CONNECTION"));
    case Kind::NoAnswer:
        return foundation::tr(QStringLiteral("POST_NO_ANSWER"));
    case Kind::TooLarge:
        return foundation::tr(QStringLiteral("NETWORK_TOO_LARGE"));
    case Kind::RedirectRefused:
    case Kind::Decode:
        break;
    }
    return foundation::tr(QStringLiteral("NETWORK_UNREADABLE"));
}

// Reports a failed load. The overlay appears, the loading view's spinner stops, and the list
// reloads so it shows whatever data it still has. A table screen's pull-to-refresh is ended so its
// spinner does not keep turning.
void KVRSharedMethods::showMessageInTableViewControllerContainingLoadingViewWithError(ui::ViewController *viewController,
                                                                                     KVRLoadingDataView *loadingView,
                                                                                     const net::HttpError &error)
{
    showMessageOverlay(viewController, foundation::tr(QStringLiteral("ERROR")), messageForNetworkError(error));
    if (loadingView)
        loadingView->stopAnimating();
    // qobject_cast yields null for a null controller, so that case reaches the else branch, which
    // tests for null itself.
    if (auto *tableScreen = qobject_cast<ui::TableViewController *>(viewController)) {
        tableScreen->tableView()->reloadData();
        if (ui::RefreshControl *refresh = tableScreen->refreshControl())
            refresh->endRefreshing();
    } else if (viewController) {
        // A collection screen is a controller whose root view is its collection.
        if (auto *collection = qobject_cast<ui::CollectionView *>(viewController->view()))
            collection->reloadData();
    }
}

ui::AlertController *KVRSharedMethods::actionSheetForLinkWithURLOpenAction(const QUrl &url,
                                                                            std::function<void()> openAction)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    if (address.startsWith(QLatin1String("applewebdata://")))
        return nullptr;
    // "Open" shows the page in the in-app browser: the web engine starts loading while the sheet is read.
    if (isWebAddress(url))
        web::WebView::warmUpEngine();

    auto *sheet = ui::AlertController::alertControllerWithTitle(address, QString(), ui::AlertControllerStyle::ActionSheet);
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    sheet->addAction(foundation::tr(QStringLiteral("OPEN")), ui::AlertActionStyle::Default,
                     [url, openAction = std::move(openAction)](ui::AlertAction *) {
                         // The scheme is checked again when the item is tapped. Open and the
                         // browser item refuse non-web links, while Copy works for any scheme.
                         if (!isWebAddress(url))
                             refuseLink();
                         else if (openAction)
                             openAction();
                     });
    sheet->addAction(foundation::tr(QStringLiteral("OPEN_IN_SAFARI")), ui::AlertActionStyle::Default,
                     [url](ui::AlertAction *) {
                         if (!isWebAddress(url))
                             refuseLink();
                         else
                             openWebAddressOrOfferCopy(url, nullptr);
                     });
    sheet->addAction(foundation::tr(QStringLiteral("COPY_URL")), ui::AlertActionStyle::Default,
                     [url](ui::AlertAction *) { copyURLToPasteboard(url); });
    return sheet;
}

void KVRSharedMethods::openURLOrOfferCopy(const QUrl &url, const QString &message, const QString &copyText,
                                          const QString &copyTitle, ui::ViewController *presenter,
                                          std::function<void(bool)> finished)
{
    // The presenter is held weakly because the answer arrives later. If the screen is gone by
    // then, no alert is shown and `finished` just receives the result.
    QPointer<ui::ViewController> owner(presenter);
    // When a program takes the URL, `finished(true)` runs. Otherwise an alert offers Cancel or
    // copying `copyText`, and both buttons report `false`.
    sys::URLOpening::openURL(url, [=](bool taken) {
        if (taken || !owner) {
            if (finished)
                finished(taken);
            return;
        }
        auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("ERROR")), message,
                                                                   ui::AlertControllerStyle::Alert);
        alert->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel, [finished](ui::AlertAction *) {
            if (finished)
                finished(false);
        });
        alert->addAction(copyTitle, ui::AlertActionStyle::Default, [finished, copyText](ui::AlertAction *) {
            // Only plain text is copied here, unlike copyURLToPasteboard, which also stores the
            // URL.
            QGuiApplication::clipboard()->setText(copyText);
            if (finished)
                finished(false);
        });
        owner->presentViewController(alert, true);
    });
}

void KVRSharedMethods::openWebAddressOrOfferCopy(const QUrl &url, ui::ViewController *presenter)
{
    // Without a browser that takes it, the address is offered for copying instead.
    ui::ViewController *host = presenter ? presenter : topmostViewController();
    const QString address = url.toString(QUrl::FullyEncoded);
    // The translated text carries a "%@" placeholder, so it is replaced literally rather than
    // through QString::arg.
    openURLOrOfferCopy(url, foundation::tr(QStringLiteral("UNABLE_TO_OPEN_URL_%@")).replace(QStringLiteral("%@"), address), address,
                       foundation::tr(QStringLiteral("COPY_URL")), host);
}

void KVRSharedMethods::copyURLToPasteboard(const QUrl &url)
{
    // The clipboard takes ownership of the mime data. Both the URL and its fully encoded text are
    // set, so targets that accept only text still receive the address.
    auto *data = new QMimeData;
    data->setUrls({url});
    data->setText(url.toString(QUrl::FullyEncoded));
    QGuiApplication::clipboard()->setMimeData(data);
}

QString KVRSharedMethods::appVersion()
{
    // Reads the short version string from the main bundle's info values.
    return foundation::Bundle::main().infoValue(QStringLiteral("CFBundleShortVersionString")).toString();
}

// Looks up the release notes for `version` in the bundled WhatsNew plist. It answers nullopt when
// the resource is missing or empty, when it does not parse to a dictionary, when there is no entry
// for the version, or when the entry is not a string.
std::optional<QString> KVRSharedMethods::whatsNewForVersion(const QString &version)
{
    const QByteArray data = foundation::Bundle::main().dataForResource(QStringLiteral("WhatsNew"), QStringLiteral("plist"));
    if (data.isEmpty())
        return std::nullopt;
    const std::optional<QVariant> list = foundation::Plist::readData(data);
    if (!list || list->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap texts = list->toMap();
    const auto it = texts.constFind(version);
    if (it == texts.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

void KVRSharedMethods::setStatusBarActivityIndicatorVisible(bool visible)
{
    // Passes straight through to the network activity indicator.
    net::NetworkActivityIndicator::setVisible(visible);
}

// Builds a centred, half-transparent 20-point label inset 8 points from each edge of `view`. Its
// flexible width and height let it follow the view as it resizes. The caller receives the new
// label and must add it to a view.
ui::Label *KVRSharedMethods::textPlaceholderWithStringView(const QString &text, QWidget *view)
{
    const QSizeF size = view ? QSizeF(view->size()) : QSizeF();
    auto *label = new ui::Label(text);
    label->setFrame(QRectF(8, 8, size.width() - 16, size.height() - 16));
    label->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setSystemFontSize(20);
    label->setTextColor(KVRColours::labelTextColorWithAlpha(0.5));
    return label;
}
