#include "media/KVRGalleryTableViewController.h"

#include "media/KVRGalleryStorage.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/image.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/window.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUrl>

namespace {

void showGalleryError(const QString &description)
{
    ui::Window *window = ui::Window::keyWindow();
    ui::ViewController *top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    if (!top) {
        foundation::log(QStringLiteral("Gallery error: %1").arg(description));
        return;
    }
    auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("ERROR")), description,
                                                                ui::AlertControllerStyle::Alert);
    alert->addAction(foundation::tr(QStringLiteral("OK")), ui::AlertActionStyle::Default);
    top->presentViewController(alert, true);
}

} // namespace

KVRGalleryTableViewController::KVRGalleryTableViewController(QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Plain, parent)
{
    auto *item = new ui::TabBarItem(foundation::tr(QStringLiteral("GALLERY")), ui::imageNamed(QStringLiteral("Gallery")),
                                    ui::imageNamed(QStringLiteral("Gallery-Selected")), this);
    setTabBarItem(item);
    setTitle(item->title());
}

QString KVRGalleryTableViewController::galleryRootDirectory()
{
    return KVRGalleryStorage::rootDirectory();
}

std::optional<QVariantList> KVRGalleryTableViewController::galleryDirectoriesStringFormat(bool asPaths)
{
    QString error;
    const std::optional<QStringList> paths = KVRGalleryStorage::albumPaths(&error);
    if (!paths) {
        showGalleryError(error);
        return std::nullopt;
    }
    QVariantList albums;
    for (const QString &path : *paths) {
        if (asPaths)
            albums.append(path);
        else
            albums.append(QUrl::fromLocalFile(path));
    }
    return albums;
}
