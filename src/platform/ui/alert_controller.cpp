/*
 * Implements alerts and action sheets. AlertController keeps the actions and text fields, builds
 * an AlertView in loadView, and pushes the ordered actions to it again when actions or fields are
 * added after loading. Buttons, Return in a field, Escape and Enter all end in press. press
 * latches m_pressed so only the first answer counts, dismisses the alert, then runs the handler. A
 * static list of live alerts, pruned on each access, lets presentedAlerts and topmost find the
 * ones still shown.
 */
#include "platform/ui/alert_controller.h"

#include "platform/ui/appearance.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace ui {

namespace {

// Every alert alive, oldest first; the ones on screen are those with a presenter.
std::vector<QPointer<AlertController>> &alive()
{
    // Filled by the constructor, so the order is creation order.
    static std::vector<QPointer<AlertController>> list;
    // Destroyed alerts are dropped on every access, so callers never see a null entry.
    std::erase_if(list, [](const QPointer<AlertController> &p) { return p.isNull(); });
    return list;
}

constexpr qreal AlertWidth = 290;
constexpr qreal ButtonHeight = 44;

// The alert's panel: title, message, fields, then the buttons.
class AlertView : public View {
public:
    AlertView(AlertController *alert, const QString &title, const QString &message, AlertControllerStyle style)
        : m_alert(alert)
        , m_style(style)
    {
        // It holds the keys when it shows (Escape, Enter), but Tab walks only its fields and buttons.
        setFocusPolicy(Qt::ClickFocus);
        m_title = new Label(title, this);
        m_title->setNumberOfLines(0);
        m_title->setTextAlignment(TextAlignment::Center);
        m_title->setTextColorAppearanceKey(appearance::AlertTextColor);
        QFont tf = QApplication::font();
        tf.setBold(true);
        // Alert titles are drawn 15% larger than action sheet titles.
        tf.setPointSizeF(tf.pointSizeF() * (style == AlertControllerStyle::Alert ? 1.15 : 1.0));
        m_title->setFont(tf);
        // A hidden label is skipped by hasText, textHeight and layoutSubviews.
        m_title->setHidden(title.isEmpty());
        m_message = new Label(message, this);
        m_message->setNumberOfLines(0);
        m_message->setTextAlignment(TextAlignment::Center);
        m_message->setTextColorAppearanceKey(appearance::AlertTextColor);
        m_message->setHidden(message.isEmpty());
    }

    void setMessage(const QString &m)
    {
        m_message->setText(m);
        m_message->setHidden(m.isEmpty());
        setNeedsLayout();
    }

    void setContent(const std::vector<AlertAction *> &actions, const std::vector<TextField *> &fields, AlertAction *preferred)
    {
        // Each call rebuilds every button; the old ones are deleted by the event loop rather than
        // at once.
        for (Button *b : m_buttons)
            b->deleteLater();
        m_buttons.clear();
        m_fields = fields;
        for (TextField *f : fields) {
            f->setParent(this);
            f->setBorderStyle(TextBorderStyle::RoundedRect);
            f->show();
            // Return in a field presses the default button, as it does anywhere else in the alert.
            if (!f->property("alertReturnWired").toBool()) {
                // Marks the field so that rebuilding with the same fields does not wire Return a
                // second time.
                f->setProperty("alertReturnWired", true);
                // If the view is destroyed while the field lives on, the handler does nothing.
                QPointer<AlertView> self(this);
                f->addAction(ControlEvent::EditingDidEndOnExit, [self] {
                    if (self)
                        self->pressDefault();
                });
            }
        }
        for (AlertAction *a : actions) {
            auto *b = new Button(ButtonType::System, this);
            b->setTitle(a->title());
            QFont f = QApplication::font();
            f.setPointSizeF(f.pointSizeF() * 1.15);
            // Cancel-style and preferred actions get bold titles.
            f.setBold(a->style() == AlertActionStyle::Cancel || a == preferred);
            b->titleLabel()->setFont(f);
            if (a->style() == AlertActionStyle::Destructive)
                b->setTitleColor(QColor(255, 59, 48));
            else if (const QColor tint = Appearance::shared().color(appearance::AlertTintColor); tint.isValid())
                b->setTintColor(tint);
            b->setEnabled(a->isEnabled());
            // Guards let a late click do nothing if the action or the alert is gone.
            QPointer<AlertAction> guard(a);
            QPointer<AlertController> alert(m_alert);
            // The press goes through the title, so with duplicate titles the first enabled match
            // in the ordered list is pressed.
            b->addAction(ControlEvent::TouchUpInside, [guard, alert] {
                if (guard && alert)
                    alert->pressButtonWithTitle(guard->title());
            });
            // The button is the connection's context, so the connection ends when the button is
            // deleted.
            QObject::connect(a, &AlertAction::changed, b, [b, guard] {
                if (guard)
                    b->setEnabled(guard->isEnabled());
            });
            m_buttons.push_back(b);
        }
        setNeedsLayout();
    }

    // Only an alert with exactly two buttons puts them in one row.
    bool sideBySide() const { return m_style == AlertControllerStyle::Alert && m_buttons.size() == 2; }

    qreal panelWidth(const QSizeF &room) const
    {
        // An alert is a fixed 290 wide; a sheet takes the room minus 20, capped at 420 (room 300
        // gives 280, room 800 gives 420).
        return m_style == AlertControllerStyle::Alert ? AlertWidth : qMin<qreal>(room.width() - 20, 420);
    }

    // A sheet of buttons alone (no title, message or field) has no text band above them.
    bool hasText() const { return !m_title->isHidden() || !m_message->isHidden() || !m_fields.empty(); }

    qreal textHeight(qreal w) const
    {
        if (!hasText())
            return 0;
        // Must match layoutSubviews: 18 on top, 4 after each label, 34 per field, 14 below. Title
        // 20 high plus one field: 18 + 24 + 34 + 14 = 90.
        qreal h = 18;
        if (!m_title->isHidden())
            h += m_title->sizeThatFits(QSizeF(w - 32, 0)).height() + 4;
        if (!m_message->isHidden())
            h += m_message->sizeThatFits(QSizeF(w - 32, 0)).height() + 4;
        h += m_fields.size() * 34.0;
        return h + 14;
    }

    QSizeF sizeThatFits(const QSizeF &room) const override
    {
        const qreal w = panelWidth(room);
        // One row of 44 side by side, else 44 per button (three buttons give 132).
        const qreal buttons = sideBySide() ? ButtonHeight : ButtonHeight * m_buttons.size();
        return {w, textHeight(w) + buttons};
    }

    void layoutSubviews() override
    {
        const qreal w = width();
        const bool text = hasText();
        // Follows textHeight step for step, so the buttons start where sizeThatFits expects.
        qreal y = text ? 18 : 0;
        if (!m_title->isHidden()) {
            const qreal h = m_title->sizeThatFits(QSizeF(w - 32, 0)).height();
            m_title->setFrame(QRectF(16, y, w - 32, h));
            y += h + 4;
        }
        if (!m_message->isHidden()) {
            const qreal h = m_message->sizeThatFits(QSizeF(w - 32, 0)).height();
            m_message->setFrame(QRectF(16, y, w - 32, h));
            y += h + 4;
        }
        for (TextField *f : m_fields) {
            // Each field is 28 high, inset 4 into its 34-point row.
            f->setFrame(QRectF(16, y + 4, w - 32, 28));
            y += 34;
        }
        if (text)
            y += 14;
        m_separatorY.clear();
        if (sideBySide()) {
            m_buttons[0]->setFrame(QRectF(0, y, w / 2, ButtonHeight));
            m_buttons[1]->setFrame(QRectF(w / 2, y, w / 2, ButtonHeight));
            // No line at y 0: a sheet of buttons alone has nothing above its first button.
            if (y > 0)
                m_separatorY.push_back(y);
        } else {
            for (Button *b : m_buttons) {
                b->setFrame(QRectF(0, y, w, ButtonHeight));
                if (y > 0)
                    m_separatorY.push_back(y);
                y += ButtonHeight;
            }
        }
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(path, Appearance::shared().color(appearance::AlertBackgroundColor));
        QColor line = Appearance::shared().color(appearance::AlertTextColor);
        line.setAlphaF(0.2);
        for (qreal y : m_separatorY)
            p.fillRect(QRectF(0, y, width(), 1), line);
        // The vertical line between the two buttons of a side-by-side row.
        if (sideBySide() && !m_buttons.empty())
            p.fillRect(QRectF(width() / 2, m_buttons[0]->frame().top(), 1, ButtonHeight), line);
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        // Escape is taken only when cancel pressed something; otherwise it falls through to the
        // later checks and then to View.
        if (e->key() == Qt::Key_Escape && m_alert && m_alert->cancel())
            return;
        // A choice that holds the keys takes Return itself (Control); here, none does.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && pressDefault())
            return;
        const int key = e->key();
        // The keypad modifier is ignored, so keypad arrows count; any other modifier leaves the
        // arrows to View.
        if ((e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right)
            && moveBetweenButtons(key == Qt::Key_Down || key == Qt::Key_Right))
            return;
        View::keyPressEvent(e);
    }

    // The arrows move the keys from choice to choice, round again at the ends; from elsewhere in the
    // alert (nothing chosen yet, a field) Down or Right goes to the first, Up or Left to the last.
    bool moveBetweenButtons(bool forward)
    {
        // Disabled and hidden buttons are skipped.
        std::vector<Button *> enabled;
        for (Button *b : m_buttons)
            if (b->isEnabled() && !b->isHidden())
                enabled.push_back(b);
        if (enabled.empty())
            return false;
        const int count = int(enabled.size());
        const auto at = std::find(enabled.begin(), enabled.end(), QApplication::focusWidget());
        int to = forward ? 0 : count - 1;
        if (at != enabled.end())
            to = ((int(at - enabled.begin()) + (forward ? 1 : -1)) % count + count) % count;
        enabled[size_t(to)]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

    bool pressDefault() { return m_alert && m_alert->pressDefault(); }

    std::vector<Button *> m_buttons;

private:
    QPointer<AlertController> m_alert;
    AlertControllerStyle m_style;
    Label *m_title;
    Label *m_message;
    std::vector<TextField *> m_fields;
    std::vector<qreal> m_separatorY;
};

} // namespace

AlertAction::AlertAction(const QString &title, AlertActionStyle style, Handler handler, QObject *parent)
    : QObject(parent)
    , m_title(title)
    , m_style(style)
    , m_handler(std::move(handler))
{
}

void AlertAction::setEnabled(bool e)
{
    // changed is emitted even when the value is unchanged; each button bound to this action
    // rereads isEnabled.
    m_enabled = e;
    Q_EMIT changed();
}

void AlertAction::run()
{
    // Without a handler, pressing only closes the alert.
    if (m_handler)
        m_handler(this);
}

AlertController::AlertController(const QString &title, const QString &message, AlertControllerStyle style, QObject *parent)
    : ViewController(parent)
    , m_message(message)
    , m_style(style)
{
    setTitle(title);
    // Registers in the live list, which presentedAlerts and topmost read.
    setModalPresentationStyle(ModalPresentationStyle::Custom);
    setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    alive().emplace_back(this);
}

AlertController::~AlertController() = default;

void AlertController::setMessage(const QString &m)
{
    m_message = m;
    // Before loading, loadView picks up m_message when it builds the view.
    if (isViewLoaded())
        static_cast<AlertView *>(view())->setMessage(m);
}

void AlertController::addAction(AlertAction *action)
{
    if (!action)
        return;
    // Reparenting makes the alert the owner.
    action->setParent(this);
    m_actions.push_back(action);
    if (isViewLoaded())
        static_cast<AlertView *>(view())->setContent(orderedActions(), m_textFields, m_preferred);
}

AlertAction *AlertController::addAction(const QString &title, AlertActionStyle style, AlertAction::Handler handler)
{
    auto *a = new AlertAction(title, style, std::move(handler), this);
    addAction(a);
    return a;
}

void AlertController::addTextField(const std::function<void(TextField *)> &configure)
{
    // Action sheets get no field: configure is not called and nothing is created.
    if (m_style != AlertControllerStyle::Alert) {
        qWarning("ui: text fields belong to alerts, not action sheets");
        return;
    }
    // Created without a parent; setContent moves it into the view.
    auto *field = new TextField;
    if (configure)
        configure(field);
    m_textFields.push_back(field);
    if (isViewLoaded())
        static_cast<AlertView *>(view())->setContent(orderedActions(), m_textFields, m_preferred);
}

std::vector<AlertAction *> AlertController::orderedActions() const
{
    // The toolkit's order: an alert of two buttons puts Cancel first; otherwise Cancel goes last.
    std::vector<AlertAction *> out;
    // Only the first cancel-style action is moved; any later one keeps its place among the rest.
    AlertAction *cancelAction = nullptr;
    for (AlertAction *a : m_actions) {
        if (a->style() == AlertActionStyle::Cancel && !cancelAction)
            cancelAction = a;
        else
            out.push_back(a);
    }
    if (cancelAction) {
        // Counts all actions: an alert of [OK, Cancel] shows [Cancel, OK]; a sheet of [Cancel, A,
        // B] shows [A, B, Cancel].
        if (m_style == AlertControllerStyle::Alert && m_actions.size() == 2)
            out.insert(out.begin(), cancelAction);
        else
            out.push_back(cancelAction);
    }
    return out;
}

QStringList AlertController::buttonTitles() const
{
    QStringList out;
    for (AlertAction *a : orderedActions())
        out << a->title();
    return out;
}

bool AlertController::pressButtonWithTitle(const QString &title)
{
    for (AlertAction *a : orderedActions()) {
        // Disabled matches are skipped, so a later enabled action with the same title can still be
        // pressed.
        if (a->title() == title && a->isEnabled()) {
            press(a);
            return true;
        }
    }
    return false;
}

AlertAction *AlertController::escapeAction() const
{
    // The first cancel-style action wins.
    for (AlertAction *a : m_actions)
        if (a->style() == AlertActionStyle::Cancel)
            return a;
    // A "Cancel" in the default style: the one button that only closes, beside buttons that act.
    if (m_actions.size() > 1) {
        AlertAction *closing = nullptr;
        int count = 0;
        // Qualifies only when exactly one default-style action has no handler.
        for (AlertAction *a : m_actions)
            if (!a->hasHandler() && a->style() == AlertActionStyle::Default) {
                closing = a;
                ++count;
            }
        if (count == 1)
            return closing;
    }
    // A message with one button ("OK") is dismissed by it; a question (a field to fill in) is not answered so.
    if (m_actions.size() == 1 && m_textFields.empty() && m_actions.front()->style() == AlertActionStyle::Default)
        return m_actions.front();
    return nullptr;
}

AlertAction *AlertController::defaultAction() const
{
    // The preferred action is returned even if disabled or never added; pressDefault checks both.
    if (m_preferred)
        return m_preferred;
    AlertAction *escape = escapeAction();
    AlertAction *only = nullptr;
    for (AlertAction *a : m_actions) {
        // A lone action may be both escape and default: for a single "OK", Escape and Enter both
        // press it.
        if (a == escape && m_actions.size() > 1)
            continue;
        if (!a->isEnabled())
            continue;
        // Two or more candidates means no default, so Enter does nothing.
        if (only)
            return nullptr;
        only = a;
    }
    return only;
}

bool AlertController::cancel()
{
    AlertAction *a = escapeAction();
    if (!a || !a->isEnabled())
        return false;
    press(a);
    return true;
}

bool AlertController::pressDefault()
{
    AlertAction *a = defaultAction();
    // The count check rejects a preferred action that was never added to this alert.
    if (!a || !a->isEnabled() || !std::count(m_actions.begin(), m_actions.end(), a))
        return false;
    press(a);
    return true;
}

void AlertController::press(AlertAction *action)
{
    // The latch is never reset, so any later press is ignored.
    if (m_pressed)
        return;
    m_pressed = true;
    // If the action is destroyed before the dismissal finishes, its handler is skipped.
    QPointer<AlertAction> guard(action);
    // The handler runs once the alert is gone, so it may present another screen at once.
    dismissViewController(true, [guard] {
        if (guard)
            guard->run();
    });
}

void AlertController::loadView()
{
    auto *v = new AlertView(this, title(), m_message, m_style);
    setView(v);
    // Content is pushed after setView, from whatever actions and fields exist at that point.
    v->setContent(orderedActions(), m_textFields, m_preferred);
}

QWidget *AlertController::viewForKeys()
{
    // Its first field, else the alert itself, where Escape and Enter answer it; never a choice, so Enter
    // stays the preferred one.
    if (!m_textFields.empty() && m_textFields.front()->isEnabled())
        return m_textFields.front();
    return view();
}

std::vector<AlertController *> AlertController::presentedAlerts()
{
    std::vector<AlertController *> out;
    // An alert that was just answered drops out at once, before its dismissal finishes.
    for (const auto &p : alive())
        if (p->presentingViewController() && !p->m_pressed && !p->isBeingDismissed())
            out.push_back(p);
    return out;
}

AlertController *AlertController::topmost()
{
    const auto list = presentedAlerts();
    // The last shown alert in creation order.
    return list.empty() ? nullptr : list.back();
}

} // namespace ui
