/*
 * Bar button items and navigation items are models that the bars rebuild from whenever they emit
 * changed. An item is built from a title, an image, a system item or a custom widget. A system
 * item takes a translated or symbol title, and three kinds also get a picture drawn once with
 * QPainter. Most setters store the value and emit changed; setEnabled instead pushes the state
 * into the item's shown Button or custom view when there is one. NavigationItem keeps left and
 * right lists without nulls, adopts parentless items, forwards their changed signal and drops them
 * from both lists when they are destroyed.
 */
#include "platform/ui/bar_button_item.h"

#include <QPainter>
#include <QPolygonF>

#include "platform/ui/button.h"

#include <QWidget>
#include <algorithm>

namespace ui {

BarButtonItem::BarButtonItem(const QString &title, BarButtonItemStyle style, Action action, QObject *parent)
    : QObject(parent)
    , m_title(title)
    , m_style(style)
    , m_action(std::move(action))
{
}

BarButtonItem::BarButtonItem(const QImage &image, BarButtonItemStyle style, Action action, QObject *parent)
    : QObject(parent)
    , m_image(image)
    , m_style(style)
    , m_action(std::move(action))
{
}

namespace {
// The trash can, drawn here: desktop fonts rarely carry a wastebasket glyph. Black on clear, tinted by the
// bar like any template image.
QImage trashImage()
{
    // 60 by 60 pixels at a pixel ratio of 2 gives a 30 by 30 logical picture, so the coordinates
    // below stay within 0 to 30.
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(6, 9), QPointF(24, 9));
    p.drawPolyline(QPolygonF({QPointF(12, 9), QPointF(12, 6), QPointF(18, 6), QPointF(18, 9)}));
    p.drawPolyline(QPolygonF({QPointF(8, 9), QPointF(9.5, 25), QPointF(20.5, 25), QPointF(22, 9)}));
    // Three upright strokes on the can's body, kept inside its rim at y 9 and its bottom at y 25.
    for (qreal x : {12.5, 15.0, 17.5})
        p.drawLine(QPointF(x, 13), QPointF(x, 21));
    return image;
}

// The share sign (an open box with an arrow leaving it), drawn here for the same reason; the arrow glyph
// of desktop fonts is a few pixels tall beside the bars' other pictures.
QImage actionImage()
{
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The box stays open at the top between x 11 and x 19, so the arrow at x 15 leaves through the
    // gap.
    p.drawPolyline(QPolygonF({QPointF(11, 12), QPointF(7, 12), QPointF(7, 26), QPointF(23, 26), QPointF(23, 12),
                              QPointF(19, 12)}));
    p.drawLine(QPointF(15, 4), QPointF(15, 18));
    p.drawPolyline(QPolygonF({QPointF(11, 8), QPointF(15, 4), QPointF(19, 8)}));
    return image;
}

// A folder with an arrow into it ("organize": move into another folder), drawn for the same reason.
QImage organizeImage()
{
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The folder's outline, with its tab running from x 4 to x 13.5 before the body widens to x
    // 26.
    p.drawPolygon(QPolygonF({QPointF(4, 9), QPointF(11, 9), QPointF(13.5, 12), QPointF(26, 12), QPointF(26, 25),
                             QPointF(4, 25)}));
    p.drawLine(QPointF(15, 15), QPointF(15, 22));
    p.drawPolyline(QPolygonF({QPointF(11.5, 18.5), QPointF(15, 22), QPointF(18.5, 18.5)}));
    return image;
}

// Only Trash, Action and Organize get a drawn picture; every other system item gets a null image
// and is shown by its title. The function-local statics are initialised once, and C++ makes that
// initialisation thread-safe, which is what lets systemImage be called from any thread.
QImage drawnSystemImage(BarButtonSystemItem item)
{
    // Drawn once each: screens make these items every time they rebuild a toolbar.
    switch (item) {
    case BarButtonSystemItem::Trash: {
        static const QImage trash = trashImage();
        return trash;
    }
    case BarButtonSystemItem::Action: {
        static const QImage action = actionImage();
        return action;
    }
    case BarButtonSystemItem::Organize: {
        static const QImage organize = organizeImage();
        return organize;
    }
    default: return QImage();
    }
}
} // namespace

// The item keeps its title even when it has a drawn picture. Done gets the Done style and every
// other system item gets Plain. m_isSystem is what role, isSpace and toolTip test.
BarButtonItem::BarButtonItem(BarButtonSystemItem systemItem, Action action, QObject *parent)
    : QObject(parent)
    , m_title(systemTitle(systemItem))
    , m_image(drawnSystemImage(systemItem))
    , m_style(systemItem == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Plain)
    , m_isSystem(true)
    , m_system(systemItem)
    , m_action(std::move(action))
{
}

QImage BarButtonItem::systemImage(BarButtonSystemItem item)
{
    return drawnSystemImage(item);
}

// Title and image stay empty, the style stays Plain and m_isSystem stays false, so role returns
// the set role only and toolTip falls back to the empty title.
BarButtonItem::BarButtonItem(QWidget *customView, QObject *parent)
    : QObject(parent)
    , m_customView(customView)
{
}

bool BarButtonItem::isSpace() const
{
    // Only system items can be spaces; an item with no title and no image is not one.
    return m_isSystem && (m_system == BarButtonSystemItem::FlexibleSpace || m_system == BarButtonSystemItem::FixedSpace);
}

BarButtonItemRole BarButtonItem::role() const
{
    // A role that was set wins. A non-system item returns whatever was set, None by default.
    // Examples: a Cancel system item reports Cancel, the same item after setRole(Done) reports
    // Done, and an Edit item reports None.
    if (m_role != BarButtonItemRole::None || !m_isSystem)
        return m_role;
    if (m_system == BarButtonSystemItem::Cancel)
        return BarButtonItemRole::Cancel;
    if (m_system == BarButtonSystemItem::Done)
        return BarButtonItemRole::Done;
    return BarButtonItemRole::None;
}

void BarButtonItem::setTitle(const QString &t)
{
    m_title = t;
    Q_EMIT changed();
}

void BarButtonItem::setImage(const QImage &i)
{
    m_image = i;
    Q_EMIT changed();
}

void BarButtonItem::setStyle(BarButtonItemStyle s)
{
    m_style = s;
    Q_EMIT changed();
}

void BarButtonItem::setCustomView(QWidget *v)
{
    m_customView = v;
    Q_EMIT changed();
}

void BarButtonItem::setWidth(qreal w)
{
    m_width = w;
    Q_EMIT changed();
}

void BarButtonItem::setEnabled(bool e)
{
    // Returning early on an unchanged value keeps repeated calls from touching widgets or emitting
    // changed.
    if (m_enabled == e)
        return;
    m_enabled = e;
    bool shown = false;
    // button() is null while no bar shows the item, and also once the bar's button has been
    // destroyed.
    if (Button *b = button()) {
        b->setEnabled(e);
        shown = true;
    }
    if (m_customView) {
        m_customView->setEnabled(e);
        shown = true;
    }
    // The widget on the bar takes the change itself; rebuilding the bar for it cost a bar's worth of
    // buttons and pictures each time a screen switched its buttons on or off.
    if (!shown)
        Q_EMIT changed();
}

void BarButtonItem::setTintColor(const QColor &c)
{
    m_tint = c;
    Q_EMIT changed();
}

// m_button is a QPointer<QObject>, so the cast gives null both after the button is deleted and
// when the stored object is not a Button.
Button *BarButtonItem::button() const { return qobject_cast<Button *>(m_button.data()); }

void BarButtonItem::setButton(Button *b) { m_button = b; }

void BarButtonItem::trigger()
{
    // This checks the item's own enabled flag, not the state of the shown button.
    if (m_enabled && m_action)
        m_action(this);
}

void BarButtonItem::setAccessibilityLabel(const QString &label)
{
    if (m_accessibilityLabel == label)
        return;
    m_accessibilityLabel = label;
    Q_EMIT changed();
}

// Precedence: a set label, then a system item's name, then the title. For example, the Action
// system item with no label gives "Share" rather than its symbol title.
QString BarButtonItem::toolTip() const
{
    if (!m_accessibilityLabel.isEmpty())
        return m_accessibilityLabel;
    if (m_isSystem)
        return systemName(m_system);
    return m_title;
}

// This gives words for the items whose titles are symbols. The rest fall through to systemTitle,
// whose titles are already words: Trash gives "Delete", Organize gives "Move", and the space items
// give an empty string.
QString BarButtonItem::systemName(BarButtonSystemItem item)
{
    switch (item) {
    case BarButtonSystemItem::Add: return QObject::tr("Add");
    case BarButtonSystemItem::Compose: return QObject::tr("Compose");
    case BarButtonSystemItem::Reply: return QObject::tr("Reply");
    case BarButtonSystemItem::Action: return QObject::tr("Share");
    case BarButtonSystemItem::Bookmarks: return QObject::tr("Bookmarks");
    case BarButtonSystemItem::Search: return QObject::tr("Search");
    case BarButtonSystemItem::Refresh: return QObject::tr("Refresh");
    case BarButtonSystemItem::Stop: return QObject::tr("Stop");
    case BarButtonSystemItem::Camera: return QObject::tr("Camera");
    case BarButtonSystemItem::Play: return QObject::tr("Play");
    case BarButtonSystemItem::Pause: return QObject::tr("Pause");
    case BarButtonSystemItem::Rewind: return QObject::tr("Rewind");
    case BarButtonSystemItem::FastForward: return QObject::tr("Fast Forward");
    default: return systemTitle(item);
    }
}

// The switch covers every enumerator; the return after it handles values outside the enum. The
// space items get an empty title, so their buttons show no text.
QString BarButtonItem::systemTitle(BarButtonSystemItem item)
{
    switch (item) {
    case BarButtonSystemItem::Done: return QObject::tr("Done");
    case BarButtonSystemItem::Cancel: return QObject::tr("Cancel");
    case BarButtonSystemItem::Edit: return QObject::tr("Edit");
    case BarButtonSystemItem::Save: return QObject::tr("Save");
    case BarButtonSystemItem::Add: return QStringLiteral("+");
    case BarButtonSystemItem::Compose: return QStringLiteral("✎");
    case BarButtonSystemItem::Reply: return QStringLiteral("↩");
    case BarButtonSystemItem::Action: return QStringLiteral("⇪");
    case BarButtonSystemItem::Organize: return QObject::tr("Move");
    case BarButtonSystemItem::Bookmarks: return QStringLiteral("📖");
    case BarButtonSystemItem::Search: return QStringLiteral("🔍");
    case BarButtonSystemItem::Refresh: return QStringLiteral("↻");
    case BarButtonSystemItem::Stop: return QStringLiteral("✕");
    case BarButtonSystemItem::Camera: return QStringLiteral("📷");
    case BarButtonSystemItem::Trash: return QObject::tr("Delete");
    case BarButtonSystemItem::Play: return QStringLiteral("▶");
    case BarButtonSystemItem::Pause: return QStringLiteral("❚❚");
    case BarButtonSystemItem::Rewind: return QStringLiteral("◀◀");
    case BarButtonSystemItem::FastForward: return QStringLiteral("▶▶");
    case BarButtonSystemItem::Undo: return QObject::tr("Undo");
    case BarButtonSystemItem::Redo: return QObject::tr("Redo");
    case BarButtonSystemItem::FlexibleSpace:
    case BarButtonSystemItem::FixedSpace: return {};
    }
    return {};
}

// ---- NavigationItem ----

void NavigationItem::setTitle(const QString &t)
{
    // Setting an equal title emits nothing, so the bar is not rebuilt.
    if (m_title == t)
        return;
    m_title = t;
    Q_EMIT changed();
}

void NavigationItem::setTitleView(QWidget *v)
{
    m_titleView = v;
    Q_EMIT changed();
}

// A parentless item is adopted, so it is deleted along with this navigation item. UniqueConnection
// keeps a second watch of the same item from forwarding changed twice.
void NavigationItem::watch(BarButtonItem *item)
{
    if (!item)
        return;
    if (!item->parent())
        item->setParent(this);
    connect(item, &BarButtonItem::changed, this, &NavigationItem::changed, Qt::UniqueConnection);
    // A lambda connection cannot use UniqueConnection, so any earlier destroyed connections from
    // this item to this receiver are dropped first. An item set again is then erased only once.
    disconnect(item, &QObject::destroyed, this, nullptr);
    // The item is half destroyed by then: compare the pointer kept from before, never cast the sender.
    connect(item, &QObject::destroyed, this, [this, item] {
        // The item is erased from both lists, since the same pointer may sit on both sides.
        std::erase(m_left, item);
        std::erase(m_right, item);
        Q_EMIT changed();
    });
}

void NavigationItem::setLeftBarButtonItem(BarButtonItem *item, bool animated)
{
    // A null item clears the left side.
    setLeftBarButtonItems(item ? std::vector<BarButtonItem *>{item} : std::vector<BarButtonItem *>{}, animated);
}

// The animated flag is ignored. Nulls are removed here, so leftBarButtonItem and the bars never
// see a null entry.
void NavigationItem::setLeftBarButtonItems(const std::vector<BarButtonItem *> &items, bool)
{
    m_left = items;
    std::erase(m_left, nullptr);
    for (BarButtonItem *i : m_left)
        watch(i);
    Q_EMIT changed();
}

void NavigationItem::setRightBarButtonItem(BarButtonItem *item, bool animated)
{
    setRightBarButtonItems(item ? std::vector<BarButtonItem *>{item} : std::vector<BarButtonItem *>{}, animated);
}

void NavigationItem::setRightBarButtonItems(const std::vector<BarButtonItem *> &items, bool)
{
    // Same as the left side: nulls are removed, each item is watched, and the animated flag is
    // ignored.
    m_right = items;
    std::erase(m_right, nullptr);
    for (BarButtonItem *i : m_right)
        watch(i);
    Q_EMIT changed();
}

void NavigationItem::setBackBarButtonItem(BarButtonItem *item)
{
    // The back item is adopted when it has no parent but is not watched: its own changed signal
    // does not reach this item, and only a later call here emits changed.
    if (item && !item->parent())
        item->setParent(this);
    m_back = item;
    Q_EMIT changed();
}

void NavigationItem::setHidesBackButton(bool h, bool)
{
    // The animated flag is ignored, and changed is emitted even when the value is the same.
    m_hidesBack = h;
    Q_EMIT changed();
}

} // namespace ui
