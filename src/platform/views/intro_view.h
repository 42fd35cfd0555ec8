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

// A pager of full-size panels with a page control, a skip button at the bottom left and a next button
// at the bottom right (which finishes on the last page). The user moves with a swipe, the arrow keys,
// the next button, or a click on the page control; going on past the last page finishes it.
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

    // Bottom left: skips the rest (hidden on the last page, where there is nothing left to skip).
    ui::Button *leftSkipButton() const { return m_leftSkip; }
    // Bottom right: the next page; on the last page it finishes as going on past it does.
    ui::Button *nextButton() const { return m_next; }
    void setSkipButtonTitleColor(const QColor &color);
    // The buttons' words: skip, next, and next on the last page.
    void setButtonTitles(const QString &skip, const QString &next, const QString &done);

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
    // Where the bottom's controls go at the current size.
    struct Bottom
    {
        qreal height = 0;       // taken from the panels: the buttons' bar and the page control's row if any
        qreal buttonWidth = 0;
        qreal dotGap = 0;
        qreal dotsCentreY = 0;
    };
    Bottom bottomLayout() const;
    void showPage(int index);
    void updateButtons();
    void finish(IntroFinishType type);
    QRectF dotRect(int index, const Bottom &bottom) const;

    std::vector<Panel> m_pages;
    int m_current = 0;
    bool m_finished = false;
    IntroViewDelegate *m_delegate = nullptr;
    ui::Button *m_leftSkip = nullptr;
    ui::Button *m_next = nullptr;
    QString m_skipTitle;
    QString m_nextTitle;
    QString m_doneTitle;
    QColor m_otherDot = QColor(255, 255, 255, 90);
    QColor m_currentDot = Qt::white;
};

} // namespace views
