/*
 * Runs the app's four-digit passcode screens: a lock screen presented over whatever is on top of
 * the key window, and enable, change and turn-off flows, each wrapped in a navigation controller.
 * PasscodeLock is a process-wide object holding the store, the colours, the delegate and the one
 * screen currently shown, and it refuses to start another flow while m_screen is set.
 * PasscodeViewController steps through entering the current passcode, a new one and its
 * confirmation. It takes digits from its keypad buttons or the keyboard and evaluates them after
 * the fourth digit. When it closes, it clears m_screen and tells the delegate.
 */
#include "passcode_lock.h"

#include "platform/foundation/log.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <QKeyEvent>

namespace sys {

namespace {

// Both the dot row and the point at which typed digits are evaluated follow this count.
constexpr int kDigits = 4;

// The root view of a passcode screen: lays out its labels and keypad and takes digits from the keyboard.
class PasscodeView : public ui::View
{
public:
    explicit PasscodeView(PasscodeViewController *owner)
        : m_owner(owner)
    {
        setFocusPolicy(Qt::StrongFocus);
    }

    // Labels stacked top to bottom in this order; layoutSubviews casts each one to ui::View.
    std::vector<QWidget *> column;
    ui::View *keypad = nullptr;

    void layoutSubviews() override
    {
        const qreal width = bounds().width();
        const qreal height = bounds().height();
        std::vector<qreal> heights;
        qreal column = 0;
        for (QWidget *w : this->column) {
            // Each label is measured at the width it will get and kept at least 22 high, with a
            // 14-point gap after it.
            heights.push_back(qMax<qreal>(static_cast<ui::View *>(w)->sizeThatFits(QSizeF(width - 40, 1000)).height(), 22));
            column += heights.back() + 14;
        }
        // The keys shrink on a short window (down to keys still easy to hit) so that the last row, 0 and
        // delete, stays on the screen; the space above the labels goes first.
        qreal keyH = 52, gap = 12;
        const qreal bottom = 12;
        const qreal roomForKeys = height - 8 - column - 10 - bottom;
        // Example with three 22-high labels: column is 108, and at height 360 roomForKeys is 222,
        // below the 244 that four rows need. gap then drops to its floor of 6 and keyH to (222 −
        // 18) / 4 = 51.
        if (roomForKeys < 4 * keyH + 3 * gap) {
            gap = qMax<qreal>(6, gap - (4 * keyH + 3 * gap - roomForKeys) / 3);
            keyH = qBound<qreal>(34, (roomForKeys - 3 * gap) / 4, keyH);
        }
        const qreal padH = 4 * keyH + 3 * gap;
        const qreal spare = height - column - 10 - padH - bottom;
        // The labels start at 12% of the height, but never above 8 nor so low that the keypad
        // passes the bottom margin. At height 480 with the same labels, spare is 106 and y is
        // 57.6.
        qreal y = qBound<qreal>(8, height * 0.12, qMax<qreal>(8, spare));
        for (size_t i = 0; i < this->column.size(); ++i) {
            static_cast<ui::View *>(this->column[i])->setFrame(QRectF(20, y, width - 40, heights[i]));
            y += heights[i] + 14;
        }
        if (keypad) {
            const qreal keyW = 72;
            const qreal padW = 3 * keyW + 2 * gap;
            // The pad is centred, 10 below the last label. Keys go in reading order, three to a
            // row, so the twelve subviews fill four rows.
            keypad->setFrame(QRectF((width - padW) / 2, y + 10, padW, padH));
            int i = 0;
            for (QWidget *key : static_cast<ui::View *>(keypad)->subviews()) {
                const int row = i / 3, col = i % 3;
                static_cast<ui::View *>(key)->setFrame(QRectF(col * (keyW + gap), row * (keyH + gap), keyW, keyH));
                ++i;
            }
        }
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const QString text = event->text();
        // Digit text is tried first, so number-row and numeric-keypad digits both type; text
        // longer than one character falls through to the key checks.
        if (text.size() == 1 && text.at(0).isDigit()) {
            m_owner->typeDigit(text.at(0).digitValue());
            return;
        }
        switch (event->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            m_owner->deleteDigit();
            return;
        case Qt::Key_Escape:
            // On the lock screen cancel does nothing, so Escape cannot leave it.
            m_owner->cancel();
            return;
        default:
            ui::View::keyPressEvent(event);
        }
    }

private:
    PasscodeViewController *m_owner;
};

ui::ViewController *topmostPresented(ui::ViewController *vc)
{
    // Stops at a controller whose presented one is being dismissed, so the lock screen is not
    // presented on a screen that is going away.
    while (vc && vc->presentedViewController() && !vc->presentedViewController()->isBeingDismissed())
        vc = vc->presentedViewController();
    return vc;
}

} // namespace

// ---------------------------------------------------------------------------------------------------

PasscodeLock &PasscodeLock::sharedUser()
{
    static PasscodeLock *lock = new PasscodeLock; // lives for the process, like the window it covers
    return *lock;
}

PasscodeLock::PasscodeLock() = default;

bool PasscodeLock::doesPasscodeExist() const
{
    return m_store.hasPasscode();
}

void PasscodeLock::deletePasscode()
{
    // A failure is only logged; callers are not told.
    if (!m_store.remove())
        foundation::log(QStringLiteral("Could not delete the stored passcode."));
}

void PasscodeLock::setDelegate(PasscodeLockDelegate *delegate, QObject *delegateObject)
{
    m_delegate = delegate;
    m_delegateObject = delegateObject;
}

bool PasscodeLock::isLockScreenShown() const
{
    // m_screen is also set for the other flows, so the mode check keeps them from counting as the
    // lock screen.
    return m_screen && m_screen->mode() == PasscodeViewController::Mode::Lock;
}

void PasscodeLock::showLockScreenWithAnimation(bool animated, bool, const QString &)
{
    // The extra arguments are ignored. Nothing is shown twice, nor when no passcode is stored.
    if (isLockScreenShown() || !doesPasscodeExist())
        return;
    ui::Window *window = ui::Window::keyWindow();
    // With no key window, top is null and the screen is not shown.
    ui::ViewController *top = topmostPresented(window ? window->rootViewController() : nullptr);
    if (!top) {
        foundation::log(QStringLiteral("No window to show the lock screen in."));
        return;
    }
    // The lock screen is presented bare, without a navigation controller.
    auto *screen = new PasscodeViewController(PasscodeViewController::Mode::Lock);
    m_screen = screen;
    top->presentViewController(screen, animated);
}

void PasscodeLock::showForEnablingPasscodeInViewController(ui::ViewController *presenter, bool)
{
    showFlow(int(PasscodeViewController::Mode::Enable), presenter);
}

void PasscodeLock::showForChangingPasscodeInViewController(ui::ViewController *presenter, bool)
{
    showFlow(int(PasscodeViewController::Mode::Change), presenter);
}

void PasscodeLock::showForDisablingPasscodeInViewController(ui::ViewController *presenter, bool, const QString &title)
{
    showFlow(int(PasscodeViewController::Mode::Disable), presenter, title);
}

void PasscodeLock::showFlow(int mode, ui::ViewController *presenter, const QString &title)
{
    // Any screen already shown, the lock screen included, blocks a new flow. close clears
    // m_screen, which lets the next flow start.
    if (!presenter || m_screen)
        return;
    auto *screen = new PasscodeViewController(PasscodeViewController::Mode(mode));
    if (!title.isEmpty())
        screen->setTitle(title);
    m_screen = screen;
    // The navigation controller gives the flow its bar and Cancel button; bar colours are applied
    // only when valid colours were set.
    auto *navigation = new ui::NavigationController(screen);
    if (m_navigationBarTintColor.isValid())
        navigation->navigationBar()->setBarTintColor(m_navigationBarTintColor);
    if (m_navigationTintColor.isValid())
        navigation->navigationBar()->setTintColor(m_navigationTintColor);
    presenter->presentViewController(navigation, true);
}

void PasscodeLock::refreshColours()
{
    // Only the screen currently shown is recoloured; a later screen picks up the colours in
    // viewDidLoad.
    if (m_screen)
        m_screen->applyColours();
}

// ---------------------------------------------------------------------------------------------------

PasscodeViewController::PasscodeViewController(Mode mode, QObject *parent)
    : ui::ViewController(parent)
    , m_mode(mode)
    , m_step(mode == Mode::Enable ? Step::EnterNew : Step::EnterCurrent)
{
    // The initialiser starts Enable at entering a new passcode; every other mode first asks for
    // the current one.
    switch (mode) {
    case Mode::Lock: setTitle(QString()); break;
    case Mode::Enable: setTitle(QStringLiteral("Enable Passcode")); break;
    case Mode::Change: setTitle(QStringLiteral("Change Passcode")); break;
    case Mode::Disable: setTitle(QStringLiteral("Turn Off Passcode")); break;
    }
    // The lock screen gets no Cancel button.
    if (mode != Mode::Lock) {
        navigationItem()->setLeftBarButtonItem(
            new ui::BarButtonItem(ui::BarButtonSystemItem::Cancel, [this](ui::BarButtonItem *) { cancel(); }, this));
    }
}

void PasscodeViewController::loadView()
{
    auto *root = new PasscodeView(this);
    m_prompt = new ui::Label;
    m_prompt->setTextAlignment(ui::TextAlignment::Center);
    m_prompt->setSystemFontSize(17);
    // A narrow window wraps the prompt rather than cutting it.
    m_prompt->setNumberOfLines(0);
    m_dots = new ui::Label;
    m_dots->setTextAlignment(ui::TextAlignment::Center);
    m_dots->setSystemFontSize(30);
    m_messageLabel = new ui::Label;
    m_messageLabel->setTextAlignment(ui::TextAlignment::Center);
    m_messageLabel->setSystemFontSize(14);
    m_messageLabel->setNumberOfLines(0);
    // The order here is the top-to-bottom order that PasscodeView lays out.
    for (ui::Label *label : {m_prompt, m_dots, m_messageLabel}) {
        root->addSubview(label);
        root->column.push_back(label);
    }

    m_keypad = new ui::View;
    // Twelve entries in reading order fill the 3-by-4 pad. The empty tenth entry becomes a hidden
    // key that keeps 0 in the middle column, and the last entry is the delete key.
    const QStringList keys = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                              QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                              QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"),
                              QString(),           QStringLiteral("0"), QStringLiteral("\u232B")};
    for (const QString &key : keys) {
        auto *button = new ui::Button(ui::ButtonType::System);
        button->setTitle(key);
        // Keys big enough to read and hit, each on a faint rounded plate so it reads as a key, not a label.
        button->titleLabel()->setSystemFontSize(26);
        button->setCornerRadius(12);
        // Keys are found by object name, digit-N or delete. The hidden key stays a subview, so the
        // layout's position count stays right.
        if (key.isEmpty()) {
            button->setHidden(true);
        } else if (key.at(0).isDigit()) {
            button->setObjectName(QStringLiteral("digit-") + key);
            const int digit = key.toInt();
            button->addAction(ui::ControlEvent::TouchUpInside, [this, digit] { typeDigit(digit); });
        } else {
            button->setObjectName(QStringLiteral("delete"));
            button->addAction(ui::ControlEvent::TouchUpInside, [this] { deleteDigit(); });
        }
        m_keypad->addSubview(button);
    }
    root->addSubview(m_keypad);
    root->keypad = m_keypad;
    setView(root);
}

void PasscodeViewController::viewDidLoad()
{
    applyColours();
    refreshLabels();
}

QWidget *PasscodeViewController::viewForKeys()
{
    return view();
}

void PasscodeViewController::applyColours()
{
    if (!isViewLoaded())
        return;
    const PasscodeLock &lock = PasscodeLock::sharedUser();
    view()->setBackgroundColor(lock.backgroundColor());
    m_prompt->setTextColor(lock.labelTextColor());
    m_messageLabel->setTextColor(lock.labelTextColor());
    m_dots->setTextColor(lock.passcodeTextColor());
    // The key plate is the digit colour at 10% opacity.
    QColor plate = lock.passcodeTextColor();
    plate.setAlphaF(0.1f);
    // Every keypad subview is a ui::Button, since loadView adds nothing else.
    for (QWidget *key : m_keypad->subviews()) {
        auto *button = static_cast<ui::Button *>(key);
        button->setTitleColor(lock.passcodeTextColor());
        button->setBackgroundColor(plate);
    }
}

QString PasscodeViewController::promptText() const
{
    switch (m_step) {
    case Step::EnterCurrent:
        return m_mode == Mode::Change ? QStringLiteral("Enter your old passcode")
                                      : QStringLiteral("Enter your passcode");
    case Step::EnterNew:
        return QStringLiteral("Enter your new passcode");
    case Step::ConfirmNew:
        return QStringLiteral("Re-enter your new passcode");
    }
    return {};
}

QString PasscodeViewController::messageText() const
{
    return m_message;
}

void PasscodeViewController::refreshLabels()
{
    if (!isViewLoaded())
        return;
    m_prompt->setText(promptText());
    QString dots;
    // Filled circles stand for typed digits and open ones for the rest: with two typed, the text
    // is "● ● ○ ○" once the trailing space is trimmed.
    for (int i = 0; i < kDigits; ++i)
        dots += (i < m_typed.size() ? QStringLiteral("\u25CF") : QStringLiteral("\u25CB")) + QLatin1Char(' ');
    m_dots->setText(dots.trimmed());
    m_messageLabel->setText(m_message);
    // Layout runs again because the wrapped prompt and message may change height.
    static_cast<ui::View *>(view())->setNeedsLayout();
}

void PasscodeViewController::typeDigit(int digit)
{
    // Input is ignored once closing has begun or four digits are in; the fourth digit triggers
    // evaluation at once.
    if (m_closing || digit < 0 || digit > 9 || m_typed.size() >= kDigits)
        return;
    m_typed += QChar('0' + digit);
    refreshLabels();
    if (m_typed.size() == kDigits)
        evaluate();
}

void PasscodeViewController::deleteDigit()
{
    if (m_closing || m_typed.isEmpty())
        return;
    m_typed.chop(1);
    refreshLabels();
}

void PasscodeViewController::cancel()
{
    // The lock screen can only be left with the right passcode.
    if (m_mode != Mode::Lock)
        close(false);
}

void PasscodeViewController::setStep(Step step, const QString &message)
{
    m_step = step;
    // Every step change starts a fresh entry by clearing the typed digits, and it replaces the
    // message.
    m_typed.clear();
    m_message = message;
    refreshLabels();
}

void PasscodeViewController::evaluate()
{
    PasscodeLock &lock = PasscodeLock::sharedUser();
    const QString typed = m_typed;
    switch (m_step) {
    case Step::EnterCurrent:
        if (!lock.store().verify(typed)) {
            // The count lasts for the life of this screen and is never reset. The delegate is told
            // only on the attempt that equals kMaxFailedAttempts, not on later ones.
            ++m_failedAttempts;
            setStep(Step::EnterCurrent, m_failedAttempts == 1
                        ? QStringLiteral("1 Failed Passcode Attempt")
                        : QStringLiteral("%1 Failed Passcode Attempts").arg(m_failedAttempts));
            if (m_failedAttempts == PasscodeLock::kMaxFailedAttempts) {
                if (PasscodeLockDelegate *d = lock.delegate())
                    d->maxNumberOfFailedAttemptsReached();
            }
            return;
        }
        // A correct current passcode moves Change on to the new passcode. For Disable it deletes
        // the stored passcode, and both Disable and Lock then close with success.
        if (m_mode == Mode::Change) {
            setStep(Step::EnterNew);
            return;
        }
        if (m_mode == Mode::Disable)
            lock.deletePasscode();
        close(true);
        return;
    case Step::EnterNew:
        // The first entry of the new passcode is kept until the confirmation is compared against
        // it.
        m_candidate = typed;
        setStep(Step::ConfirmNew);
        return;
    case Step::ConfirmNew:
        // A mismatch, like a failed save below, restarts at entering a new passcode and shows the
        // reason.
        if (typed != m_candidate) {
            m_candidate.clear();
            setStep(Step::EnterNew, QStringLiteral("Passcodes did not match. Try again."));
            return;
        }
        if (!lock.m_store.setPasscode(m_candidate)) {
            setStep(Step::EnterNew, QStringLiteral("The passcode could not be saved."));
            return;
        }
        m_candidate.clear();
        close(true);
        return;
    }
}

void PasscodeViewController::close(bool success)
{
    if (m_closing)
        return;
    // m_closing stops further digits and a second close while dismissal runs.
    m_closing = true;
    PasscodeLock &lock = PasscodeLock::sharedUser();
    if (lock.m_screen == this)
        lock.m_screen = nullptr; // a new flow may start while this one is still leaving
    // The delegate is told before dismissal starts.
    if (PasscodeLockDelegate *d = lock.delegate())
        d->passcodeViewControllerWillClose();
    const bool lockScreen = m_mode == Mode::Lock;
    // A flow is dismissed through its navigation controller, which is what was presented; the lock
    // screen dismisses itself, without animation.
    ui::ViewController *shown = navigationController() ? static_cast<ui::ViewController *>(navigationController())
                                                        : this;
    shown->dismissViewController(!lockScreen, [lockScreen, success] {
        if (lockScreen && success) {
            // Only a lock screen left with the right passcode reports success, once dismissal
            // completes. The delegate is looked up again at that moment.
            if (PasscodeLockDelegate *d = PasscodeLock::sharedUser().delegate())
                d->passcodeWasEnteredSuccessfully();
        }
    });
}

} // namespace sys
