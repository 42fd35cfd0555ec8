#pragma once

#include "platform/ui/control.h"

namespace ui {

// The refresh control of a table: on the phone a pull; here a wheel pull past the top of the table,
// F5 or "Refresh" in the table's context menu. It sends ValueChanged when the user asks for a refresh
// and shows a strip with a spinner above the rows while refreshing.
class RefreshControl : public Control {
    Q_OBJECT
public:
    static constexpr qreal Height = 44;

    explicit RefreshControl(QWidget *parent = nullptr);

    bool isRefreshing() const { return m_refreshing; }
    // Shows the strip; sends nothing (the screen started the refresh itself).
    void beginRefreshing();
    void endRefreshing();
    QString title() const { return m_title; }
    void setTitle(const QString &t) { m_title = t; update(); }

    // What the user's pull does: begins refreshing and sends ValueChanged; nothing while refreshing.
    void userTriggered();
    // What F5, Ctrl+R or "Refresh" in a menu does: the same, and while refreshing it sends ValueChanged
    // again, so the screen starts its load anew (a load that waits on a silent board is not waited out).
    void userTriggeredAnew();

Q_SIGNALS:
    void refreshingChanged(bool refreshing);

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    bool m_refreshing = false;
    QString m_title;
    int m_timer = 0;
    int m_phase = 0;
};

} // namespace ui
