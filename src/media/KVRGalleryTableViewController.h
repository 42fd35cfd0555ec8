#pragma once

#include "platform/ui/table_view_controller.h"

#include <QVariantList>
#include <optional>

// The gallery of albums, root of the second tab. Its tab item is "GALLERY" with the gallery images, and
// the item's title is its navigation title. The albums are the folders of the gallery root.
class KVRGalleryTableViewController : public ui::TableViewController
{
    Q_OBJECT

public:
    explicit KVRGalleryTableViewController(QObject *parent = nullptr);

    // Documents/Lumaret/Gallery; nothing is created.
    static QString galleryRootDirectory();
    // The album folders in the order the file system lists them: path texts (QString) when `asPaths`,
    // file addresses (QUrl) otherwise. The root is created when missing; when that fails an "ERROR"
    // alert tells the user why and there is no answer.
    static std::optional<QVariantList> galleryDirectoriesStringFormat(bool asPaths);
};
