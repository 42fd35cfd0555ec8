#pragma once

#include "platform/ui/view_controller.h"

#include <QString>

// The catalogue of one board. Openers create it, then set the board and its limits before it is shown;
// its title is "/<board>/ Catalogue".
class KVRCatalogueCollectionViewController : public ui::ViewController
{
    Q_OBJECT

public:
    explicit KVRCatalogueCollectionViewController(QObject *parent = nullptr);

    QString board() const { return m_board; }
    void setBoard(const QString &board);
    qint64 maxPages() const { return m_maxPages; }
    void setMaxPages(qint64 v) { m_maxPages = v; }
    qint64 maxFileSize() const { return m_maxFileSize; }
    void setMaxFileSize(qint64 v) { m_maxFileSize = v; }
    qint64 maxWebMSize() const { return m_maxWebMSize; }
    void setMaxWebMSize(qint64 v) { m_maxWebMSize = v; }
    qint64 maxCommentChars() const { return m_maxCommentChars; }
    void setMaxCommentChars(qint64 v) { m_maxCommentChars = v; }

private:
    QString m_board;
    qint64 m_maxPages = 0;
    qint64 m_maxFileSize = 0;
    qint64 m_maxWebMSize = 0;
    qint64 m_maxCommentChars = 0;
};
