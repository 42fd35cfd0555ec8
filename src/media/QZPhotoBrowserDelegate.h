#pragma once

#include "media/QZPhoto.h"

#include <QtGlobal>

class QZPhotoBrowser;
namespace ui { class BarButtonItem; }

// The screen that opens a photo browser: its data source (photos, thumbnails, the selection) and the one
// that carries out what the browser only asks for (saving into the gallery, deleting, moving, picking,
// closing). The first two operations are required; the browser sends any other only when
// `implementedOperations` names it.
class QZPhotoBrowserDelegate
{
public:
    enum Operation : unsigned {
        ThumbPhotoAtIndex = 1u << 0,
        IsPhotoSelectedAtIndex = 1u << 1,
        PhotoAtIndexSelectedChanged = 1u << 2,
        DidFinishModalPresentation = 1u << 3,
        DeletePhotoAtIndex = 1u << 4,
        DeletedLastPhotoAtIndexAnimated = 1u << 5,
        DownloadButtonPressedLocally = 1u << 6,
        DidCancelImageSelection = 1u << 7,
        DidPopViewController = 1u << 8,
        PressedDoneButtonAtIndex = 1u << 9,
        MoveButtonPressed = 1u << 10,
        NumberOfSelectedPhotos = 1u << 11,
    };

    virtual ~QZPhotoBrowserDelegate() = default;

    virtual unsigned implementedOperations() const { return 0; }
    bool implements(Operation op) const { return (implementedOperations() & op) != 0; }

    virtual quint64 numberOfPhotosInPhotoBrowser(QZPhotoBrowser *browser) = 0;
    // No value beyond the end.
    virtual QZPhotoPtr photoBrowserPhotoAtIndex(QZPhotoBrowser *browser, quint64 index) = 0;

    virtual QZPhotoPtr photoBrowserThumbPhotoAtIndex(QZPhotoBrowser *, quint64) { return {}; }
    virtual bool photoBrowserIsPhotoSelectedAtIndex(QZPhotoBrowser *, quint64) { return false; }
    virtual void photoBrowserPhotoAtIndexSelectedChanged(QZPhotoBrowser *, quint64, bool) {}
    virtual void photoBrowserDidFinishModalPresentation(QZPhotoBrowser *) {}
    virtual void photoBrowserDeletePhotoAtIndex(QZPhotoBrowser *, quint64) {}
    virtual void photoBrowserDeletedLastPhotoAtIndexAnimated(QZPhotoBrowser *, quint64, bool) {}
    virtual void photoBrowserDownloadButtonPressedLocallyBarButtonItem(QZPhotoBrowser *, bool, ui::BarButtonItem *) {}
    virtual void photoBrowserDidCancelImageSelection(QZPhotoBrowser *) {}
    virtual void photoBrowserDidPopViewController(QZPhotoBrowser *) {}
    virtual void photoBrowserPressedDoneButtonAtIndex(QZPhotoBrowser *, quint64) {}
    virtual void photoBrowserMoveButtonPressed(QZPhotoBrowser *) {}
    virtual quint64 numberOfSelectedPhotosInPhotoBrowser(QZPhotoBrowser *) { return 0; }
};
