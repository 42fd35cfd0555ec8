#include "browsing/KVRThreadViewController.h"

KVRThreadViewController::KVRThreadViewController(const QString &board, qint64 pageLimit, QObject *parent)
    : ui::TableViewController(ui::TableViewStyle::Plain, parent)
    , m_board(board)
    , m_pageLimit(pageLimit)
{
    setTitle(QStringLiteral("/%1/").arg(board));
}
