#pragma once

#include "media/DownloadManager.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/table_view_controller.h"

#include <QPointer>

class KVRThemedLabel;

namespace foundation {
struct Notification;
}
namespace ui {
class ActivityIndicatorView;
class Label;
}

// One row of the downloads list: an activity indicator that turns once its download has received data,
// and the destination file's name.
class KVRDownloadTableViewCell : public ui::TableViewCell
{
    Q_OBJECT

public:
    KVRDownloadTableViewCell(ui::TableViewCellStyle style, const QString &reuseIdentifier);

    KVRThemedLabel *fileNameLabel() const { return m_fileNameLabel; }
    ui::ActivityIndicatorView *downloadIndicator() const { return m_downloadIndicator; }
    // The download the row shows now. Showing another one detaches the row from the one before, so
    // the old download's progress can never turn this row's indicator.
    Download *download() const { return m_download.data(); }
    void showDownload(Download *download);

    void prepareForReuse() override;

protected:
    void layoutSubviews() override;

private:
    void detach();

    KVRThemedLabel *m_fileNameLabel = nullptr;
    ui::ActivityIndicatorView *m_downloadIndicator = nullptr;
    QPointer<Download> m_download;
};

// The downloads list, root of the third tab: the system "downloads" tab item (tag 0), whose title is
// also its navigation title. Section 0 lists the shared queue's downloads as they stand, waiting and
// running; section 1 the downloads that failed, with the reason, until "CANCEL_ALL" clears them. It is
// the queue's delegate once loaded.
class KVRDownloaderTableViewController : public ui::TableViewController, public DownloadManagerDelegate
{
    Q_OBJECT

public:
    enum Section { QueueSection = 0, FailedSection = 1 };

    explicit KVRDownloaderTableViewController(QObject *parent = nullptr);
    ~KVRDownloaderTableViewController() override;

    ui::Label *emptyLabel() const { return m_emptyLabel; }
    ui::BarButtonItem *cancelAllButton() const { return m_cancelAllButton; }

    void completeSimpleThemeChange(const foundation::Notification &notification);
    void setThemeWithColourScheme(int scheme);
    // Cancels every download and forgets the failures.
    void cancelAll();
    void updateProgressViewForDownload(Download *download);
    // Reloads while the tab is showing; otherwise the next appearance does.
    void reloadIfFocused();

    int numberOfSectionsInTableView(ui::TableView *tableView) override;
    int tableViewNumberOfRowsInSection(ui::TableView *tableView, int section) override;
    QString tableViewTitleForHeaderInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    qreal tableViewHeightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    bool tableViewShouldHighlightRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return false; }

    void downloadManagerDownloadDidReceiveData(DownloadManager *manager, Download *download) override;
    void downloadManagerDownloadDidFail(DownloadManager *manager, Download *download) override;
    void downloadManagerDownloadDidFinishLoading(DownloadManager *manager, Download *download) override;

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    void updateForContents();
    void scheduleReload();

    ui::Label *m_emptyLabel = nullptr;
    ui::BarButtonItem *m_cancelAllButton = nullptr;
    bool m_reloadScheduled = false;
};
