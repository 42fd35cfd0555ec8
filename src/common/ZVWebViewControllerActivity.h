#pragma once

#include "platform/ui/view_controller.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

// Share activities of the browser: open the page in another browser.
class ZVWebViewControllerActivity
{
public:
    virtual ~ZVWebViewControllerActivity() = default;

    QUrl URLToOpen() const { return m_URLToOpen; }
    QString schemePrefix() const { return m_schemePrefix; }

    virtual QString activityType() const = 0;
    virtual QString activityTitle() const = 0;
    virtual bool canPerformWithActivityItems(const QList<QUrl> &items) const = 0;
    // Keeps the last address among the items.
    void prepareWithActivityItems(const QList<QUrl> &items);
    // The screen an activity's own alerts go on (a failure to open, say).
    void setPresenter(ui::ViewController *presenter) { m_presenter = presenter; }
    // Answers whether it finished.
    virtual bool performActivity() = 0;

    // Whether this system has a program for the address: web addresses only (the desktop opener is
    // asked for nothing else).
    static bool systemCanOpenURL(const QUrl &url);

protected:
    QUrl m_URLToOpen;
    QString m_schemePrefix;
    QPointer<ui::ViewController> m_presenter;
};

// The system's web browser.
class ZVWebViewControllerActivitySafari : public ZVWebViewControllerActivity
{
public:
    QString activityType() const override { return QStringLiteral("ZVWebViewControllerActivitySafari"); }
    QString activityTitle() const override;
    bool canPerformWithActivityItems(const QList<QUrl> &items) const override;
    bool performActivity() override;
};

// Chrome through its own address scheme, offered only where that scheme has a program.
class ZVWebViewControllerActivityChrome : public ZVWebViewControllerActivity
{
public:
    ZVWebViewControllerActivityChrome() { m_schemePrefix = QStringLiteral("googlechrome://"); }
    QString activityType() const override { return QStringLiteral("ZVWebViewControllerActivityChrome"); }
    QString activityTitle() const override;
    bool canPerformWithActivityItems(const QList<QUrl> &items) const override;
    bool performActivity() override;
};
