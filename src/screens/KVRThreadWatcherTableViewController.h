#pragma once

#include "media/QZPhoto.h"
#include "platform/text/attributed_string.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view_controller.h"
#include "screens/KVRThreadWatcher.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

namespace foundation {
struct Notification;
}

// The watched threads, root of the fourth tab: one thread row per record of the watcher, in the watcher's
// order, green while it has news the user has not seen, red once gone. It checks all threads when it
// loads and whenever the user refreshes (the refresh button, F5, a pull); opening a row marks it viewed
// and opens the thread; rows are deleted from the context menu, with the Delete key or in edit mode.
// The table reads only the screen's own copy of the list, taken whole after every change.
class KVRButton;
class KVRThreadPhotoList;

class KVRThreadWatcherTableViewController : public ui::TableViewController,
                                            public KVRThreadWatcherDelegate
{
    Q_OBJECT

public:
    explicit KVRThreadWatcherTableViewController(QObject *parent = nullptr);
    ~KVRThreadWatcherTableViewController() override;

    // The screen's copy of the list and the plain title of each row.
    QVariantList threads() const { return m_threads; }
    QStringList titles() const { return m_titles; }
    ui::Label *emptyLabel() const { return m_emptyLabel; }
    // Above the list while a long check runs: which thread is being asked about; null otherwise.
    ui::Label *roundProgressLabel() const { return m_roundLabel; }
    // How long a check runs before the list says which thread it is at.
    static constexpr qint64 kLongRoundMs = 2000;
    QColor themeTextColour() const { return m_themeTextColour; }
    QColor redCellBackground() const { return m_redCellBackground; }
    QColor greenCellBackground() const { return m_greenCellBackground; }

    void loadThreadsFromWatcher();
    void updateTitles();
    // Takes the long titles rendered off the main thread; those of the latest rendering show.
    void longTitlesRendered(quint64 generation, const QHash<QString, QString> &titles);
    // Shows the watcher's list again and starts a check.
    void discreetRefresh();
    void refreshTable();
    void checkForUpdates();
    void reloadTableFromNotification(const foundation::Notification &notification);
    void completeSimpleThemeChange(const foundation::Notification &notification);
    void setThemeWithColourScheme(int scheme);
    qreal calculatedHeightAtIndexPath(const ui::IndexPath &indexPath) const;
    // The thread reference that opens the record's thread.
    static QVariantMap prepareWithThread(const QVariantMap &record);
    void desellectCellAnimated(bool animated);

    void watchedThreadsUpdated() override;

    // A row's picture: opens the first-post pictures of every watched thread, at the tapped one.
    void imageTapped(KVRButton *button);
    // The photos of the browser last opened from a thumbnail, and the ones ticked in it.
    QList<QZPhotoPtr> images() const;
    QList<QZPhotoPtr> thumbnails() const;
    QList<quint64> photoBrowserQueue() const;

    // Table data source and delegate.
    int numberOfSectionsInTableView(ui::TableView *) override { return 1; }
    int tableViewNumberOfRowsInSection(ui::TableView *, int) override;
    ui::TableViewCell *tableViewCellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    qreal tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath) override;
    std::optional<qreal> tableViewEstimatedHeightForRowAtIndexPath(ui::TableView *,
                                                                   const ui::IndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath) override;
    bool tableViewCanEditRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override { return true; }
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView *, ui::TableViewCellEditingStyle style,
                                                      const ui::IndexPath &indexPath) override;
    void tableViewWillDisplayCellForRowAtIndexPath(ui::TableView *, ui::TableViewCell *cell,
                                                   const ui::IndexPath &) override;

    void setEditing(bool editing, bool animated) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    // The row's header line: name, capcode, number and age, with the thread's icons in front.
    text::AttributedString headerForRecord(const QVariantMap &record) const;
    void reloadTable();
    void scheduleReload();
    void showRoundProgress();

    QColor m_themeTextColour;
    QColor m_nameLabelColour;
    QColor m_redCellBackground;
    QColor m_greenCellBackground;
    QVariantList m_threads;
    QPointer<ui::Label> m_emptyLabel;
    QPointer<ui::Label> m_roundLabel;
    QStringList m_titles;
    QPointer<KVRThreadPhotoList> m_photoList;
    // Set while a deletion runs: the watcher's notices then only refresh the copy; the batch shows it.
    bool m_deleting = false;
    bool m_reloadScheduled = false;
    QHash<QString, QString> m_renderedTitles;          // HTML title -> plain title
    quint64 m_titleGeneration = 0;                     // the latest rendering of long titles off the main thread
    mutable QHash<QString, qreal> m_titleHeights;      // plain title -> row height before clamping, header aside
    qreal m_laidOutWidth = -1;                         // the table's width the rows were measured for
    // What the header line adds to a row, per thread (board/number), with what it was measured from (the
    // header's texts, icons and width): a check changes figures, not headers, so its reloads measure none.
    struct HeaderHeight {
        QString measuredFrom;
        qreal extra = 0;
    };
    mutable QHash<QString, HeaderHeight> m_headerHeights;
};
