#pragma once

#include "platform/ui/navigation_controller.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>

class QFileDialog;

namespace sys {

class ImagePickerController;

// Keys of what a picker hands over.
inline const QString ImagePickerReferenceURL = QStringLiteral("UIImagePickerControllerReferenceURL");
inline const QString ImagePickerMediaType = QStringLiteral("UIImagePickerControllerMediaType");

class ImagePickerControllerDelegate
{
public:
    virtual ~ImagePickerControllerDelegate() = default;
    // `info` holds the picked file's address under ImagePickerReferenceURL. The delegate dismisses the picker.
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController *picker,
                                                                    const QVariantMap &info) = 0;
    // The default dismisses the picker.
    virtual void imagePickerControllerDidCancel(ImagePickerController *picker);
};

// The photo picker of the desktop: a file chooser for pictures and WebM videos, opened on the user's
// Pictures folder (there is no camera and no photo library here), shown in a navigation bar of its own
// like any presented screen.
class ImagePickerController : public ui::NavigationController
{
    Q_OBJECT

public:
    explicit ImagePickerController(QObject *parent = nullptr);
    ~ImagePickerController() override;

    // Not owned.
    ImagePickerControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(ImagePickerControllerDelegate *delegate) { m_delegate = delegate; }
    // Cropping belongs to the phone's picker; files are taken whole here.
    void setAllowsEditing(bool) {}

    // The folder the chooser opens on: $LUMARET_HOME/Pictures under the override, else the desktop's
    // Pictures folder.
    static QString picturesFolder();
    // The file name filters it offers.
    static QStringList nameFilters();

    // The chooser itself (tests select a file in it and accept, as a user would).
    QFileDialog *fileDialog();

    // Reads a picked file off the main thread and answers on it: the bytes, or an empty result and the
    // reason. Files larger than `maxBytes` are refused unread.
    using DataCompletion = std::function<void(const QByteArray &data, const QString &error)>;
    static void readAssetForURL(const QUrl &referenceURL, qint64 maxBytes, DataCompletion completion,
                                QObject *context);

private:
    void picked(const QString &path);
    void cancelled();

    ui::ViewController *m_content = nullptr;
    QPointer<QFileDialog> m_dialog;
    ImagePickerControllerDelegate *m_delegate = nullptr;
    bool m_answered = false;
};

} // namespace sys
