#pragma once

#include "platform/ui/view.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <vector>

namespace ui {
class Button;
class ImageView;
class Label;
}

namespace views {

// One panel of the introduction pager.
struct IntroPage
{
    QString title;
    QString description;
    QImage image; // none when null
    QColor titleColor = Qt::white;
    QColor descriptionColor = Qt::white;
    QColor separatorColor = QColor(255, 255, 255, 51);
};

class IntroView;

// How the pager ended: the user went on past the last page, or pressed skip.
enum class IntroFinishType { SwipedPastLastPage = 0, Skipped = 1 };

class IntroViewDelegate
{
public:
    virtual ~IntroViewDelegate() = default;
    virtual void introDidFinish(IntroView *intro, IntroFinishType type) = 0;
};

// A pager of full-size panels with a page control and skip buttons. The user moves with a swipe,
// the arrow keys, or a click on the page control; going on past the last page finishes it.
class IntroView : public ui::View
{
    Q_OBJECT
public:
    explicit IntroView(const QRectF &frame, QWidget *parent = nullptr);

    void buildWithPages(const std::vector<IntroPage> &pages);
    int pageCount() const { return int(m_pages.size()); }
    int currentPageIndex() const { return m_current; }
    QString currentPageTitle() const;

    void setDelegate(IntroViewDelegate *delegate) { m_delegate = delegate; }

    // The skip buttons at the bottom corners; either one skips.
    ui::Button *leftSkipButton() const { return m_leftSkip; }
    ui::Button *rightSkipButton() const { return m_rightSkip; }
    void setSkipButtonTitleColor(const QColor &color);

    void setPageIndicatorTintColor(const QColor &c) { m_otherDot = c; update(); }
    void setCurrentPageIndicatorTintColor(const QColor &c) { m_currentDot = c; update(); }

    void goToNextPage();
    void goToPreviousPage();
    void skip();

    void layoutSubviews() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Panel
    {
        IntroPage page;
        ui::View *view = nullptr;
        ui::ImageView *image = nullptr;
        ui::Label *title = nullptr;
        ui::View *separator = nullptr;
        ui::Label *description = nullptr;
    };
    void showPage(int index);
    void finish(IntroFinishType type);
    QRectF dotRect(int index) const;

    std::vector<Panel> m_pages;
    int m_current = 0;
    bool m_finished = false;
    IntroViewDelegate *m_delegate = nullptr;
    ui::Button *m_leftSkip = nullptr;
    ui::Button *m_rightSkip = nullptr;
    QColor m_otherDot = QColor(255, 255, 255, 90);
    QColor m_currentDot = Qt::white;
};

} // namespace views
