#include "platform/ui/window.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/appearance.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/press_gate.h"
#include "platform/ui/tab_order.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/view_controller.h"

#include "platform/foundation/user_defaults.h"
#include "platform/text/attributed_label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/refresh_control.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QPointer>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <optional>
#include <utility>

namespace ui {

namespace {
QPointer<Window> g_keyWindow;

// The phone's screen: the smallest the screens are laid out for.
constexpr int kMinimumWidth = 420;
constexpr int kMinimumHeight = 760;
// Room kept for the window manager's title bar and borders around the contents.
constexpr int kDecorationRoom = 40;
// How much of a stored title bar must lie on a screen for the window to be put back there.
constexpr int kTitleBarGrip = 60;
constexpr int kTitleBarHeight = 24;
}

Window::Window(QWidget *parent)
    : View(parent)
{
    setBackgroundColor(Appearance::shared().color(appearance::BackgroundColor));
    resize(480, 800);
    setWindowTitle(QGuiApplication::applicationDisplayName());
    // The mouse's back button goes back wherever in the window it is pressed, whichever view takes clicks.
    qApp->installEventFilter(this);
    // A press that changed the screen in front is not followed into the new one by the next.
    watchPresses();
    // A press on a text with links that turns into a drag scrolls the list the text is in.
    static const bool handoffSet = [] {
        text::AttributedLabel::setDragHandoff([](QWidget *label, const QPointF &pressAt, const QPointF &now) {
            ScrollView *scroll = ScrollView::enclosingScrollView(label);
            if (!scroll)
                return false;
            scroll->beginDrag(pressAt);
            scroll->continueDrag(now);
            scroll->takeOverDrag();
            return true;
        });
        return true;
    }();
    Q_UNUSED(handoffSet);

    // The desktop's keys, wherever the focus is in the window.
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, [this] {
        // Closing first stores what a close stores; the application then ends even when it keeps
        // running without windows. A close that asks first quits once the reader has answered Discard.
        m_quitAfterClose = true;
        if (close())
            QCoreApplication::quit();
    });
    auto *find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(find, &QShortcut::activated, this, [this] { focusFrontmostSearchField(); });
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto *refresh = new QShortcut(keys, this);
        // A held key asks once: its repeats would ask the board again and again.
        refresh->setAutoRepeat(false);
        connect(refresh, &QShortcut::activated, this, [this] { refreshFrontmost(); });
    }
}

ViewController *Window::frontmostViewController() const
{
    // In front: the last presented screen that is not an alert (an alert over a screen leaves it in front).
    std::vector<ViewController *> layers;
    for (ViewController *vc = m_root; vc; vc = vc->presentedViewController())
        layers.push_back(vc);
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        if (qobject_cast<AlertController *>(*it))
            continue;
        ViewController *leaf = nullptr;
        NavigationController *stack = nullptr;
        for (ViewController *vc = *it; vc;) {
            if (auto *nav = qobject_cast<NavigationController *>(vc))
                stack = nav;
            leaf = vc;
            const std::vector<ViewController *> shown = vc->visibleChildViewControllers();
            vc = shown.empty() ? nullptr : shown.front();
        }
        ViewController *top = stack && stack->topViewController() ? stack->topViewController() : leaf;
        if (top)
            return top;
    }
    return m_root;
}

void Window::setNeedsTitleUpdate()
{
    if (m_titleUpdateQueued)
        return;
    m_titleUpdateQueued = true;
    QPointer<Window> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->m_titleUpdateQueued = false;
            self->updateTitle();
        }
    });
}

void Window::updateTitle()
{
    const QString app = QGuiApplication::applicationDisplayName();
    ViewController *front = frontmostViewController();
    const QString shown = front ? front->titleForWindow().simplified() : QString();
    const QString title = shown.isEmpty() || shown == app ? app : shown + QStringLiteral(" \u2014 ") + app;
    if (windowTitle() != title)
        setWindowTitle(title);
}

bool Window::refreshFrontmost()
{
    ViewController *front = frontmostViewController();
    if (AlertController::topmost())
        return false; // the keys answer the alert first
    return front && front->refreshByKey();
}

bool Window::focusFrontmostSearchField()
{
    ViewController *front = frontmostViewController();
    return front && !AlertController::topmost() && front->focusSearchField();
}

QRect Window::defaultFrame(const QRect &available)
{
    const int roomW = qMax(1, available.width());
    const int roomH = qMax(1, available.height() - kDecorationRoom);
    const int w = qMin(roomW, qMax(kMinimumWidth, available.width() * 2 / 3));
    const int h = qMin(roomH, qMax(kMinimumHeight, available.height() * 2 / 3));
    const int x = available.x() + (available.width() - w) / 2;
    const int y = available.y() + qMax(0, (available.height() - kDecorationRoom - h) / 2);
    return QRect(x, y, w, h);
}

QRect Window::placeStoredFrame(const QRect &stored, const QSize &minimum)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (stored.isValid()) {
        const QRect titleBar(stored.x(), stored.y(), stored.width(), kTitleBarHeight);
        for (QScreen *screen : screens) {
            const QRect room = screen->availableGeometry();
            const QRect onScreen = room.intersected(titleBar);
            if (onScreen.width() < qMin(kTitleBarGrip, stored.width()) || onScreen.height() < kTitleBarHeight / 2)
                continue;
            // A frame stored smaller than the window's least size grows to it; a screen that became
            // smaller keeps the window whole on it.
            const QSize size = minimum.isValid() ? stored.size().expandedTo(minimum) : stored.size();
            QRect out(stored.topLeft(), size.boundedTo(QSize(room.width(), room.height() - kDecorationRoom)));
            out.moveLeft(qBound(room.left(), out.left(), room.right() + 1 - out.width()));
            out.moveTop(qBound(room.top(), out.top(), room.bottom() + 1 - kDecorationRoom - out.height()));
            return out;
        }
    }
    QScreen *primary = QGuiApplication::primaryScreen();
    return defaultFrame(primary ? primary->availableGeometry() : QRect(0, 0, kMinimumWidth, kMinimumHeight + kDecorationRoom));
}

void Window::setFrameAutosaveName(const QString &key)
{
    m_autosaveName = key;
    if (key.isEmpty())
        return;
    const QVariantMap stored = foundation::UserDefaults::standard().dictionaryForKey(key);
    QRect frame;
    if (!stored.isEmpty()) {
        frame = QRect(int(foundation::UserDefaults::integerValue(stored.value(QStringLiteral("x")))),
                      int(foundation::UserDefaults::integerValue(stored.value(QStringLiteral("y")))),
                      int(foundation::UserDefaults::integerValue(stored.value(QStringLiteral("width")))),
                      int(foundation::UserDefaults::integerValue(stored.value(QStringLiteral("height")))));
    }
    frame = placeStoredFrame(frame, minimumSize());
    // The position is the outer frame's (title bar included), as the window manager places it.
    move(frame.topLeft());
    resize(frame.size());
    m_normalFrame = frame;
    m_restoreMaximized = foundation::UserDefaults::boolValue(stored.value(QStringLiteral("maximized")));
}

QVariantMap Window::frameDescription() const
{
    const QRect normal = m_normalFrame.isValid() ? m_normalFrame : QRect(pos(), size());
    return {{QStringLiteral("x"), normal.x()},
            {QStringLiteral("y"), normal.y()},
            {QStringLiteral("width"), normal.width()},
            {QStringLiteral("height"), normal.height()},
            {QStringLiteral("maximized"), isMaximized()}};
}

void Window::saveFrameUsingName(const QString &key) const
{
    if (key.isEmpty())
        return;
    foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    defaults.setObjectForKey(frameDescription(), key);
    // On the defaults' writer thread: the closing window need not wait for the disk's flush, and the
    // application's end waits for what the writer still has to write.
    defaults.synchronizeInBackground();
}

void Window::noteNormalFrame()
{
    // Only a normal window's frame is kept: a maximised one returns to it.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    m_normalFrame = QRect(pos(), size());
}

void Window::moveEvent(QMoveEvent *event)
{
    noteNormalFrame();
    View::moveEvent(event);
}

void Window::resizeEvent(QResizeEvent *event)
{
    noteNormalFrame();
    View::resizeEvent(event);
}

NavigationController *Window::stackToGoBackIn() const
{
    ViewController *front = m_root;
    while (front && front->presentedViewController())
        front = front->presentedViewController();
    NavigationController *stack = nullptr;
    for (ViewController *vc = front; vc;) {
        if (auto *nav = qobject_cast<NavigationController *>(vc))
            stack = nav;
        const std::vector<ViewController *> shown = vc->visibleChildViewControllers();
        vc = shown.empty() ? nullptr : shown.front();
    }
    if (!stack || stack->viewControllers().size() < 2 || stack->isTransitioning() || stack->isNavigationBarHidden())
        return nullptr;
    if (stack->topViewController()->navigationItem()->hidesBackButton())
        return nullptr;
    return stack;
}

bool Window::goBack()
{
    NavigationController *stack = stackToGoBackIn();
    if (!stack)
        return false;
    stack->popViewController(true);
    return true;
}

namespace {

bool isBeingTypedIn(QWidget *focus)
{
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        return !line->isReadOnly();
    if (auto *edit = qobject_cast<QTextEdit *>(focus))
        return !edit->isReadOnly();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        return !plain->isReadOnly();
    return false;
}

// Writing of several lines (a comment) being typed in.
bool isBeingWrittenIn(QWidget *focus)
{
    return isBeingTypedIn(focus) && !qobject_cast<QLineEdit *>(focus);
}

} // namespace

void Window::keyPressEvent(QKeyEvent *event)
{
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    const bool back = escape || event->key() == Qt::Key_Back
                      || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier);
    if (back) {
        // Nothing to go back to: a presented screen in front cancels, as its Cancel (or Done) item would,
        // also from a one-line field being typed in, as a dialog does.
        QWidget *focus = QApplication::focusWidget();
        const bool typing = escape && focus && isAncestorOf(focus) && isBeingTypedIn(focus);
        const bool writing = focus && isAncestorOf(focus) && isBeingWrittenIn(focus);
        BarButtonItem *item = escape && !writing && !AlertController::topmost() && !stackToGoBackIn() ? escapeItem() : nullptr;
        // A screen holding unsent writing is never cancelled from a field, and asks before it is cancelled.
        ViewController *cancelled = item ? frontmostViewController() : nullptr;
        const bool keepsWriting = cancelled && presentedScreenOf(cancelled)->holdsUnsentWritingAnywhere();
        if (keepsWriting && typing)
            item = nullptr;
        // Elsewhere, and in writing of several lines (which a stray Esc must not throw away), Esc in a field
        // being typed in first leaves the field; the next one goes back or cancels. Read-only text
        // (selectable details) is not being typed in: Esc goes back at once.
        if (!item && typing) {
            // The keys stay with the screen the field is on (not nowhere), so the next Escape reaches it.
            ViewController *front = frontmostViewController();
            QWidget *screen = front && front->isViewLoaded() && front->view()->isAncestorOf(focus) ? front->view() : this;
            screen->setFocus(Qt::OtherFocusReason);
            event->accept();
            return;
        }
        if (item) {
            if (keepsWriting && !cancelled->cancelKeepsWriting()) {
                QPointer<BarButtonItem> guarded(item);
                askBeforeDiscardingWriting(cancelled, [guarded] {
                    if (guarded && guarded->isEnabled())
                        guarded->trigger();
                });
            } else {
                item->trigger();
            }
            event->accept();
            return;
        }
        if (goBack()) {
            event->accept();
            return;
        }
    }
    View::keyPressEvent(event);
}

namespace {

// The row of a list that `w` is in (a cell the list shows, or something in one), and the list.
TableViewCell *rowOf(QWidget *w, TableView **list)
{
    for (QWidget *p = w; p; p = p->parentWidget()) {
        auto *cell = qobject_cast<TableViewCell *>(p);
        if (!cell)
            continue;
        for (QWidget *up = cell->parentWidget(); up; up = up->parentWidget())
            if (auto *table = qobject_cast<TableView *>(up)) {
                if (!table->indexPathForCell(cell))
                    break;
                *list = table;
                return cell;
            }
    }
    *list = nullptr;
    return nullptr;
}

// The row after (before) `at` in the list; the first (last) row when `at` is none.
std::optional<IndexPath> rowBeside(TableView *list, std::optional<IndexPath> at, bool next)
{
    const int sections = list->numberOfSections();
    int section = at ? at->section : (next ? 0 : sections - 1);
    int row = at ? at->row + (next ? 1 : -1) : (next ? 0 : list->numberOfRowsInSection(section) - 1);
    while (section >= 0 && section < sections) {
        if (row >= 0 && row < list->numberOfRowsInSection(section))
            return IndexPath{section, row};
        section += next ? 1 : -1;
        if (section >= 0 && section < sections)
            row = next ? 0 : list->numberOfRowsInSection(section) - 1;
    }
    return std::nullopt;
}

// The first (last) stop in the rows of `list` after (before) `at`, or from its first (last) row when `at` is
// none: a list makes only the rows it shows, so each row on the way that is not made yet is scrolled to and
// made. With `unmadeOnly` the rows already made are passed over (Tab walked them in reading order). Null,
// with the list where it was, when no row there takes keys.
QWidget *stopInRows(TableView *list, std::optional<IndexPath> at, bool next, bool unmadeOnly)
{
    const QPointF offset = list->contentOffset();
    for (std::optional<IndexPath> row = rowBeside(list, at, next); row; row = rowBeside(list, row, next)) {
        TableViewCell *cell = list->cellForRowAtIndexPath(*row);
        if (cell && unmadeOnly)
            continue;
        if (!cell) {
            list->scrollToRowAtIndexPath(*row, TableViewScrollPosition::None, false);
            list->layoutIfNeeded();
            cell = list->cellForRowAtIndexPath(*row);
        }
        if (!cell)
            continue;
        const std::vector<QWidget *> stops = tabOrder(cell);
        if (!stops.empty())
            return next ? stops.front() : stops.back();
    }
    if (list->contentOffset() != offset) {
        list->setContentOffset(offset);
        list->layoutIfNeeded();
    }
    return nullptr;
}

// Where Tab goes from `from` when `to` is the next stop among the widgets that exist: the rows of a list not
// made yet lie between them, as Qt's scroll area holds all its widgets.
QWidget *throughRowsNotMade(QWidget *from, QWidget *to, bool next)
{
    TableView *fromList = nullptr;
    TableViewCell *fromRow = from ? rowOf(from, &fromList) : nullptr;
    TableView *toList = nullptr;
    TableViewCell *toRow = to ? rowOf(to, &toList) : nullptr;
    if (fromRow) {
        const IndexPath at = *fromList->indexPathForCell(fromRow);
        const std::optional<IndexPath> toAt = toRow && toList == fromList ? fromList->indexPathForCell(toRow) : std::nullopt;
        // Along the rows of one list: on to the next made row, or to the next row not made yet that takes keys.
        if (toAt && (next ? *toAt > at : *toAt < at))
            return to;
        if (QWidget *stop = stopInRows(fromList, at, next, true))
            return stop;
    }
    // Into a list's rows from elsewhere (or round again): from its first (last) row, made if need be.
    if (toRow) {
        const std::optional<IndexPath> end = rowBeside(toList, std::nullopt, next);
        if (end && !toList->cellForRowAtIndexPath(*end))
            if (QWidget *stop = stopInRows(toList, std::nullopt, next, false))
                return stop;
    }
    return to;
}

// Scrolls the views around `w` as little as it takes to show it, as Qt's scroll area does for the focus.
void scrollIntoView(QWidget *w)
{
    for (QWidget *inner = w; ScrollView *scroll = ScrollView::enclosingScrollView(inner); inner = scroll) {
        QWidget *document = scroll->documentView();
        if (!document || !document->isAncestorOf(w))
            continue;
        scroll->scrollRectToVisible(QRectF(w->mapTo(document, QPoint(0, 0)), QSizeF(w->size())), false);
        scroll->layoutIfNeeded();
    }
}

} // namespace

bool Window::focusNextPrevChild(bool next)
{
    QWidget *from = focusWidget();
    QWidget *scope = tabScope(this);
    // The keys were on a screen that is going (dismissed, popped): the screen in front takes them where it
    // takes them on coming in, not at whatever stop follows in reading order (a bar's first button).
    if (from && !from->isVisible() && scope == this && !AlertController::topmost()) {
        ViewController *front = frontmostViewController();
        NavigationController *stack = front ? front->navigationController() : nullptr;
        QWidget *area = stack && stack->isViewLoaded() ? stack->view() : front && front->isViewLoaded() ? front->view() : nullptr;
        if (front && (front->isBeingDismissed() || !area || !area->isVisible())) {
            // Still on its way out: the window holds the keys until the one beneath is in front again.
            setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (area && !area->isAncestorOf(from)) {
            front->viewForKeys()->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    // A focused widget being hidden (a field taken away, a row scrolled out and reused) hands its keys on
    // along the screen in front too, never to what it covers.
    QWidget *to = nextTabStop(scope, from, next);
    // A Tab (not a widget hidden) brings its stop into view, from rows not made yet too.
    const bool byKey = !from || from->isVisible();
    if (byKey)
        to = throughRowsNotMade(from, to, next);
    if (!to) {
        // Nothing in front takes keys by Tab: they stay in front, never beneath.
        if (!from || !from->isVisible() || !(from == scope || scope->isAncestorOf(from)))
            scope->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // The only stop in front is entered anew, as a web page then starts again at its first link.
    if (to == from)
        from->clearFocus();
    if (byKey)
        scrollIntoView(to);
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

ViewController *Window::presentedScreenOf(ViewController *controller)
{
    while (controller && controller->parentViewController())
        controller = controller->parentViewController();
    return controller;
}

void Window::askBeforeDiscardingWriting(ViewController *screen, std::function<void()> discard)
{
    // One question at a time.
    if (AlertController *up = AlertController::topmost(); up && up->property("asksBeforeDiscarding").toBool())
        return;
    auto *alert = AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("DISCARD_WRITING_TITLE")),
                                                            foundation::tr(QStringLiteral("DISCARD_WRITING_MESSAGE")),
                                                            AlertControllerStyle::Alert);
    alert->setProperty("asksBeforeDiscarding", true);
    // Keeping is what Escape and Enter answer: only a deliberate choice of Discard throws the writing away.
    AlertAction *keep = alert->addAction(foundation::tr(QStringLiteral("KEEP_WRITING")), AlertActionStyle::Cancel);
    alert->addAction(foundation::tr(QStringLiteral("DISCARD")), AlertActionStyle::Destructive,
                     [discard = std::move(discard)](AlertAction *) { discard(); });
    alert->setPreferredAction(keep);
    screen->presentViewController(alert, true);
}

BarButtonItem *Window::escapeItem() const
{
    // Only a presented screen: the screens of the tab bar have Done items (ending an edit) that Escape
    // must not press.
    ViewController *front = frontmostViewController();
    if (!front || !front->presentingViewController())
        return nullptr;
    NavigationItem *nav = front->navigationItem();
    std::vector<BarButtonItem *> items = nav->leftBarButtonItems();
    for (BarButtonItem *item : nav->rightBarButtonItems())
        items.push_back(item);
    for (BarButtonItemRole role : {BarButtonItemRole::Cancel, BarButtonItemRole::Done})
        for (BarButtonItem *item : items)
            if (item && item->role() == role && item->isEnabled())
                return item;
    return nullptr;
}

void Window::afterFirstFrame(std::function<void()> work)
{
    if (!work)
        return;
    const bool first = m_firstFrameWork.empty();
    m_firstFrameWork.push_back(std::move(work));
    if (m_firstFrameShown)
        QTimer::singleShot(0, this, [this] { runFirstFrameWork(); });
    else if (first)
        QTimer::singleShot(1000, this, [this] { runFirstFrameWork(); });
}

namespace {
bool g_anyFirstFrameShown = false;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> &waitingForAnyFirstFrame()
{
    static std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting; // main thread only
    return waiting;
}
} // namespace

void Window::afterAnyFirstFrame(QObject *context, std::function<void()> work)
{
    if (!context || !work)
        return;
    if (g_anyFirstFrameShown)
        QTimer::singleShot(0, context, std::move(work));
    else
        waitingForAnyFirstFrame().emplace_back(context, std::move(work));
}

void Window::runFirstFrameWork()
{
    m_firstFrameShown = true;
    if (!std::exchange(g_anyFirstFrameShown, true)) {
        for (auto &[context, work] : std::exchange(waitingForAnyFirstFrame(), {}))
            if (context)
                QTimer::singleShot(0, context, std::move(work));
    }
    // Work may ask for more: it runs at the next turn.
    const std::vector<std::function<void()>> work = std::exchange(m_firstFrameWork, {});
    for (const auto &w : work)
        w();
}

bool Window::isInTransition() const
{
    const auto moving = [](auto &&self, ViewController *vc) -> bool {
        if (!vc)
            return false;
        if (vc->isBeingPresented() || vc->isBeingDismissed())
            return true;
        if (auto *nav = qobject_cast<NavigationController *>(vc); nav && nav->isTransitioning())
            return true;
        for (ViewController *child : vc->childViewControllers())
            if (self(self, child))
                return true;
        return false;
    };
    for (ViewController *vc = m_root; vc; vc = vc->presentedViewController())
        if (moving(moving, vc))
            return true;
    return false;
}

void Window::transitionEnded(QWidget *widget)
{
    Window *window = windowOf(widget);
    if (!window || window->m_heldKeys.empty() || window->m_heldKeysQueued)
        return;
    // At the next turn: what ends the transition (the keys handed to the screen in front) is done by then.
    window->m_heldKeysQueued = true;
    QTimer::singleShot(0, window, [window] {
        window->m_heldKeysQueued = false;
        window->deliverHeldKeys();
    });
}

void Window::deliverHeldKeys()
{
    QWindow *handle = windowHandle();
    while (handle && !m_heldKeys.empty() && !isInTransition()) {
        std::unique_ptr<QKeyEvent> key = std::move(m_heldKeys.front());
        m_heldKeys.erase(m_heldKeys.begin());
        m_deliveringHeldKeys = true;
        QCoreApplication::sendEvent(handle, key.get());
        m_deliveringHeldKeys = false;
    }
}

bool Window::eventFilter(QObject *watched, QEvent *event)
{
    // A key pressed while a screen slides in or out would find the screens half-way (no stack to go back
    // in, the keys not yet in the screen coming): it waits for the end, after any held before it.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched == windowHandle()
        && watched && event->spontaneous() && !m_deliveringHeldKeys) {
        if (!m_heldKeys.empty() && !isInTransition())
            deliverHeldKeys();
        if (!m_heldKeys.empty() || isInTransition()) {
            m_heldKeys.emplace_back(static_cast<QKeyEvent *>(event->clone()));
            return true;
        }
    }
    // The first paint of anything in this window: the frame is on screen once the paint is over.
    if (!m_firstFramePainted && event->type() == QEvent::Paint && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this) {
        m_firstFramePainted = true;
        // Two turns on: whatever else waits for the end of this paint (its flush included) comes first.
        foundation::inLaterTurn(this, [this] { foundation::inLaterTurn(this, [this] { runFirstFrameWork(); }); });
    }
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::BackButton) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && (widget == this || isAncestorOf(widget)) && goBack())
            return true;
    }
    return View::eventFilter(watched, event);
}

Window::~Window()
{
    if (m_root) {
        m_root->beginAppearanceTransition(false, false);
        m_root->endAppearanceTransition();
        delete m_root.data();
    }
}

void Window::setRootViewController(ViewController *root)
{
    if (root == m_root)
        return;
    ViewController *old = m_root;
    if (old) {
        if (m_key) {
            old->beginAppearanceTransition(false, false);
            old->endAppearanceTransition();
        }
        delete old;
    }
    m_root = root;
    if (!root)
        return;
    root->setParent(this);
    addSubview(root->view());
    root->view()->setFrame(bounds());
    if (m_key && isVisible()) {
        root->beginAppearanceTransition(true, false);
        root->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible()
{
    m_key = true;
    g_keyWindow = this;
    // The title goes with the window when it is made: set after, it costs the X server round trips while
    // the window manager is busy mapping it.
    updateTitle();
    if (std::exchange(m_restoreMaximized, false))
        showMaximized();
    else
        show();
    if (m_root) {
        m_root->view()->setFrame(bounds());
        m_root->beginAppearanceTransition(true, false);
        m_root->endAppearanceTransition();
    }
}

Window *Window::windowOf(const QWidget *widget)
{
    return widget ? qobject_cast<Window *>(widget->window()) : nullptr;
}

Window *Window::keyWindow()
{
    return g_keyWindow;
}

void Window::layoutSubviews()
{
    if (m_root && m_root->isViewLoaded())
        m_root->view()->setFrame(bounds());
    placeNetworkActivityIndicator();
}

void Window::setNetworkActivityIndicatorVisible(bool visible)
{
    if (visible && !m_activity) {
        m_activity = new ActivityIndicatorView(ActivityIndicatorStyle::Gray, this);
        m_activity->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_activity->setHidesWhenStopped(true);
    }
    if (!m_activity)
        return;
    if (visible) {
        // In the bars' tint, so it reads on the scheme's bar colour.
        const QColor tint = Appearance::shared().color(appearance::NavigationBarTintColor);
        if (tint.isValid())
            m_activity->setColor(tint);
        placeNetworkActivityIndicator();
        m_activity->startAnimating();
        m_activity->show();
        m_activity->raise();
    } else {
        m_activity->stopAnimating();
        m_activity->hide();
    }
}

bool Window::isNetworkActivityIndicatorVisible() const
{
    return m_activity && m_activity->isAnimating() && !m_activity->isHidden();
}

void Window::placeNetworkActivityIndicator()
{
    if (!m_activity)
        return;
    // Clear of the bar's buttons, which keep their distance from the edges.
    constexpr qreal margin = 3;
    const qreal size = NetworkActivityIndicatorSize;
    m_activity->setFrame(QRectF(bounds().width() - size - margin, margin, size, size));
    if (!m_activity->isHidden())
        m_activity->raise();
}

void Window::closeEvent(QCloseEvent *event)
{
    const bool quit = std::exchange(m_quitAfterClose, false);
    // Closing (Ctrl+Q, the title bar's close) never throws away a post being written without asking.
    if (!m_discardingWriting && m_root && m_root->holdsUnsentWritingAnywhere()) {
        event->ignore();
        ViewController *top = m_root;
        while (top->presentedViewController())
            top = top->presentedViewController();
        QPointer<Window> self(this);
        askBeforeDiscardingWriting(top, [self, quit] {
            if (!self)
                return;
            self->m_discardingWriting = true;
            const bool closed = self->close();
            if (self)
                self->m_discardingWriting = false;
            if (closed && quit)
                QCoreApplication::quit();
        });
        return;
    }
    saveFrameUsingName(m_autosaveName);
    if (m_root) {
        m_root->beginAppearanceTransition(false, false);
        m_root->endAppearanceTransition();
    }
    event->accept();
}

} // namespace ui
