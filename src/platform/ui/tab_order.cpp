#include "platform/ui/tab_order.h"

#include "platform/ui/press_gate.h"

#include <QSet>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace ui {

namespace {

const char *const kFrontLayer = "ui.frontLayer";

QWidget *keysGoTo(QWidget *w)
{
    while (w->focusProxy())
        w = w->focusProxy();
    return w;
}

struct Entry {
    QWidget *widget;
    QWidget *stop;  // where the keys go when Tab stops here; null when it does not
};

// Every widget shown in `scope`, a container before what it holds, its children in reading order; the stops
// among them named once, at the first widget whose keys go there.
std::vector<Entry> walk(QWidget *scope)
{
    std::vector<Entry> entries;
    QSet<QWidget *> stops;
    const auto visit = [&](auto &&self, QWidget *w) -> void {
        QWidget *stop = nullptr;
        if (w != scope && w->isEnabled()) {
            QWidget *target = keysGoTo(w);
            // What takes no clicks (a title drawn as a button) takes no keys either.
            if (target->isEnabled() && (target->focusPolicy() & Qt::TabFocus) && !target->isHidden()
                && !target->testAttribute(Qt::WA_TransparentForMouseEvents)
                && (target == scope || scope->isAncestorOf(target)) && !stops.contains(target)) {
                stops.insert(target);
                stop = target;
            }
        }
        entries.push_back({w, stop});
        std::vector<QWidget *> children;
        for (QObject *o : w->children()) {
            auto *child = qobject_cast<QWidget *>(o);
            // What lies wholly outside its parent is cut away: the reader cannot see it.
            if (child && !child->isWindow() && !child->isHidden() && child->geometry().intersects(w->rect()))
                children.push_back(child);
        }
        std::stable_sort(children.begin(), children.end(), [](const QWidget *a, const QWidget *b) {
            const QRect ra = a->geometry(), rb = b->geometry();
            return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
        });
        for (QWidget *child : children)
            self(self, child);
    };
    visit(visit, scope);
    return entries;
}

} // namespace

void setFrontLayer(QWidget *layer, bool front)
{
    if (!layer || isFrontLayer(layer) == front)
        return;
    layer->setProperty(kFrontLayer, front);
    // A layer comes in front (a presented screen, an alert, a sheet, a menu) or goes.
    frontChanged();
}

bool isFrontLayer(const QWidget *layer)
{
    return layer && layer->property(kFrontLayer).toBool();
}

QWidget *tabScope(QWidget *window)
{
    if (!window)
        return nullptr;
    const QObjectList &children = window->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto *w = qobject_cast<QWidget *>(*it);
        if (w && !w->isWindow() && !w->isHidden() && isFrontLayer(w))
            return w;
    }
    return window;
}

std::vector<QWidget *> tabOrder(QWidget *scope)
{
    std::vector<QWidget *> order;
    if (!scope)
        return order;
    for (const Entry &e : walk(scope))
        if (e.stop)
            order.push_back(e.stop);
    return order;
}

QWidget *nextTabStop(QWidget *scope, QWidget *from, bool next)
{
    if (!scope)
        return nullptr;
    const std::vector<Entry> entries = walk(scope);
    const int count = int(entries.size());
    // Where `from` stands: its own entry, or that of the nearest container of it that shows.
    int at = -1;
    for (QWidget *w = from; w && at < 0 && w != scope->parentWidget(); w = w->parentWidget()) {
        for (int i = 0; i < count; ++i)
            if (entries[size_t(i)].widget == w) {
                at = i;
                break;
            }
    }
    bool fromIsStop = false;
    for (const Entry &e : entries)
        fromIsStop = fromIsStop || (e.stop && e.stop == from);
    // From outside the scope: its first (last) stop.
    if (at < 0)
        at = next ? -1 : count;
    for (int step = 1; step <= count; ++step) {
        const int i = next ? at + step : at - step;
        const Entry &e = entries[size_t(((i % count) + count) % count)];
        if (e.stop && e.stop != from)
            return e.stop;
    }
    return fromIsStop ? from : nullptr;
}

} // namespace ui
