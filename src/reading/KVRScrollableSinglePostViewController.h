#pragma once

#include "common/KVRInteractiveModalViewController.h"
#include "media/QZPhotoBrowserDelegate.h"
#include "model/KVRPostObject.h"
#include "common/KVRButton.h"
#include "platform/text/attributed_label.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "reading/KVRRoundedLabel.h"
#include "reading/KVRZelAttributedLabel.h"

#include <QPointer>
#include <QStringList>
#include <memory>

class KVRThreadDataSource;

// One post of the open thread alone on a scrolling page: header line, flag, poster ID, thumbnail with the
// file's type and size, and the full rendered comment. A quote link inside it pushes the quoted post onto
// the same stack; Cancel closes the whole stack. Shown with the slide-up transition; no drag to close.
//
// The post is followed by its number, not its row: a refresh of the thread while the view is open
// cannot put another post's comment under this post's header.
class KVRScrollableSinglePostViewController : public KVRInteractiveModalViewController,
                                              public text::AttributedLabelDelegate,
                                              public QZPhotoBrowserDelegate
{
    Q_OBJECT

public:
    explicit KVRScrollableSinglePostViewController(QObject *parent = nullptr);
    ~KVRScrollableSinglePostViewController() override;

    // Set by the opener before the view loads.
    int replyType() const { return m_replyType; }
    void setReplyType(int type) { m_replyType = type; }
    const std::shared_ptr<KVRThreadDataSource> &threadDataSource() const { return m_threadDataSource; }
    void setThreadDataSource(std::shared_ptr<KVRThreadDataSource> dataSource) { m_threadDataSource = std::move(dataSource); }
    qint64 replyIndex() const { return m_replyIndex; }
    void setReplyIndex(qint64 index) { m_replyIndex = index; }
    QString thread() const { return m_thread; }
    void setThread(const QString &thread) { m_thread = thread; }
    qint64 maxFileSize() const { return m_maxFileSize; }
    void setMaxFileSize(qint64 v) { m_maxFileSize = v; }
    qint64 maxWebMSize() const { return m_maxWebMSize; }
    void setMaxWebMSize(qint64 v) { m_maxWebMSize = v; }
    qint64 maxCommentChars() const { return m_maxCommentChars; }
    void setMaxCommentChars(qint64 v) { m_maxCommentChars = v; }
    ui::ViewController *delegate() const { return m_delegate; }
    void setDelegate(ui::ViewController *delegate) { m_delegate = delegate; }
    QString parentIdentifier() const { return m_parentIdentifier; }
    void setParentIdentifier(const QString &identifier) { m_parentIdentifier = identifier; }

    // The post shown, taken from the pipeline the first time it is needed and kept.
    KVRPostObjectPtr loadCurrentPost();
    // Its number, and its row in the pipeline's lists now (-1 once it has left the thread).
    QString postNumber() const { return m_postNumber; }
    qint64 currentRow() const;

    // Actions.
    void dismiss();
    // Escape closes it as its Cancel button does.
    void reply();
    void imageTapped();
    void showSingleCommentViewWithSeparatedArray(const QStringList &parts);
    void attributedLabelDidSelectLinkWithURL(text::AttributedLabel *label, const QString &url) override;
    void attributedLabelDidLongPressLinkWithURLAtPoint(text::AttributedLabel *label, const QString &url, QPointF point) override;

    // The views, for the screen's layout and for tests.
    ui::ScrollView *labelScrollView() const { return m_labelScrollView; }
    ui::View *contentView() const { return m_contentView; }
    KVRZelAttributedLabel *commentLabel() const { return m_commentLabel; }
    text::AttributedLabel *timeLabel() const { return m_timeLabel; }
    KVRRoundedLabel *userIDLabel() const { return m_userIDLabel; }
    ui::ImageView *flagImage() const { return m_flagImage; }
    KVRButton *thumbnailImageView() const { return m_thumbnailImageView; }
    ui::Label *imageSizeLabel() const { return m_imageSizeLabel; }
    qreal flagLeft() const { return m_flagLeft; }

    // The photo browser's data source: the post's media, made on each tap on the thumbnail.
    unsigned implementedOperations() const override { return ThumbPhotoAtIndex; }
    quint64 numberOfPhotosInPhotoBrowser(QZPhotoBrowser *browser) override;
    QZPhotoPtr photoBrowserPhotoAtIndex(QZPhotoBrowser *browser, quint64 index) override;
    QZPhotoPtr photoBrowserThumbPhotoAtIndex(QZPhotoBrowser *browser, quint64 index) override;

    // The photos handed to the photo browser by the last tap on the thumbnail.
    QList<QUrl> images() const { return m_images; }
    QList<QUrl> thumbnails() const { return m_thumbnails; }

protected:
    void viewDidLoad() override;

private:
    friend class KVRSinglePostContentView;
    friend class KVRSinglePostRootView;
    void setupViews();
    void setupConstraints();
    void setLabelText();
    void setupFlag();
    void setupInfoLabels();
    void setupImage();
    void layoutContent();
    void setFlagLeft(qreal constant);
    // Whether a post link inside the comment points into this thread (not another thread or board).
    bool linksIntoThisThread(const QString &url) const;
    void showNotFoundAlert();

    int m_replyType = 1;
    std::shared_ptr<KVRThreadDataSource> m_threadDataSource;
    qint64 m_replyIndex = 0;
    QString m_thread;
    qint64 m_maxFileSize = 0;
    qint64 m_maxWebMSize = 0;
    qint64 m_maxCommentChars = 0;
    QPointer<ui::ViewController> m_delegate;
    QString m_parentIdentifier;

    KVRPostObjectPtr m_currentPost;
    QString m_postNumber;
    QColor m_themeTextColour;
    QList<QUrl> m_images;
    QList<QUrl> m_thumbnails;
    bool m_hasSetupViews = false;
    bool m_hasSetupConstraints = false;

    QPointer<ui::ScrollView> m_labelScrollView;
    QPointer<ui::View> m_contentView;
    QPointer<KVRZelAttributedLabel> m_commentLabel;
    QPointer<text::AttributedLabel> m_timeLabel;
    QPointer<KVRRoundedLabel> m_userIDLabel;
    QPointer<ui::ImageView> m_flagImage;
    QPointer<KVRButton> m_thumbnailImageView;
    QPointer<ui::Label> m_imageSizeLabel;
    qreal m_flagLeft = 0;
};
