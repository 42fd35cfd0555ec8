#pragma once

// A progress overlay: a rounded box over a view with a spinner, a progress ring, a custom view (an
// outcome image such as "Tick.png") or text only, a label and a details label. It covers the view it
// is added to and takes the touches on it unless told to let them through.

#include "platform/ui/view.h"

#include <QPointer>
#include <functional>

namespace ui {
class ActivityIndicatorView;
class Label;
}

namespace views {

class CircularProgressView;

class ProgressHUD : public ui::View {
    Q_OBJECT
public:
    enum class Mode { Indeterminate, Determinate, CustomView, Text };
    enum class Animation { Fade, Zoom };

    // A hidden overlay covering `view`, added to it.
    explicit ProgressHUD(QWidget *view);
    ~ProgressHUD() override;

    // A new overlay added to `view` and shown.
    static ProgressHUD *showHUDAddedTo(QWidget *view, bool animated);
    // The topmost overlay directly inside `view`, if any.
    static ProgressHUD *HUDForView(QWidget *view);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    Animation animationType() const { return m_animationType; }
    void setAnimationType(Animation type) { m_animationType = type; }

    QString labelText() const;
    void setLabelText(const QString &text);
    QString detailsLabelText() const;
    void setDetailsLabelText(const QString &text);
    ui::Label *label() const { return m_label; }
    ui::Label *detailsLabel() const { return m_detailsLabel; }

    // Shown in CustomView mode; the overlay takes ownership (a previous custom view is deleted).
    QWidget *customView() const { return m_customView; }
    void setCustomView(QWidget *view);

    // Determinate mode's ring, 0-1.
    double progress() const;
    void setProgress(double progress);

    // The box's colour (default: black at 0.8).
    QColor color() const { return m_color; }
    void setColor(const QColor &c);
    // Text and spinner colour (default: white).
    QColor contentColor() const { return m_contentColor; }
    void setContentColor(const QColor &c);

    QSizeF minSize() const { return m_minSize; }
    void setMinSize(const QSizeF &size);
    // Once shown, the overlay stays at least this many seconds; an earlier hide waits for the rest.
    double minShowTime() const { return m_minShowTime; }
    void setMinShowTime(double seconds) { m_minShowTime = seconds; }
    bool removeFromSuperViewOnHide() const { return m_removeOnHide; }
    void setRemoveFromSuperViewOnHide(bool remove) { m_removeOnHide = remove; }

    void show(bool animated);
    // Hides, then removes itself when removeFromSuperViewOnHide, then calls `completion` and the
    // completion block. The overlay may be deleted afterwards (later, from the event loop).
    void hide(bool animated, std::function<void()> completion = {});
    void hide(bool animated, double afterDelaySeconds);
    bool isShowing() const { return m_showing; }
    void setCompletionBlock(std::function<void()> block) { m_completionBlock = std::move(block); }

    // The box's frame in the overlay's coordinates, after layout.
    QRectF boxFrame() const { return m_boxFrame; }

    void layoutSubviews() override;

Q_SIGNALS:
    void wasHidden();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateIndicators();
    void performHide(bool animated, std::function<void()> completion, int generation);
    void finishHide(std::function<void()> completion);
    void coverSuperview();

    Mode m_mode = Mode::Indeterminate;
    Animation m_animationType = Animation::Fade;
    ui::Label *m_label = nullptr;
    ui::Label *m_detailsLabel = nullptr;
    ui::ActivityIndicatorView *m_spinner = nullptr;
    CircularProgressView *m_ring = nullptr;
    QPointer<QWidget> m_customView;
    QColor m_color;
    QColor m_contentColor;
    QSizeF m_minSize;
    double m_minShowTime = 0;
    bool m_removeOnHide = false;
    bool m_showing = false;
    qint64 m_shownAtMs = 0;
    int m_hideGeneration = 0;
    qreal m_boxScale = 1.0;
    QRectF m_boxFrame;
    std::function<void()> m_completionBlock;
};

} // namespace views
