/*
 * Shows the licence agreement screen. loadView builds an EULAView root that holds a read-only text
 * view and a toolbar, and viewDidLoad fills the text from the bundle's EULA resource. Tapping
 * AGREE opens an action sheet anchored to that button. The sheet's AGREE action calls
 * actuallyAgree; its Cancel action shows an alert saying the agreement must be accepted, and the
 * screen stays. actuallyAgree passes the answer to the delegate when the delegate implements the
 * delegate interface, and otherwise dismisses the screen itself.
 */
#include "common/KVREULAViewController.h"

#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/text_view.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/view.h"

namespace {

// The text fills the view above a toolbar of fixed height along the bottom edge.
class EULAView : public ui::View
{
public:
    ui::TextView *text = nullptr;
    ui::Toolbar *toolbar = nullptr;

    void layoutSubviews() override
    {
        const QRectF b = bounds();
        // Clamped at zero so a view shorter than the toolbar never gives the text view a negative
        // height. Example: with 500-high bounds the text takes 0 to 500 minus the toolbar height.
        const qreal barTop = qMax<qreal>(0, b.height() - ui::Toolbar::Height);
        if (toolbar)
            toolbar->setFrame(QRectF(0, barTop, b.width(), ui::Toolbar::Height));
        if (text)
            text->setFrame(QRectF(0, 0, b.width(), barTop));
    }
};

} // namespace

KVREULAViewController::KVREULAViewController(QObject *parent)
    : ui::ViewController(parent)
{
    setTitle(foundation::tr(QStringLiteral("END-USER_LICENSE_AGREEMENT")));
}

void KVREULAViewController::loadView()
{
    auto *root = new EULAView;
    root->setBackgroundColor(Qt::white);

    m_eulaView = new ui::TextView;
    m_eulaView->setTextColor(Qt::black);
    m_eulaView->setBackgroundColor(Qt::white);
    m_eulaView->setEditable(false);

    m_toolbar = new ui::Toolbar;
    // The flexible space comes before the button and pushes AGREE to the right end of the toolbar.
    auto *space = new ui::BarButtonItem(ui::BarButtonSystemItem::FlexibleSpace, {}, this);
    m_agreeItem = new ui::BarButtonItem(foundation::tr(QStringLiteral("AGREE")), ui::BarButtonItemStyle::Plain,
                                        [this](ui::BarButtonItem *sender) { agree(sender); }, this);
    m_toolbar->setItems({space, m_agreeItem});

    root->addSubview(m_eulaView);
    root->addSubview(m_toolbar);
    // The root keeps plain pointers to both subviews so that its layoutSubviews can place them;
    // while they are null it places nothing.
    root->text = m_eulaView;
    root->toolbar = m_toolbar;
    setView(root);
}

void KVREULAViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // A missing or unreadable resource leaves the text empty; agreeing still works.
    const QString text = foundation::Bundle::main().stringForResource(QStringLiteral("EULA"), QStringLiteral("txt"));
    m_eulaView->setText(text.isNull() ? QString() : text);
}

void KVREULAViewController::agree(ui::BarButtonItem *sender)
{
    // The toolbar button always passes true, so the delegate hears true from this path.
    showActionSheetAgreedItem(true, sender);
}

void KVREULAViewController::showActionSheetAgreedItem(bool agreed, ui::BarButtonItem *item)
{
    auto *sheet = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("LICENSE_AGREEMENT")), {},
                                                                ui::AlertControllerStyle::ActionSheet);
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel,
                     [this](ui::AlertAction *) { showAlert(); });
    sheet->addAction(foundation::tr(QStringLiteral("AGREE")), ui::AlertActionStyle::Default,
                     [this, agreed](ui::AlertAction *) { actuallyAgree(agreed); });
    // Anchors the sheet to the tapped toolbar item.
    sheet->setBarButtonItem(item);
    presentViewController(sheet, true);
}

void KVREULAViewController::showAlert()
{
    auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("INFORMATION")),
                                                                foundation::tr(QStringLiteral("MUST_AGREE_PROMPT")),
                                                                ui::AlertControllerStyle::Alert);
    alert->addAction(foundation::tr(QStringLiteral("OK")), ui::AlertActionStyle::Default);
    presentViewController(alert, true);
}

void KVREULAViewController::actuallyAgree(bool agreed)
{
    // The cast from QObject to the interface succeeds only when the delegate object also inherits
    // KVREULAViewControllerDelegate. A delegate that has been destroyed reads as null through the
    // QPointer, and the screen then dismisses itself.
    if (auto *d = dynamic_cast<KVREULAViewControllerDelegate *>(m_delegate.data())) {
        d->EULAControllerDidSelectOptionAgreed(this, agreed);
        // Closing the screen is left to the delegate.
        return;
    }
    dismissViewController(true);
}
