#pragma once

#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/views/circular_progress_view.h"

#include <QPointer>

#include <functional>

// The view lists show as their empty view while they load: a spinner, a progress ring or both (the ring
// hidden until progress arrives), with a message below. It follows the colour scheme while it lives.
class KVRLoadingDataView : public ui::View
{
    Q_OBJECT

public:
    enum Type : qint32 { ActivityIndicator = 0, CircularProgress = 1, Both = 2 };

    // A view without message that does not follow scheme changes.
    explicit KVRLoadingDataView(QWidget *parent = nullptr);
    // Keeps the message, follows "Lumaret.ChangeTheme" and takes the current scheme's colours.
    explicit KVRLoadingDataView(const QString &message, QWidget *parent = nullptr);

    qint32 type() const { return m_type; }
    void setType(qint32 type) { m_type = type; }

    // Builds the subviews for the type; called once, after the type is set and the view is installed.
    void setupViews();

    void startAnimating();
    void stopAnimating();
    void setMessage(const QString &message);
    QString message() const { return m_message; }
    // Ends the loading state with a message that stays readable (a failure, say): the indicator stops
    // and the message shows, fitted to the view's width, with the retry button under it when one is set.
    void stopAnimatingWithMessage(const QString &message);
    // The same without the retry button: a note that nothing is there to show (no thread matches a search).
    void stopAnimatingWithNote(const QString &message);
    // A button under the message that shows only with stopAnimatingWithMessage; an empty title removes it.
    void setRetryAction(const QString &title, std::function<void()> action);
    ui::Button *retryButton() const { return m_retryButton; }

    void layoutSubviews() override;
    void setProgressAnimated(double progress, bool animated);

    ui::Label *messageLabel() const { return m_messageLabel; }
    ui::ActivityIndicatorView *indicatorView() const { return m_indicatorView; }
    views::CircularProgressView *progressView() const { return m_progressView; }
    QColor themeTextColour() const { return m_themeTextColour; }

    // Takes the colours in effect; the scheme number is not consulted.
    void setThemeWithColourScheme(int scheme);
    void completeSimpleThemeChange();

private:
    // Ends the loading state with `message` shown, with the retry button when `retry` says so.
    void stopShowing(const QString &message, bool retry);
    // Sizes the message label to its text within the view's width and centres it (and the retry button
    // under it) horizontally, keeping their tops.
    void fitMessage();

    QString m_message;
    QColor m_themeTextColour;
    qint32 m_type = ActivityIndicator;
    QPointer<ui::Label> m_messageLabel;
    QPointer<ui::ActivityIndicatorView> m_indicatorView;
    QPointer<views::CircularProgressView> m_progressView;
    QPointer<ui::Button> m_retryButton;
    std::function<void()> m_retryAction;
};
