#include "browsing/KVRCatalogueCollectionViewController.h"

#include "platform/foundation/bundle.h"

KVRCatalogueCollectionViewController::KVRCatalogueCollectionViewController(QObject *parent)
    : ui::ViewController(parent)
{
}

void KVRCatalogueCollectionViewController::setBoard(const QString &board)
{
    m_board = board;
    setTitle(foundation::tr(QStringLiteral("/%@/_CATALOGUE")).replace(QLatin1String("%@"), board));
}
