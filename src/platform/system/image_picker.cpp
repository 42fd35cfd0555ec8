/*
 * Presents a file chooser for pictures and WebM videos as the only screen of its own navigation
 * controller, and reports the chosen file or a cancel to a delegate. The controller creates one
 * non-native QFileDialog and embeds it in a screen whose view keeps it filling that screen. It
 * connects the dialog's accept and reject signals to picked and cancelled, which between them
 * answer only once. readAssetForURL does not depend on any picker: it reads a file on the global
 * thread pool and delivers the result on the application object's thread.
 */
#include "platform/system/image_picker.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/paths.h"
#include "platform/ui/view.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTreeView>

namespace sys {

void ImagePickerControllerDelegate::imagePickerControllerDidCancel(ImagePickerController *picker)
{
    // A null picker is ignored.
    if (picker)
        picker->dismissViewController(true);
}

namespace {

// The chooser embedded in the screen, filling it.
class ChooserView : public ui::View
{
public:
    // Held as a QPointer, so layout skips the dialog once it has been deleted.
    QPointer<QWidget> chooser;
    void layoutSubviews() override
    {
        if (chooser)
            chooser->setGeometry(rect());
    }
};

class ChooserScreen : public ui::ViewController
{
public:
    QFileDialog *dialog = nullptr;

protected:
    void loadView() override
    {
        auto *root = new ChooserView;
        root->setBackgroundColor(Qt::white);
        // Once added here the dialog has a parent, which the controller's destructor checks before
        // deleting it.
        if (dialog) {
            root->addSubview(dialog);
            root->chooser = dialog;
            dialog->show();
        }
        setView(root);
    }

    void viewDidAppear(bool animated) override
    {
        ui::ViewController::viewDidAppear(animated);
        if (!dialog)
            return;
        // The file list takes the width the screen gives it: the names stretch, the rest fit their contents.
        if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
            QHeaderView *header = details->header();
            header->setStretchLastSection(false);
            for (int column = 0; column < header->count(); ++column)
                header->setSectionResizeMode(column, column == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
        }
    }

    // Typing a name and Return picks a file, as in any file dialog.
    QWidget *viewForKeys() override
    {
        view();
        if (auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr)
            return name;
        return ui::ViewController::viewForKeys();
    }
};

} // namespace

ImagePickerController::ImagePickerController(QObject *parent)
    : ui::NavigationController(nullptr, parent)
{
    // The dialog is created together with the controller, so tests can reach it through fileDialog
    // before the screen is shown.
    auto *screen = new ChooserScreen;
    screen->setTitle(foundation::tr(QStringLiteral("CAMERA_ROLL")));
    screen->dialog = fileDialog();
    m_content = screen;
    setViewControllers({screen});
}

ImagePickerController::~ImagePickerController()
{
    // m_dialog is null once the dialog is gone, and a dialog with a parent is deleted along with
    // that parent. Only a dialog that was never embedded, because the screen's view was never
    // loaded, is deleted here.
    if (m_dialog && !m_dialog->parent())
        delete m_dialog;
}

QString ImagePickerController::picturesFolder()
{
    // Under a home override the program's own Pictures folder is used even if it does not exist;
    // otherwise a missing desktop Pictures folder falls back to the home folder.
    if (!foundation::Paths::homeOverride().isEmpty())
        return foundation::Paths::picturesDirectory();
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

QStringList ImagePickerController::nameFilters()
{
    // Each pattern is listed in both cases, so upper-case extensions such as PHOTO.JPG also show.
    return {QStringLiteral("Pictures and WebM videos (*.jpg *.jpeg *.png *.gif *.bmp *.tif *.tiff *.webm "
                           "*.JPG *.JPEG *.PNG *.GIF *.BMP *.TIF *.TIFF *.WEBM)"),
            QStringLiteral("All files (*)")};
}

QFileDialog *ImagePickerController::fileDialog()
{
    if (!m_dialog) {
        // The desktop's own dialog would open as a window of its own; this one lives inside the screen.
        m_dialog = new QFileDialog(nullptr, QString(), picturesFolder());
        m_dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        // Qt::Widget makes the dialog a child widget rather than a window of its own.
        m_dialog->setWindowFlags(Qt::Widget);
        // ExistingFile allows one existing file only. fileSelected then hands its path to picked,
        // and a rejection, such as the dialog's Cancel, reaches cancelled.
        m_dialog->setFileMode(QFileDialog::ExistingFile);
        m_dialog->setAcceptMode(QFileDialog::AcceptOpen);
        m_dialog->setNameFilters(nameFilters());
        m_dialog->setSizeGripEnabled(false);
        connect(m_dialog, &QFileDialog::fileSelected, this, &ImagePickerController::picked);
        connect(m_dialog, &QDialog::rejected, this, &ImagePickerController::cancelled);
    }
    return m_dialog;
}

void ImagePickerController::picked(const QString &path)
{
    // m_answered is shared with cancelled, so the delegate hears at most one answer per picker.
    if (m_answered)
        return;
    m_answered = true;
    QVariantMap info;
    info.insert(ImagePickerReferenceURL, QUrl::fromLocalFile(path));
    // The media type depends only on the lower-cased suffix: clip.WEBM becomes public.movie, while
    // photo.PNG or a file with no suffix becomes public.image.
    const QString ext = QFileInfo(path).suffix().toLower();
    info.insert(ImagePickerMediaType, ext == QLatin1String("webm") ? QStringLiteral("public.movie")
                                                                   : QStringLiteral("public.image"));
    if (m_delegate)
        m_delegate->imagePickerControllerDidFinishPickingMediaWithInfo(this, info);
    else
        dismissViewController(true);
}

void ImagePickerController::cancelled()
{
    if (m_answered)
        return;
    m_answered = true;
    if (m_delegate)
        m_delegate->imagePickerControllerDidCancel(this);
    else
        dismissViewController(true);
}

void ImagePickerController::readAssetForURL(const QUrl &referenceURL, qint64 maxBytes, DataCompletion completion,
                                            QObject *context)
{
    QPointer<QObject> guard(context);
    // hadContext tells a null context, which always gets its answer, apart from a context
    // destroyed in the meantime, whose answer is dropped.
    const bool hadContext = context != nullptr;
    // Posting to the application object runs the completion on the thread that object lives in,
    // not on the pool thread.
    QObject *receiver = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([referenceURL, maxBytes, completion = std::move(completion), guard,
                                          hadContext, receiver] {
        QByteArray data;
        QString error;
        if (!referenceURL.isLocalFile()) {
            error = QStringLiteral("not a file on this computer");
        } else {
            QFile file(referenceURL.toLocalFile());
            if (!file.open(QIODevice::ReadOnly))
                error = file.errorString();
            else if (maxBytes >= 0 && file.size() > maxBytes)
                error = QStringLiteral("file larger than %1 bytes").arg(maxBytes);
            else
                data = file.readAll();
            // An empty result counts as an error even after a successful read, so callers get
            // either data with an empty error or no data with a reason.
            if (error.isEmpty() && data.isEmpty())
                error = QStringLiteral("empty file");
        }
        QMetaObject::invokeMethod(receiver, [completion, guard, hadContext, data, error] {
            if (hadContext && !guard)
                return;
            if (completion)
                completion(data, error);
        }, Qt::QueuedConnection);
    });
}

} // namespace sys
