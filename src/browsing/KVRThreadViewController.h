#pragma once

#include "platform/ui/table_view_controller.h"

#include <QString>

// The paged index of one board's threads, titled "/<board>/".
class KVRThreadViewController : public ui::TableViewController
{
    Q_OBJECT

public:
    // `initWithBoard:pageLimit:` — the board code and its number of index pages, kept as given.
    KVRThreadViewController(const QString &board, qint64 pageLimit, QObject *parent = nullptr);

    QString board() const { return m_board; }
    qint64 pageLimit() const { return m_pageLimit; }
    qint64 maxFileSize() const { return m_maxFileSize; }
    void setMaxFileSize(qint64 v) { m_maxFileSize = v; }
    qint64 maxWebMSize() const { return m_maxWebMSize; }
    void setMaxWebMSize(qint64 v) { m_maxWebMSize = v; }
    qint64 maxCommentChars() const { return m_maxCommentChars; }
    void setMaxCommentChars(qint64 v) { m_maxCommentChars = v; }

private:
    QString m_board;
    qint64 m_pageLimit;
    qint64 m_maxFileSize = 0;
    qint64 m_maxWebMSize = 0;
    qint64 m_maxCommentChars = 0;
};
