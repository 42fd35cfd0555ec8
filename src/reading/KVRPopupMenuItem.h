#pragma once

#include "platform/ui/geometry.h"
#include "platform/views/popup_menu.h"

// An item of the thread view's post menu: it also names the post the menu was opened for, that post's
// row, and whether the post's quote line was collected when the menu opened.
class KVRPopupMenuItem : public views::PopupMenuItem
{
public:
    using views::PopupMenuItem::PopupMenuItem;

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }
    ui::IndexPath indexPath() const { return m_indexPath; }
    void setIndexPath(const ui::IndexPath &indexPath) { m_indexPath = indexPath; }
    bool isQuoted() const { return m_isQuoted; }
    void setIsQuoted(bool quoted) { m_isQuoted = quoted; }

private:
    QString m_identifier;
    ui::IndexPath m_indexPath;
    bool m_isQuoted = false;
};
