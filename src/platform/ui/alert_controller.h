#pragma once

// Alerts and action sheets. They are presented like any controller (never a nested event loop), so
// the screen that shows one goes on running; an action's handler runs after the alert is dismissed.
// Tests find the alert on screen with `topmost` and answer it with `pressButtonWithTitle`.

#include "platform/ui/view_controller.h"

#include <functional>

namespace ui {

class TextField;
class AlertController;
class BarButtonItem;

enum class AlertControllerStyle { ActionSheet, Alert };
enum class AlertActionStyle { Default, Cancel, Destructive };

class AlertAction : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(AlertAction *)>;
    AlertAction(const QString &title, AlertActionStyle style, Handler handler = {}, QObject *parent = nullptr);

    QString title() const { return m_title; }
    AlertActionStyle style() const { return m_style; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e);
    // An action without a handler only closes the alert.
    bool hasHandler() const { return bool(m_handler); }
    void run();

Q_SIGNALS:
    void changed();

private:
    QString m_title;
    AlertActionStyle m_style;
    Handler m_handler;
    bool m_enabled = true;
};

class AlertController : public ViewController {
    Q_OBJECT
public:
    AlertController(const QString &title, const QString &message, AlertControllerStyle style, QObject *parent = nullptr);
    ~AlertController() override;

    static AlertController *alertControllerWithTitle(const QString &title, const QString &message, AlertControllerStyle style)
    {
        return new AlertController(title, message, style);
    }

    QString title() const { return ViewController::title(); }
    QString message() const { return m_message; }
    void setMessage(const QString &m);
    AlertControllerStyle preferredStyle() const { return m_style; }

    // Takes ownership of the action.
    void addAction(AlertAction *action);
    // Convenience: adds and answers a new action.
    AlertAction *addAction(const QString &title, AlertActionStyle style, AlertAction::Handler handler = {});
    std::vector<AlertAction *> actions() const { return m_actions; }
    AlertAction *preferredAction() const { return m_preferred; }
    void setPreferredAction(AlertAction *a) { m_preferred = a; }

    // Alert style only.
    void addTextField(const std::function<void(TextField *)> &configure = {});
    std::vector<TextField *> textFields() const { return m_textFields; }

    // Action sheets anchor to a view or bar item on a tablet; here they are centred over the window.
    void setSourceView(QWidget *) {}
    void setSourceRect(const QRectF &) {}
    void setBarButtonItem(BarButtonItem *) {}

    // Button titles in the order shown (the cancel action last in an action sheet, first in a
    // two-button alert, as the toolkit orders them).
    QStringList buttonTitles() const;
    // Presses a button as a user would: dismisses the alert, then runs the action's handler.
    // Answers false when there is no enabled button with that title.
    bool pressButtonWithTitle(const QString &title);
    // Escape: presses the escape action when there is one and it is enabled; answers whether it did.
    bool cancel();
    // The action Escape presses: the cancel-style one; else, among several buttons, the only one that does
    // nothing but close the alert (a "Cancel" drawn in the default style); else the one button of a message.
    AlertAction *escapeAction() const;
    // The action Enter presses: the preferred one; else the only enabled one Escape would not press.
    AlertAction *defaultAction() const;
    // Enter: presses the default action; answers whether there was one.
    bool pressDefault();

    // The alert presented last and still on screen, or null.
    static AlertController *topmost();
    static std::vector<AlertController *> presentedAlerts();

    // Its first field, else the alert itself: the kit gives it the keys when it shows.
    QWidget *viewForKeys() override;

protected:
    void loadView() override;

private:
    std::vector<AlertAction *> orderedActions() const;
    void press(AlertAction *action);

    QString m_message;
    AlertControllerStyle m_style;
    std::vector<AlertAction *> m_actions;
    QPointer<AlertAction> m_preferred;
    std::vector<TextField *> m_textFields;
    std::vector<std::function<void(TextField *)>> m_textFieldConfigs;
    bool m_pressed = false;
};

} // namespace ui
