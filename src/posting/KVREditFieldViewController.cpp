#include "posting/KVREditFieldViewController.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/toolbar.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <cmath>

namespace {

// The text area fills the screen above the bar; the bar stands where a phone shows it, on top of the
// keyboard, which on the desktop is the bottom edge.
class EditFieldView : public ui::View
{
public:
    ui::TextView *text = nullptr;
    ui::Toolbar *bar = nullptr;
    const qreal *keyboardSpace = nullptr;

    void layoutSubviews() override
    {
        const QRectF b = bounds();
        const qreal barHeight = bar ? ui::Toolbar::Height : 0;
        const qreal barTop = qMax<qreal>(0, b.height() - barHeight - (keyboardSpace ? *keyboardSpace : 0));
        if (bar)
            bar->setFrame(QRectF(0, barTop, b.width(), barHeight));
        if (text)
            text->setFrame(QRectF(0, 0, b.width(), barTop));
    }
};

bool onlySpacesAndTabs(const QString &text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}

} // namespace

KVREditFieldViewController::KVREditFieldViewController(QObject *parent)
    : ui::ViewController(parent)
{
}

void KVREditFieldViewController::loadView()
{
    auto *root = new EditFieldView;
    m_editTextView = new ui::TextView;
    QFont font = m_editTextView->font();
    const double size = KVRSettingsManager::sharedManager()->fontSize();
    if (size > 0)
        font.setPointSizeF(size);
    m_editTextView->setFont(font);
    root->addSubview(m_editTextView);
    root->text = m_editTextView;
    root->keyboardSpace = &m_keyboardSpace;
    setView(root);
}

void KVREditFieldViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // There is no automatic keyboard manager to switch off: the desktop keyboard covers nothing.
    view()->setBackgroundColor(KVRColours::backgroundColour());
    m_editTextView->setBackgroundColor(KVRColours::backgroundColour());
    m_editTextView->setTextColor(KVRColours::labelTextColor());
    if (m_maxCommentCharacters == 0)
        m_maxCommentCharacters = DefaultLimit;

    m_keyboardBar = new ui::Toolbar;
    m_keyboardBar->setFrame(QRectF(0, 0, 320, 44));
    m_characterCountLabel = new ui::Label;
    m_characterCountLabel->setFrame(QRectF(0, 0, 100, 40));
    m_characterCountLabel->setSystemFontSize(14);
    m_characterCountLabel->setBackgroundColor(Qt::transparent);
    m_characterCountLabel->setTextColor(QColor::fromRgbF(157 / 255.0, 157 / 255.0, 157 / 255.0, 1));
    m_characterCountLabel->setTextAlignment(ui::TextAlignment::Left);
    m_characterCountLabel->setText(QStringLiteral("Title"));
    auto *countItem = new ui::BarButtonItem(m_characterCountLabel, this);
    auto *space = new ui::BarButtonItem(ui::BarButtonSystemItem::FlexibleSpace, {}, this);
    m_doneItem = new ui::BarButtonItem(foundation::tr(QStringLiteral("DONE")), ui::BarButtonItemStyle::Plain,
                                       [this](ui::BarButtonItem *) { finishEditing(); }, this);
    m_keyboardBar->setItems({countItem, space, m_doneItem});
    view()->addSubview(m_keyboardBar);
    static_cast<EditFieldView *>(view())->bar = m_keyboardBar;

    // Keyboard appearance follows the scheme on a phone; a desktop keyboard has none.
    if (m_fieldName.isEmpty())
        m_fieldName = QStringLiteral("<unknownfield>");
    m_editTextView->setText(m_textFieldString);
    // Writing goes on after the text the field starts with (quotes, an earlier draft).
    m_editTextView->setSelectedRange(int(m_textFieldString.size()), 0);
    m_editTextView->setDelegate(this);
    setCharacterCountWithString(m_textFieldString);
    view()->setNeedsLayout();
}

QWidget *KVREditFieldViewController::viewForKeys()
{
    view();
    return m_editTextView;
}

void KVREditFieldViewController::finishEditing()
{
    m_editTextView->resignFirstResponder();
    // On the desktop there is no keyboard to put away: "Done" means the writing is done, and going back
    // hands the text to the form as the back button does. A second click while leaving does nothing.
    ui::NavigationController *nav = navigationController();
    if (nav && nav->topViewController() == this && !nav->isTransitioning())
        nav->popViewController(true);
}

void KVREditFieldViewController::setCharacterCountWithString(const QString &text)
{
    showCount(text.size());
}

void KVREditFieldViewController::showCount(qint64 length)
{
    if (!m_characterCountLabel)
        return;
    m_characterCountLabel->setText(QStringLiteral("%1/%2").arg(length).arg(m_maxCommentCharacters));
    // Wide enough for the count at the limit, whatever the desktop's font: the count is never cut short.
    ui::Label measure;
    measure.setFont(m_characterCountLabel->font());
    measure.setText(QStringLiteral("%1/%1").arg(std::max<qint64>(length, m_maxCommentCharacters)));
    const qreal needed = std::ceil(std::max(measure.sizeThatFits({}).width(), m_characterCountLabel->sizeThatFits({}).width())) + 2;
    QRectF frame = m_characterCountLabel->frame();
    if (frame.width() < needed) {
        frame.setWidth(needed);
        m_characterCountLabel->setFrame(frame);
        if (m_keyboardBar)
            m_keyboardBar->setNeedsLayout();
    }
}

bool KVREditFieldViewController::textViewShouldChangeTextInRangeReplacementText(ui::TextView *textView, int location,
                                                                                int length,
                                                                                const QString &replacement)
{
    const QString current = textView->text();
    location = qBound(0, location, int(current.size()));
    length = qBound(0, length, int(current.size()) - location);
    const qint64 kept = current.size() - length;
    const qint64 resulting = kept + replacement.size();
    if (resulting < m_maxCommentCharacters) {
        showCount(resulting);
        return true;
    }
    // Only what is being inserted is cut to the room left, so text written earlier (and a starting text
    // longer than the limit) is never lost, and a character is never split in half.
    qint64 room = qMax<qint64>(0, m_maxCommentCharacters - kept);
    QString inserted = replacement.left(int(qMin<qint64>(room, replacement.size())));
    if (!inserted.isEmpty() && inserted.back().isHighSurrogate())
        inserted.chop(1);
    const QString text = current.left(location) + inserted + current.mid(location + length);
    textView->setText(text);
    textView->setSelectedRange(location + int(inserted.size()), 0);
    setCharacterCountWithString(text);
    return false;
}

bool KVREditFieldViewController::holdsUnsentWriting() const
{
    return m_editTextView && m_editTextView->text() != m_textFieldString;
}

void KVREditFieldViewController::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    if (!isMovingFromParentViewController())
        return;
    auto *delegate = dynamic_cast<KVREditFieldViewControllerDelegate *>(m_myDelegate.data());
    if (!delegate)
        return;
    QString text = m_editTextView->text();
    if (onlySpacesAndTabs(text))
        text.clear();
    delegate->editViewControllerDismissed(QVariantMap{{m_fieldName, text}});
}

void KVREditFieldViewController::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    m_editTextView->resignFirstResponder();
}
