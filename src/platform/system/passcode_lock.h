#pragma once

#include "platform/system/passcode_store.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

#include <QColor>
#include <QObject>
#include <QPointer>

namespace ui {
class Label;
class View;
}

namespace sys {

// Told about what happens on the lock's screens; every callback is optional.
class PasscodeLockDelegate
{
public:
    virtual ~PasscodeLockDelegate() = default;
    virtual void passcodeWasEnteredSuccessfully() {}
    virtual void passcodeViewControllerWillClose() {}
    virtual void maxNumberOfFailedAttemptsReached() {}
};

class PasscodeViewController;

// The passcode lock: one shared instance that knows whether a passcode is set, shows the lock screen
// over the whole window, and runs the enabling, changing and disabling flows over a given screen.
// The passcode is four digits, typed on the keyboard or on the screen's keypad.
class PasscodeLock : public QObject
{
    Q_OBJECT
public:
    static PasscodeLock &sharedUser();

    bool doesPasscodeExist() const;
    void deletePasscode();

    // Covers the key window's topmost screen until the right passcode is typed. Log-out does not
    // exist here; its arguments are accepted for the callers' sake and ignored.
    void showLockScreenWithAnimation(bool animated, bool withLogout = false, const QString &logoutTitle = {});
    void showForEnablingPasscodeInViewController(ui::ViewController *presenter, bool asModal = true);
    void showForChangingPasscodeInViewController(ui::ViewController *presenter, bool asModal = true);
    // `title` names what the passcode is asked for when it is not turning the passcode off (a reset, say).
    void showForDisablingPasscodeInViewController(ui::ViewController *presenter, bool asModal = true,
                                                  const QString &title = {});

    // The delegate is held weakly through its QObject.
    void setDelegate(PasscodeLockDelegate *delegate, QObject *delegateObject);
    PasscodeLockDelegate *delegate() const { return m_delegateObject ? m_delegate : nullptr; }

    // Colours of the lock's screens; refreshColours re-applies them to a screen that is showing.
    void setBackgroundColor(const QColor &c) { m_backgroundColor = c; }
    void setPasscodeTextColor(const QColor &c) { m_passcodeTextColor = c; }
    void setLabelTextColor(const QColor &c) { m_labelTextColor = c; }
    void setNavigationTintColor(const QColor &c) { m_navigationTintColor = c; }
    void setNavigationBarTintColor(const QColor &c) { m_navigationBarTintColor = c; }
    QColor backgroundColor() const { return m_backgroundColor; }
    QColor passcodeTextColor() const { return m_passcodeTextColor; }
    QColor labelTextColor() const { return m_labelTextColor; }
    QColor navigationTintColor() const { return m_navigationTintColor; }
    QColor navigationBarTintColor() const { return m_navigationBarTintColor; }
    void refreshColours();

    // The screen being shown, if any.
    PasscodeViewController *currentScreen() const { return m_screen; }
    bool isLockScreenShown() const;

    static constexpr int kMaxFailedAttempts = 10;

    // Where the passcode's salted hash is kept.
    const PasscodeStore &store() const { return m_store; }

private:
    PasscodeLock();
    friend class PasscodeViewController;
    void showFlow(int mode, ui::ViewController *presenter, const QString &title = {});

    PasscodeStore m_store;
    PasscodeLockDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    QPointer<PasscodeViewController> m_screen;
    QColor m_backgroundColor = QColor(239, 239, 244);
    QColor m_passcodeTextColor = Qt::black;
    QColor m_labelTextColor = Qt::black;
    QColor m_navigationTintColor;
    QColor m_navigationBarTintColor;
};

// One of the lock's screens: the lock itself or a step-by-step flow.
class PasscodeViewController : public ui::ViewController
{
    Q_OBJECT
public:
    enum class Mode { Lock, Enable, Change, Disable };
    explicit PasscodeViewController(Mode mode, QObject *parent = nullptr);

    Mode mode() const { return m_mode; }
    // What the screen asks for now, and the message under the digits (mismatch, failures).
    QString promptText() const;
    QString messageText() const;
    int failedAttempts() const { return m_failedAttempts; }
    int typedDigits() const { return int(m_typed.size()); }

    // Typing: a digit, or deleting the last one (what the keypad and the keyboard do).
    void typeDigit(int digit);
    void deleteDigit();
    void cancel();

    void applyColours();

protected:
    void loadView() override;
    void viewDidLoad() override;
    // The screen's own view: it takes the digits typed.
    QWidget *viewForKeys() override;

private:
    enum class Step { EnterCurrent, EnterNew, ConfirmNew };
    void evaluate();
    void setStep(Step step, const QString &message = {});
    void close(bool success);
    void refreshLabels();

    Mode m_mode;
    Step m_step;
    QString m_typed;
    QString m_candidate;
    QString m_message;
    int m_failedAttempts = 0;
    bool m_closing = false;
    ui::Label *m_prompt = nullptr;
    ui::Label *m_dots = nullptr;
    ui::Label *m_messageLabel = nullptr;
    ui::View *m_keypad = nullptr;
};

} // namespace sys
