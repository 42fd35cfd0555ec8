#pragma once

// The posting form driven as a user drives it: opened over a screen in a window, rows clicked, fields
// typed into with real key events, alerts answered, files fetched from the fake board over loopback.
#include "support/fake_board.h"
#include "support/test_app.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_client.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"
#include "posting/KVRCreateTableViewController.h"
#include "posting/KVREditFieldViewController.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace posting {

using foundation::tr;
using lumaret::test::FakeBoard;
using lumaret::test::Fault;
using lumaret::test::waitUntil;

inline QByteArray pngBytes(int width, int height, QColor colour = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Bytes that are no picture, of a given length.
inline QByteArray noise(qsizetype length)
{
    QByteArray bytes(length, '\0');
    for (qsizetype i = 0; i < length; ++i)
        bytes[i] = char((i * 131 + 7) & 0xff);
    return bytes;
}

// Types `text` with key presses, line breaks and tabs included.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(widget, Qt::Key_Return);
        else if (c == QLatin1Char('\t'))
            QTest::keyClick(widget, Qt::Key_Tab);
        else
            QTest::keyClicks(widget, QString(c));
    }
}

// Answers the alert on screen with `button`, after checking its title and message; fails when there is none.
inline ::testing::AssertionResult answerAlert(const QString &title, const QString &message, const QString &button)
{
    ui::AlertController *alert = nullptr;
    waitUntil([&] { return (alert = ui::AlertController::topmost()) != nullptr; });
    if (!alert)
        return ::testing::AssertionFailure() << "no alert on screen; expected \"" << title.toStdString() << "\"";
    if (alert->title() != title || alert->message() != message)
        return ::testing::AssertionFailure() << "alert \"" << alert->title().toStdString() << "\" / \""
                                             << alert->message().toStdString() << "\"";
    if (!alert->pressButtonWithTitle(button))
        return ::testing::AssertionFailure() << "no button " << button.toStdString();
    return ::testing::AssertionSuccess();
}

class PostingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        board.setRoot(lumaret::test::fixturePath(QStringLiteral("board")));
        ASSERT_TRUE(board.serveTheApplication(dir.filePath(QStringLiteral("APIURLs.plist"))));
        auto &defaults = foundation::UserDefaults::standard();
        defaults.setBoolForKey(false, KVRSettingKey::UseHTTPS);
        defaults.setBoolForKey(true, KVRSettingKey::AgreedToEULAv1);
        defaults.setObjectForKey(QVariantList{QVariantMap{{QStringLiteral("board"), QStringLiteral("g")},
                                                          {QStringLiteral("title"), QStringLiteral("Technology")},
                                                          {QStringLiteral("max_filesize"), 4096},
                                                          {QStringLiteral("max_webm_filesize"), 8192},
                                                          {QStringLiteral("max_comment_chars"), 2000}}},
                                 KVRSettingKey::AllBoards);
        KVRSettingsManager::sharedManager()->loadSettings();
        net::HttpClient::shared()->setRetryIntervalUnit(std::chrono::milliseconds(10));

        window = new ui::Window();
        window->resize(600, 800);
        root = new ui::ViewController;
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    void TearDown() override
    {
        while (ui::AlertController::topmost())
            ui::AlertController::topmost()->cancel() || ui::AlertController::topmost()->pressButtonWithTitle(tr(QStringLiteral("OK")));
        delete window;
        waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        FakeBoard::stopServingTheApplication();
    }

    KVRCreateTableViewController *open(const QString &threadID = QString(), const QString &baseComment = QString(),
                                       QObject *delegate = nullptr)
    {
        form = KVRCreateTableViewController::openPostingForm(root, QStringLiteral("g"), threadID, baseComment, delegate);
        waitUntil([&] { return form && form->isViewVisible(); });
        return form;
    }

    ui::TableView *table() { return form->tableView(); }

    // Attaches a picture from the Pictures folder as a user does: preview, sheet, file chooser.
    void attachPicture(const QString &name = QStringLiteral("photo.png"), const QByteArray &bytes = pngBytes(40, 30));

    // Clicks the row that shows `cell`.
    void clickRowOf(ui::TableViewCell *cell)
    {
        const std::optional<ui::IndexPath> ip = table()->indexPathForCell(cell);
        ASSERT_TRUE(ip.has_value());
        table()->userSelectRowAtIndexPath(*ip);
    }

    KVREditFieldViewController *topEditor()
    {
        return qobject_cast<KVREditFieldViewController *>(form->navigationController()->topViewController());
    }

    // Opens the field's editor, types `text` into it with the keyboard and goes back.
    void typeIntoField(ui::TableViewCell *cell, const QString &text)
    {
        clickRowOf(cell);
        KVREditFieldViewController *editor = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (editor = topEditor()) != nullptr; }));
        typeText(editor->editTextView()->editor(), text);
        form->navigationController()->popViewController(true);
        ASSERT_TRUE(waitUntil([&] { return form->navigationController()->topViewController() == form; }));
    }

    FakeBoard board;
    QTemporaryDir dir;
    ui::Window *window = nullptr;
    ui::ViewController *root = nullptr;
    QPointer<KVRCreateTableViewController> form;
};

} // namespace posting

namespace posting {

// The controller on top of the form's presentations (a sheet, an alert, the picker), or null.
inline ui::ViewController *topPresented(KVRCreateTableViewController *form)
{
    ui::ViewController *top = form->navigationController();
    ui::ViewController *presented = nullptr;
    while (top && top->presentedViewController())
        presented = top = top->presentedViewController();
    return presented;
}

// Clicks the attachment preview and picks `source` in the sheet that opens.
inline ::testing::AssertionResult chooseSource(KVRCreateTableViewController *form, const QString &source)
{
    QTest::mouseClick(form->postImagePreview(), Qt::LeftButton);
    ui::AlertController *sheet = nullptr;
    waitUntil([&] { return (sheet = ui::AlertController::topmost()) != nullptr; });
    if (!sheet)
        return ::testing::AssertionFailure() << "no source sheet";
    if (sheet->title() != tr(QStringLiteral("SELECT_SOURCE")) || sheet->preferredStyle() != ui::AlertControllerStyle::ActionSheet)
        return ::testing::AssertionFailure() << "not the source sheet: " << sheet->title().toStdString();
    if (!sheet->pressButtonWithTitle(tr(source)))
        return ::testing::AssertionFailure() << "no button " << source.toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace posting

namespace posting {

// Picks `path` in the picker's file chooser as a user does with the keyboard there: types it into the
// name field, then presses Open.
inline void pickFile(sys::ImagePickerController *picker, const QString &path)
{
    if (auto *name = picker->fileDialog()->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(path);
    else
        picker->fileDialog()->selectFile(path);
    QMetaObject::invokeMethod(picker->fileDialog(), "accept");
}

} // namespace posting

namespace posting {

inline void PostingTest::attachPicture(const QString &name, const QByteArray &bytes)
{
    const QString path = sys::ImagePickerController::picturesFolder() + QLatin1Char('/') + name;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ASSERT_TRUE(chooseSource(form, QStringLiteral("CAMERA_ROLL")));
    sys::ImagePickerController *picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = qobject_cast<sys::ImagePickerController *>(topPresented(form))); }));
    pickFile(picker, path);
    ASSERT_TRUE(waitUntil([&] { return form->postAttachment() && form->postAttachment()->hasData(); }));
}

} // namespace posting
