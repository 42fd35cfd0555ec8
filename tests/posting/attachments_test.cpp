// Attaching a file as a user does: from the Pictures folder, from an address on the clipboard and from the
// web image search, with the fake board serving the files; what may not be attached, what is too large,
// and fetches overtaken by another choice.

#include "posting_support.h"

#include "common/KVRThemedLabel.h"
#include "common/KVRUitilities.h"
#include "common/ZVWebViewController.h"
#include "media/QZGridViewController.h"
#include "media/QZPhotoBrowser.h"
#include "platform/ui/button.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

namespace posting {
namespace {

// Fixture for the attachment tests: each test starts with the posting form opened for thread
// "123", and the helpers below drive it the way a user would, through its source sheet, the
// picture chooser and the clipboard.
class AttachmentTest : public PostingTest
{
protected:
    // The base set-up runs first because open(), form and board come from PostingTest; an ASSERT
    // failing here ends the test before its body runs, so no test touches a missing form.
    void SetUp() override
    {
        PostingTest::SetUp();
        open(QStringLiteral("123"));
        ASSERT_TRUE(form);
    }

    // Writes into the chooser's own Pictures folder so the chooser lists the file. A failed open
    // only records a test failure, and the path is still returned; the QFile closes when the
    // helper returns, so the bytes are on disk before anything reads them.
    QString writePicture(const QString &name, const QByteArray &bytes)
    {
        const QString path = sys::ImagePickerController::picturesFolder() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Picks the CAMERA_ROLL source, then polls until the topmost presented controller is an image
    // picker. The result of waitUntil is ignored, so on a timeout this returns nullptr, and
    // callers check it with ASSERT_NE.
    sys::ImagePickerController *openPicker()
    {
        EXPECT_TRUE(chooseSource(form, QStringLiteral("CAMERA_ROLL")));
        sys::ImagePickerController *picker = nullptr;
        waitUntil([&] { return (picker = qobject_cast<sys::ImagePickerController *>(topPresented(form))); });
        return picker;
    }

    // The text goes on the clipboard before CLIPBOARD_URL is chosen, because that choice reads the
    // clipboard. A failed ASSERT here returns only from this helper, and the calling test goes on.
    void attachFromClipboard(const QString &text)
    {
        QApplication::clipboard()->setText(text);
        ASSERT_TRUE(chooseSource(form, QStringLiteral("CLIPBOARD_URL")));
    }

    // The details label holds three lines, "--\n--\n--" when nothing is attached. hasFile needs
    // both an attachment and data in it; fileRequests counts every request the fake board has
    // recorded.
    QString details() const { return form->imageDetailsLabel()->text(); }
    bool hasFile() const { return form->postAttachment() && form->postAttachment()->hasData(); }
    int fileRequests() const { return board.requests().size(); }
};

// The extension chooses the type without regard to case, and a leading dot is accepted. An unknown
// extension such as "xyz" falls back to image/jpeg, and extension() returns the text as given, so
// ".png" stays ".png".
TEST(PostAttachment, MediaTypeFollowsTheExtension)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("webm"), QStringLiteral("video/webm")}, {QStringLiteral("WEBM"), QStringLiteral("video/webm")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},   {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("JPG"), QStringLiteral("image/jpeg")},  {QStringLiteral(".png"), QStringLiteral("image/png")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},   {QStringLiteral("tiff"), QStringLiteral("image/tiff")},
        {QStringLiteral("xyz"), QStringLiteral("image/jpeg")},
    };
    for (const auto &[extension, type] : cases) {
        const KVRPostAttachment attachment(QByteArray("x"), extension);
        EXPECT_EQ(attachment.mimeType(), type) << extension.toStdString();
        EXPECT_EQ(attachment.extension(), extension);
    }
    // A default-constructed attachment has no data, which is what hasFile() relies on.
    EXPECT_FALSE(KVRPostAttachment().hasData());
}

// The stored bytes are attached unchanged, the extension keeps the case of the file name ("PNG"),
// and the details show dimensions, size and extension.
TEST_F(AttachmentTest, APictureFromThePicturesFolderIsAttachedAsStoredAndDescribed)
{
    const QByteArray bytes = pngBytes(40, 30);
    const QString path = writePicture(QStringLiteral("holiday.PNG"), bytes);
    sys::ImagePickerController *picker = openPicker();
    ASSERT_NE(picker, nullptr);
    // Both paths go through QDir::absolutePath so that two spellings of the same folder compare
    // equal.
    EXPECT_EQ(QDir(picker->fileDialog()->directory()).absolutePath(), QDir(sys::ImagePickerController::picturesFolder()).absolutePath());
    EXPECT_TRUE(picker->fileDialog()->isVisible());
    pickFile(picker, path);
    ASSERT_TRUE(waitUntil([&] { return hasFile(); }));
    EXPECT_EQ(topPresented(form), nullptr) << "the picker closed";
    EXPECT_EQ(*form->postAttachment()->data(), bytes);
    EXPECT_EQ(form->postAttachment()->extension(), QStringLiteral("PNG"));
    EXPECT_EQ(form->postAttachment()->mimeType(), QStringLiteral("image/png"));
    // For a 40x30 PNG the label reads "40x30", then the size as KVRUitilities formats the byte
    // count, then "PNG".
    const QString expected = QStringLiteral("40x30\n%1\nPNG").arg(KVRUitilities::transformedValue(double(bytes.size())));
    ASSERT_TRUE(waitUntil([&] { return details() == expected; })) << details().toStdString();
    EXPECT_FALSE(form->previewImage().isNull());
    EXPECT_EQ(form->previewImage().size(), QSize(40, 30));
    // The details fit beside the preview.
    EXPECT_GE(form->imageDetailsLabel()->height() + 1,
              form->imageDetailsLabel()->sizeThatFits({qreal(form->imageDetailsLabel()->width()), 1000}).height());

    // Cancelling the chooser keeps the file.
    picker = openPicker();
    ASSERT_NE(picker, nullptr);
    // Calls the dialog's reject slot by name, as its Cancel button would; the attachment picked
    // before must survive.
    QMetaObject::invokeMethod(picker->fileDialog(), "reject");
    ASSERT_TRUE(waitUntil([&] { return topPresented(form) == nullptr; }));
    EXPECT_EQ(*form->postAttachment()->data(), bytes);

    // "DELETE" removes it.
    ASSERT_TRUE(chooseSource(form, QStringLiteral("DELETE")));
    // DELETE empties the optional attachment itself, not just its data, and resets the label and
    // the preview.
    EXPECT_FALSE(form->postAttachment().has_value());
    EXPECT_EQ(details(), QStringLiteral("--\n--\n--"));
    EXPECT_TRUE(form->previewImage().isNull());
}

// Clicking the preview opens the source sheet. The lambda reads the sheet's titles, cancels it and
// waits until nothing is presented, so each call starts from a closed sheet.
TEST_F(AttachmentTest, TheSourceSheetOffersDeleteOnlyWithAFileToDelete)
{
    const auto sheetTitles = [this] {
        QTest::mouseClick(form->postImagePreview(), Qt::LeftButton);
        ui::AlertController *sheet = nullptr;
        waitUntil([&] { return (sheet = ui::AlertController::topmost()) != nullptr; });
        QStringList titles = sheet ? sheet->buttonTitles() : QStringList();
        if (sheet)
            sheet->cancel();
        waitUntil([&] { return topPresented(form) == nullptr; });
        return titles;
    };
    // The sheet shows translated titles, so the key goes through tr() before it is compared.
    const QString remove = tr(QStringLiteral("DELETE"));
    QStringList titles = sheetTitles();
    EXPECT_FALSE(titles.contains(remove)) << "nothing attached";
    EXPECT_TRUE(titles.contains(tr(QStringLiteral("CAMERA_ROLL"))));

    // The tests expect DELETE to appear only once a file is attached, and to disappear again after
    // it is used.
    pickFile(openPicker(), writePicture(QStringLiteral("kept.png"), pngBytes(8, 8)));
    ASSERT_TRUE(waitUntil([&] { return hasFile(); }));
    EXPECT_TRUE(sheetTitles().contains(remove));
    ASSERT_TRUE(chooseSource(form, QStringLiteral("DELETE")));
    EXPECT_FALSE(sheetTitles().contains(remove)) << "deleted";
}

TEST_F(AttachmentTest, ThePictureChooserTakesATypedNameAndShowsWholeNames)
{
    const QString longName = QStringLiteral("a-rather-long-name-for-a-holiday-picture-taken-at-the-beach.png");
    writePicture(longName, pngBytes(6, 6));
    const QByteArray bytes = pngBytes(12, 9);
    writePicture(QStringLiteral("typed.png"), bytes);
    // A 1300 by 800 window leaves room for the long name to show whole in the chooser's detail
    // view.
    window->resize(1300, 800);   // room for whole names
    window->activateWindow();
    // The window must be active before the chooser opens, so the keyboard focus checked below
    // lands inside the dialog.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    sys::ImagePickerController *picker = openPicker();
    ASSERT_NE(picker, nullptr);
    // Waits until the presentation has finished and the dialog is visible; the short pump after it
    // lets the columns settle.
    ASSERT_TRUE(waitUntil([&] { return !picker->isBeingPresented() && picker->fileDialog()->isVisible(); }));
    lumaret::test::pumpEvents(100);

    // With room for it, the names are shown whole, the columns filling the chooser's width and no more.
    auto *details = picker->fileDialog()->findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_NE(details, nullptr);
    ASSERT_TRUE(details->isVisible());
    QHeaderView *header = details->header();
    // The first column must fit the text width of the long name, plus the icon width, plus 16
    // pixels of margin.
    const int needed = details->fontMetrics().horizontalAdvance(longName) + details->iconSize().width() + 16;
    EXPECT_GE(header->sectionSize(0), needed);
    // The header length must stay within 2 pixels below and 1 above the viewport width, so the
    // columns fill the view without overflowing it.
    EXPECT_GE(header->length(), details->viewport()->width() - 2);
    EXPECT_LE(header->length(), details->viewport()->width() + 1);

    // The keyboard is in the name field: typing a name and Return picks that file.
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(qobject_cast<QLineEdit *>(focus)) << focus->metaObject()->className();
    QTest::keyClicks(focus, QStringLiteral("typed.png"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return hasFile(); }));
    EXPECT_EQ(*form->postAttachment()->data(), bytes);
}

// Each case picks a file of an exact size. Only files over the board's limit raise a warning, and
// the file stays attached either way.
TEST_F(AttachmentTest, AFileOverTheBoardsLimitIsKeptWithAWarning)
{
    // The board allows 4096 bytes per image and 8192 per WebM file.
    struct Case {
        const char *name;
        QString file;
        qsizetype size;
        bool warned;
    };
    const std::vector<Case> cases = {
        {"image at the limit", QStringLiteral("a.jpg"), 4096, false},
        {"image one byte over", QStringLiteral("b.jpg"), 4097, true},
        {"webm under its own limit", QStringLiteral("c.webm"), 8000, false},
        {"webm over it", QStringLiteral("d.webm"), 8193, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A real picture (or video bytes) filled up to the size: what follows a PNG's end is not read.
        QByteArray bytes = c.file.endsWith(QLatin1String(".webm")) ? noise(c.size) : pngBytes(8, 8);
        bytes.append(QByteArray(c.size - bytes.size(), '\0'));
        const QString path = writePicture(c.file, bytes);
        sys::ImagePickerController *picker = openPicker();
        ASSERT_NE(picker, nullptr);
        pickFile(picker, path);
        // Waiting on the exact size as well as hasFile(), since the previous case's file is still
        // attached when this one is picked.
        ASSERT_TRUE(waitUntil([&] { return hasFile() && form->postAttachment()->data()->size() == c.size; }));
        if (c.warned) {
            EXPECT_TRUE(answerAlert(tr(QStringLiteral("WARNING")),
                                    tr(QStringLiteral("THE_SELECTED_MEDIA_SIZE_IS_LARGER_THAN_ALLOWED_BY_CURRENT_BOARD.")),
                                    tr(QStringLiteral("OK"))));
        }
        // After the warning is answered, or when none was due, no alert may remain and the file
        // stays attached.
        lumaret::test::pumpEvents(50);
        EXPECT_EQ(ui::AlertController::topmost(), nullptr);
        EXPECT_TRUE(hasFile());
    }
    // A WebM file shows the video picture and its size only.
    EXPECT_EQ(details(), KVRUitilities::transformedValue(8193));
    EXPECT_FALSE(form->previewImage().isNull());
}

// Neither source may attach bytes that are not a picture: the error alert is shown and the label
// stays at its placeholders.
TEST_F(AttachmentTest, AFileThatIsNoPictureIsRefusedInWords)
{
    // Picked from the Pictures folder, or fetched from an address whose server names no type.
    Fault untyped = Fault::answering(200).onlyFor("HEAD");
    board.setContent(QStringLiteral("/media/notes.png"), "plain words, not a picture", "image/png");
    board.setFault(QStringLiteral("/media/notes.png"), untyped);
    // Source 0 picks a local file through the chooser; source 1 fetches the board's address from
    // the clipboard.
    for (int source = 0; source < 2; ++source) {
        SCOPED_TRACE(source);
        if (source == 0) {
            sys::ImagePickerController *picker = openPicker();
            ASSERT_NE(picker, nullptr);
            pickFile(picker, writePicture(QStringLiteral("notes.jpg"), "plain words, not a picture"));
        } else {
            attachFromClipboard(board.url(QStringLiteral("/media/notes.png")).toString());
        }
        ASSERT_TRUE(waitUntil([&] { return ui::AlertController::topmost() != nullptr; }));
        // Unknown dimensions or size must not leak into the label as "-1".
        EXPECT_FALSE(details().contains(QStringLiteral("-1"))) << details().toStdString();
        EXPECT_TRUE(answerAlert(tr(QStringLiteral("ERROR")), tr(QStringLiteral("NOT_A_BOARD_MEDIA_FILE")), tr(QStringLiteral("OK"))));
        // Also fixes the English wording the user reads for this key.
        EXPECT_EQ(tr(QStringLiteral("NOT_A_BOARD_MEDIA_FILE")), QStringLiteral("This file is not a picture or video the board takes."));
        EXPECT_FALSE(hasFile());
        EXPECT_EQ(details(), QStringLiteral("--\n--\n--"));
    }
}

// Delaying the GET by 300 ms keeps the fetch running long enough for its progress state to be
// checked.
TEST_F(AttachmentTest, AnAddressOnTheClipboardIsFetchedWithProgressShown)
{
    const QByteArray bytes = pngBytes(20, 10, Qt::blue);
    board.setContent(QStringLiteral("/media/cat.PNG"), bytes, "image/png");
    board.setFault(QStringLiteral("/media/cat.PNG"), Fault::delayedBy(300).onlyFor("GET"));
    attachFromClipboard(board.url(QStringLiteral("/media/cat.PNG")).toString());
    // Once the GET has arrived, the form must report that it is fetching and show the downloading
    // text in the label.
    ASSERT_TRUE(waitUntil([&] { return board.count("GET", QStringLiteral("/media/cat.PNG")) == 1; }));
    EXPECT_TRUE(form->isFetchingAttachment());
    EXPECT_TRUE(details().startsWith(tr(QStringLiteral("DOWNLOADING_ATTACHMENT"))));
    ASSERT_TRUE(waitUntil([&] { return hasFile(); }));
    EXPECT_FALSE(form->isFetchingAttachment());
    // One HEAD comes before the single GET.
    EXPECT_EQ(board.count("HEAD", QStringLiteral("/media/cat.PNG")), 1);
    EXPECT_EQ(*form->postAttachment()->data(), bytes);
    // The extension comes from the address and is lower-cased here ("cat.PNG" gives "png"), unlike
    // a picked file, which keeps "PNG".
    EXPECT_EQ(form->postAttachment()->extension(), QStringLiteral("png"));
    ASSERT_TRUE(waitUntil([&] { return details().startsWith(QStringLiteral("20x10\n")); })) << details().toStdString();
}

// Addresses with any scheme other than web ones are refused with ATTACHMENT_ADDRESS_NOT_WEB; text
// that is no address gets its own message.
TEST_F(AttachmentTest, OnlyWebAddressesAreFetched)
{
    const std::vector<QString> refused = {
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("qrc:/bundle/images/Tick.png"),
        QStringLiteral("data:image/png;base64,iVBORw0KGgo="),
        QStringLiteral("ftp://127.0.0.1/picture.png"),
    };
    for (const QString &address : refused) {
        SCOPED_TRACE(address.toStdString());
        attachFromClipboard(address);
        EXPECT_TRUE(answerAlert(tr(QStringLiteral("ERROR")), tr(QStringLiteral("ATTACHMENT_ADDRESS_NOT_WEB")),
                                tr(QStringLiteral("OK"))));
        EXPECT_FALSE(hasFile());
    }
    attachFromClipboard(QStringLiteral("just some words"));
    EXPECT_TRUE(answerAlert(tr(QStringLiteral("ERROR")), tr(QStringLiteral("CLIPBOARD_HAS_NO_ADDRESS")), tr(QStringLiteral("OK"))));
    // The board recorded no request at all, so refused addresses are stopped before any fetch.
    EXPECT_EQ(fileRequests(), 0);
    EXPECT_FALSE(hasFile());
}

// The search browser opens on the configured search address with the form as its modal delegate,
// and an address it hands back is checked like a clipboard one.
TEST_F(AttachmentTest, TheWebImageSearchHandsOverOnlyWebAddresses)
{
    const QByteArray bytes = pngBytes(8, 8);
    board.setContent(QStringLiteral("/search.html"), "<html><body><img src=\"/media/found.png\"></body></html>",
                     "text/html; charset=utf-8");
    board.setContent(QStringLiteral("/media/found.png"), bytes, "image/png");
    form->setImageSearchURL(board.url(QStringLiteral("/search.html")));
    ASSERT_TRUE(chooseSource(form, QStringLiteral("GOOGLE_IMAGES")));
    ZVModalWebViewController *browser = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (browser = qobject_cast<ZVModalWebViewController *>(topPresented(form))); }));
    EXPECT_EQ(browser->webViewController()->URL(), board.url(QStringLiteral("/search.html")));
    EXPECT_EQ(browser->modalDelegate(), form.data());

    // What the browser does when the user picks an image with "SELECT_IMAGE": hands it on, then closes.
    browser->selectedImageWithURLString(QStringLiteral("data:image/png;base64,iVBORw0KGgo="));
    browser->dismissViewController(true);
    EXPECT_TRUE(answerAlert(tr(QStringLiteral("ERROR")), tr(QStringLiteral("ATTACHMENT_ADDRESS_NOT_WEB")), tr(QStringLiteral("OK"))));
    ASSERT_TRUE(chooseSource(form, QStringLiteral("GOOGLE_IMAGES")));
    ASSERT_TRUE(waitUntil([&] { return (browser = qobject_cast<ZVModalWebViewController *>(topPresented(form))); }));
    browser->selectedImageWithURLString(board.url(QStringLiteral("/media/found.png")).toString());
    browser->dismissViewController(true);
    ASSERT_TRUE(waitUntil([&] { return hasFile(); }));
    EXPECT_EQ(*form->postAttachment()->data(), bytes);
}

// The HEAD answer decides before any GET: a non-media type or a known length over the limit ends
// with no GET. When no length is given, one GET runs and is refused once its bytes exceed the
// limit.
TEST_F(AttachmentTest, WhatTheServerSaysOfTypeAndSizeDecides)
{
    struct Case {
        const char *name;
        QByteArray body;
        QByteArray type;
        std::optional<Fault> headFault;  // a HEAD that says less than the truth
        QString title, message;
        int gets;
    };
    // This HEAD reports image/png but sends no Content-Length, so the size is known only by
    // downloading.
    Fault silentHead = Fault::answering(200).onlyFor("HEAD");
    silentHead.header("Content-Type", "image/png");  // and no length at all
    const std::vector<Case> cases = {
        {"a page, not a picture", "<html></html>", "text/html; charset=utf-8", std::nullopt, tr(QStringLiteral("ERROR")),
         tr(QStringLiteral("NOT_A_BOARD_MEDIA_FILE")), 0},
        {"a known length over the limit", noise(5000), "image/png", std::nullopt, tr(QStringLiteral("WARNING")),
         tr(QStringLiteral("SIZE_TOO_LARGE")), 0},
        {"no length said, more bytes than allowed", noise(50000), "image/png", silentHead,
         tr(QStringLiteral("WARNING")), tr(QStringLiteral("SIZE_TOO_LARGE")), 1},
    };
    // A distinct path per case keeps the board's GET counts separate between cases.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/media/file%1.png").arg(++n);
        board.setContent(path, c.body, c.type);
        if (c.headFault)
            board.setFault(path, *c.headFault);
        attachFromClipboard(board.url(path).toString());
        EXPECT_TRUE(answerAlert(c.title, c.message, tr(QStringLiteral("OK"))));
        EXPECT_EQ(board.count("GET", path), c.gets);
        EXPECT_FALSE(hasFile());
        EXPECT_FALSE(form->isFetchingAttachment());
        EXPECT_EQ(details(), QStringLiteral("--\n--\n--"));
    }
}

// A failed fetch reports an error and leaves the earlier picked file and its details in place.
TEST_F(AttachmentTest, AFailedFetchSaysSoAndKeepsTheFileBefore)
{
    const QByteArray bytes = pngBytes(12, 12);
    pickFile(openPicker(), writePicture(QStringLiteral("kept.png"), bytes));
    ASSERT_TRUE(waitUntil([&] { return hasFile(); }));
    attachFromClipboard(board.url(QStringLiteral("/media/missing.png")).toString());
    ui::AlertController *alert = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (alert = ui::AlertController::topmost()) != nullptr; }));
    EXPECT_EQ(alert->title(), tr(QStringLiteral("ERROR")));
    // Only the text before the "%@" placeholder is compared, since the rest of the message depends
    // on the failure.
    EXPECT_TRUE(alert->message().startsWith(tr(QStringLiteral("ATTACHMENT_NOT_DOWNLOADED_%@")).section(QStringLiteral("%@"), 0, 0)))
        << alert->message().toStdString();
    alert->pressButtonWithTitle(tr(QStringLiteral("OK")));
    EXPECT_EQ(*form->postAttachment()->data(), bytes);
    ASSERT_TRUE(waitUntil([&] { return details().startsWith(QStringLiteral("12x12\n")); }));
}

// A fetch replaced by DELETE or by a picked file must not attach its bytes, or raise an alert,
// when it finishes later.
TEST_F(AttachmentTest, AFetchOvertakenByAnotherChoiceIsIgnored)
{
    board.setContent(QStringLiteral("/media/slow.png"), pngBytes(30, 30), "image/png");
    // The GET is held back 400 ms; each 700 ms pump below outlasts that, so a late answer would
    // have arrived.
    board.setFault(QStringLiteral("/media/slow.png"), Fault::delayedBy(400).onlyFor("GET"));

    // Removed while the fetch runs: it stays removed.
    attachFromClipboard(board.url(QStringLiteral("/media/slow.png")).toString());
    ASSERT_TRUE(waitUntil([&] { return board.count("GET", QStringLiteral("/media/slow.png")) == 1; }));
    ASSERT_TRUE(chooseSource(form, QStringLiteral("DELETE")));
    // DELETE ends the fetching state at once.
    EXPECT_FALSE(form->isFetchingAttachment());
    lumaret::test::pumpEvents(700);
    EXPECT_FALSE(form->postAttachment().has_value());
    EXPECT_EQ(details(), QStringLiteral("--\n--\n--"));

    // A picture picked while the fetch runs: the picture stays.
    const QByteArray picked = pngBytes(5, 5);
    attachFromClipboard(board.url(QStringLiteral("/media/slow.png")).toString());
    // The board's counts accumulate, so the second fetch is the one that brings the GET count to
    // 2.
    ASSERT_TRUE(waitUntil([&] { return board.count("GET", QStringLiteral("/media/slow.png")) == 2; }));
    pickFile(openPicker(), writePicture(QStringLiteral("picked.png"), picked));
    ASSERT_TRUE(waitUntil([&] { return hasFile(); }));
    lumaret::test::pumpEvents(700);
    EXPECT_EQ(*form->postAttachment()->data(), picked);
    EXPECT_EQ(ui::AlertController::topmost(), nullptr);
}

} // namespace
} // namespace posting

namespace posting {
namespace {

// A picture saved in a gallery album is attached through the gallery picker, its album and its
// photo browser.
TEST_F(AttachmentTest, AFileFromTheGalleryIsAttached)
{
    const QString album = QDir(KVRGalleryTableViewController::galleryRootDirectory()).filePath(QStringLiteral("Attach"));
    ASSERT_TRUE(QDir().mkpath(album));
    const QByteArray bytes = pngBytes(16, 9);
    QFile file(QDir(album).filePath(QStringLiteral("saved.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    ASSERT_TRUE(chooseSource(form, QStringLiteral("GALLERY")));
    KVRGalleryTableViewController *gallery = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto *nav = qobject_cast<ui::NavigationController *>(topPresented(form));
        gallery = nav ? qobject_cast<KVRGalleryTableViewController *>(nav->viewControllers().front()) : nullptr;
        // Waits until the gallery is no longer busy and lists exactly the one album made above.
        return gallery && !gallery->isBusy() && gallery->directoryInfo().size() == 1;
    }));
    EXPECT_EQ(gallery->galleryType(), KVRGalleryTableViewController::Picker);
    // Selecting row 0 opens the album's photo browser.
    gallery->tableView()->userSelectRowAtIndexPath({0, 0});
    ASSERT_TRUE(waitUntil([&] { return gallery->browser() && gallery->numberOfItems() == 1; }));
    QZPhotoBrowser *browser = gallery->browser();
    // The grid is laid out before item 0 is selected, as a tap on the first picture would select
    // it.
    browser->gridController()->view()->layoutIfNeeded();
    browser->gridController()->collectionViewDidSelectItemAtIndexPath(browser->gridController()->collectionView(),
                                                                     ui::IndexPath::forItem(0, 0));
    ASSERT_TRUE(browser->doneButton() && browser->doneButton()->isEnabled());
    browser->doneButton()->trigger();
    ASSERT_TRUE(waitUntil([&] { return hasFile(); }));
    EXPECT_EQ(*form->postAttachment()->data(), bytes);
    EXPECT_EQ(form->postAttachment()->extension(), QStringLiteral("png"));
    // Attaching closes the whole gallery stack, leaving nothing presented over the form.
    ASSERT_TRUE(waitUntil([&] { return topPresented(form) == nullptr; }));
}

} // namespace
} // namespace posting
