#pragma once

#include "platform/ui/view_controller.h"

#include <QPointer>

namespace ui {
class BarButtonItem;
class TextView;
class Toolbar;
}

class KVREULAViewController;

// Receives the user's answer to the agreement. Recording it and dismissing the screen are the
// delegate's business.
class KVREULAViewControllerDelegate
{
public:
    virtual ~KVREULAViewControllerDelegate() = default;
    virtual void EULAControllerDidSelectOptionAgreed(KVREULAViewController *controller, bool agreed) = 0;
};

// The end-user agreement: the bundle's "EULA" text over a toolbar with one "AGREE" button. Agreeing
// asks for confirmation first; cancelling the confirmation reminds the user that the agreement must
// be accepted and leaves the screen in place. There is no way to decline.
class KVREULAViewController : public ui::ViewController
{
    Q_OBJECT

public:
    explicit KVREULAViewController(QObject *parent = nullptr);

    // Any object may be the delegate; the answer is sent only when it implements
    // KVREULAViewControllerDelegate, otherwise the screen closes itself and reports nothing. The
    // delegate is kept while the screen lives.
    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }

    ui::TextView *eulaView() const { return m_eulaView; }
    void setEulaView(ui::TextView *view) { m_eulaView = view; }
    ui::Toolbar *toolbar() const { return m_toolbar; }
    ui::BarButtonItem *agreeItem() const { return m_agreeItem; }

    // The toolbar button's action.
    void agree(ui::BarButtonItem *sender);
    void showActionSheetAgreedItem(bool agreed, ui::BarButtonItem *item);
    void showAlert();
    void actuallyAgree(bool agreed);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    QPointer<QObject> m_delegate;
    ui::TextView *m_eulaView = nullptr;
    ui::Toolbar *m_toolbar = nullptr;
    ui::BarButtonItem *m_agreeItem = nullptr;
};
