#pragma once

#include "platform/ui/control.h"

#include <QImage>

namespace ui {

// A row of segments, one selected (or none, -1); a click selects and sends ValueChanged.
class SegmentedControl : public Control {
    Q_OBJECT
public:
    static constexpr int NoSegment = -1;

    explicit SegmentedControl(const QStringList &titles = {}, QWidget *parent = nullptr);

    int numberOfSegments() const { return int(m_segments.size()); }
    void insertSegmentWithTitle(const QString &title, int index, bool animated = false);
    void insertSegmentWithImage(const QImage &image, int index, bool animated = false);
    void removeSegmentAtIndex(int index, bool animated = false);
    void removeAllSegments();
    QString titleForSegmentAtIndex(int index) const;
    void setTitleForSegmentAtIndex(const QString &title, int index);
    void setImageForSegmentAtIndex(const QImage &image, int index);
    void setEnabledForSegmentAtIndex(bool enabled, int index);
    bool isEnabledForSegmentAtIndex(int index) const;

    int selectedSegmentIndex() const { return m_selected; }
    void setSelectedSegmentIndex(int index);
    // A momentary control shows no selection after the click.
    bool isMomentary() const { return m_momentary; }
    void setMomentary(bool m) { m_momentary = m; }

    QRectF rectForSegment(int index) const;
    QSizeF sizeThatFits(const QSizeF &size) const override;

    // The segment that holds the keys (Tab visits each; the arrows move between them), or NoSegment.
    int focusedSegmentIndex() const { return m_focused; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void touchUpInside(const QPointF &position) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    QRectF focusFrameRectangle() const override;
    QColor focusFrameColour() const override;

private:
    struct Segment {
        QString title;
        QImage image;
        bool enabled = true;
    };
    std::vector<Segment> m_segments;
    void pressSegment(int index);
    void focusSegment(int index);
    int m_selected = NoSegment;
    int m_focused = NoSegment;
    bool m_momentary = false;
};

} // namespace ui
