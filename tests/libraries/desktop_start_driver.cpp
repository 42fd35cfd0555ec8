// The application itself (its own main), with a reader's hand for the desktop start-up tests: on a window
// system where no outside tool can send input (a headless Wayland compositor), it answers the first start,
// opens a post's page from the thread the test hands over and quits with Ctrl+Q, through the window's own
// event queue as the platform's input would arrive. Under X the test sends Ctrl+Q itself (xdotool).
// Each step is printed as "drive: <step>" on standard output for the test to follow. In its reporting mode
// (LUMARET_DRIVE=report) it only says what the window shows when asked, and quits when told, on standard input.
#include "app/KVRApplicationMain.h"
#include "browsing/KVRBoardsTableViewController.h"
#include "common/KVREULAViewController.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"
#include "platform/views/intro_view.h"
#include "platform/views/popup_menu.h"
#include "platform/web/web_view.h"
#include "reading/KVRCommentWebViewController.h"
#include "reading/KVRPostCells.h"
#include "reading/KVRPostViewController.h"
#include "support/window_mouse.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

void say(const QByteArray &line)
{
    std::printf("drive: %s\n", line.constData());
    std::fflush(stdout);
}

ui::Window *window()
{
    return ui::Window::keyWindow();
}

template <typename T>
T *shown()
{
    ui::Window *w = window();
    if (!w)
        return nullptr;
    for (T *candidate : w->findChildren<T *>()) {
        if constexpr (std::is_base_of_v<ui::ViewController, T>) {
            if (candidate->isViewLoaded() && candidate->view()->isVisible())
                return candidate;
        } else if (candidate->isVisible()) {
            return candidate;
        }
    }
    return nullptr;
}

bool pressAlertButton(const QString &title)
{
    ui::AlertController *alert = ui::AlertController::topmost();
    return alert && alert->pressButtonWithTitle(title);
}

// Ctrl+Q as the reader presses it on the window.
bool pressQuit()
{
    ui::Window *w = window();
    if (!w)
        return false;
    if (w->isActiveWindow()) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : w, Qt::Key_Q, Qt::ControlModifier);
        return true;
    }
    // A headless compositor has no keyboard, so it never makes the window active, and a window's
    // shortcuts take keys only while it is: the window's Ctrl+Q goes off as the key would set it off.
    // (Making the window active by hand leaves Qt's Wayland input context without the keyboard it looks
    // for: a crash of the test's own making.)
    for (QShortcut *shortcut : w->findChildren<QShortcut *>()) {
        if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_Q)) {
            emit shortcut->activated();
            return true;
        }
    }
    return false;
}

struct Step {
    QByteArray name;
    std::function<bool()> done;   // tried every few milliseconds until it answers true
};

class Driver : public QObject
{
public:
    Driver(bool quitsItself, QObject *parent)
        : QObject(parent)
    {
        using foundation::tr;
        m_steps.push_back({"agreement", [] {
            auto *eula = shown<KVREULAViewController>();
            if (!eula || !eula->agreeItem())
                return false;
            eula->agreeItem()->trigger();
            return pressAlertButton(tr(QStringLiteral("AGREE")));
        }});
        m_steps.push_back({"tutorial", [] {
            auto *intro = shown<views::IntroView>();
            if (!intro || !intro->leftSkipButton() || !intro->leftSkipButton()->isVisible())
                return false;
            lumaret::test::clickThroughWindow(intro->leftSkipButton(), intro->leftSkipButton()->rect().center());
            return true;
        }});
        m_steps.push_back({"tutorial hint", [] { return pressAlertButton(QStringLiteral("OK")); }});
        m_steps.push_back({"boards", [] {
            auto *boards = shown<KVRBoardsTableViewController>();
            if (!boards || boards->boards().isEmpty() || boards->tableView()->numberOfSections() == 0
                || boards->tableView()->numberOfRowsInSection(0) == 0)
                return false;
            say("boards " + QByteArray::number(boards->boards().size()));
            say("waiting for a thread");
            return true;
        }});
        m_steps.push_back({"thread", [this] {
            auto *thread = shown<KVRPostViewController>();
            const int sections = thread ? thread->tableView()->numberOfSections() : 0;
            const int rows = sections > 0 ? thread->tableView()->numberOfRowsInSection(0) : 0;
            m_detail = QByteArray("thread ") + (thread ? "shown" : "not shown") + ", sections " + QByteArray::number(sections)
                + ", rows " + QByteArray::number(rows) + (thread && thread->rowHeightsPending() ? ", row heights pending" : "");
            if (!thread || sections == 0 || rows == 0 || thread->rowHeightsPending())
                return false;
            thread->tableView()->layoutIfNeeded();
            auto *cell = qobject_cast<KVRBasePostCell *>(thread->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
            m_detail += QByteArray(", first cell ") + (!cell ? "not made" : cell->isVisible() ? "visible" : "hidden");
            if (!cell || !cell->isVisible())
                return false;
            // The post's menu, as a reader opens it: a click on the post's header line, once the screen has
            // come to rest and the line is what the window shows there (not the bar or a sheet over it).
            const QPoint at = cell->timeLabel()->mapTo(cell, cell->timeLabel()->rect().center());
            QWidget *under = cell->window()->childAt(cell->mapTo(cell->window(), at));
            const bool moving = thread->navigationController() && thread->navigationController()->isTransitioning();
            if (moving || !under || (under != cell && !cell->isAncestorOf(under))) {
                m_detail = moving ? QByteArray("the screen still slides in")
                                  : "the header line is under " + QByteArray(under ? under->metaObject()->className() : "nothing");
                return false;
            }
            m_thread = thread;
            lumaret::test::clickThroughWindow(cell, at);
            return true;
        }});
        m_steps.push_back({"post menu", [this] {
            views::PopupMenu *menu = m_thread ? m_thread->popupMenu() : nullptr;
            if (!menu) {
                m_detail = "no menu came with the click on the header line";
                return false;
            }
            const QString html = foundation::tr(QStringLiteral("HTML"));
            for (size_t i = 0; i < menu->items().size(); ++i) {
                if (menu->items()[i]->title() == html) {
                    lumaret::test::clickThroughWindow(menu, menu->itemRects().at(i).center().toPoint());
                    return true;
                }
            }
            return false;
        }});
        m_steps.push_back({"single post page", [this] {
            auto *page = shown<KVRCommentWebViewController>();
            web::WebView *view = page ? page->commentWebView() : nullptr;
            m_detail = QByteArray("page ") + (page ? "shown" : "not shown") + ", web view " + (view ? "made" : "not made")
                + (view && view->isLoading() ? ", loading" : "") + ", page HTML " + QByteArray::number(page ? page->pageHTML().size() : 0) + ", page text " + m_pageAnswer
                + (web::WebView::engineLoadError().isEmpty() ? QByteArray() : ", " + web::WebView::engineLoadError().toUtf8());
            if (!view || view->isLoading() || page->pageHTML().isEmpty())
                return false;
            // Asked again until the page has laid its text out.
            if (!m_askedPage) {
                m_askedPage = true;
                // What the engine laid out: the page's text, not only that it was handed over.
                view->evaluateJavaScript(QStringLiteral("document.body ? document.body.innerText.length : 0"),
                                         [this](const QString &length) {
                                             m_pageAnswer = length.toUtf8();
                                             m_pageText = length.toInt();
                                             m_askedPage = false;
                                         });
            }
            if (m_pageText <= 0)
                return false;
            // And the reader sees it: the page is shown over the whole view.
            if (!view->isShowingPage()) {
                m_detail += ", page not shown";
                return false;
            }
            QWidget *shownPage = view->pageWidget();
            if (!shownPage || shownPage->parentWidget() != view || shownPage->geometry() != view->rect()) {
                m_detail += ", page not over the view";
                return false;
            }
            return true;
        }});
        if (quitsItself) {
            m_steps.push_back({"quit", [] { return pressQuit(); }});
        } else {
            m_steps.push_back({"ready to quit", [] {
                if (!window())
                    return false;
                say("window " + QByteArray::number(window()->winId()));
                return true;
            }});
        }
        m_clock.start();
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &Driver::next);
        m_timer.start();
    }

private:
    void next()
    {
        if (m_at >= m_steps.size()) {
            m_timer.stop();
            return;
        }
        if (m_steps[m_at].done()) {
            say(m_steps[m_at].name);
            ++m_at;
            m_detail.clear();
            m_clock.restart();
        } else if (m_clock.elapsed() > 40000) {
            say("stuck at " + m_steps[m_at].name + (m_detail.isEmpty() ? QByteArray() : " (" + m_detail + ")"));
            m_timer.stop();
            QCoreApplication::exit(3);
        }
    }

    std::vector<Step> m_steps;
    size_t m_at = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QPointer<KVRPostViewController> m_thread;
    QByteArray m_detail;   // what the step waits for, said when it never comes
    bool m_askedPage = false;
    int m_pageText = 0;
    QByteArray m_pageAnswer = "not asked";
};

// Says what the window shows when the test asks ("report" on standard input), and quits when told to
// ("quit"): for the tests of starts made at once, where any start may come to own the home.
class Reporter : public QObject
{
public:
    explicit Reporter(QObject *parent)
        : QObject(parent)
        , m_input(0, QSocketNotifier::Read, this)
    {
        connect(&m_input, &QSocketNotifier::activated, this, [this] { readCommands(); });
    }

private:
    void readCommands()
    {
        char piece[256];
        const ssize_t n = ::read(0, piece, sizeof piece);
        if (n <= 0) {
            m_input.setEnabled(false);
            return;
        }
        m_commands.append(piece, n);
        for (qsizetype end; (end = m_commands.indexOf('\n')) >= 0;) {
            const QByteArray command = m_commands.left(end).trimmed();
            m_commands.remove(0, end + 1);
            if (command == "report")
                report();
            else if (command == "quit")
                say(pressQuit() ? "quitting" : "cannot quit yet");
        }
    }

    // The screen in front on the boards tab (a thread: its board and number) and the windows shown.
    static void report()
    {
        int windows = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            windows += top->isVisible() && top->windowType() == Qt::Window;
        QByteArray front = "nothing";
        ui::Window *w = window();
        if (w && w->isVisible()) {
            std::vector<KVRPostViewController *> threads;
            for (auto *thread : w->findChildren<KVRPostViewController *>())
                if (thread->isViewLoaded() && thread->view()->isVisible())
                    threads.push_back(thread);
            if (threads.size() == 1) {
                const QVariantMap item = threads.front()->detailItem();
                front = "thread " + item.value(QStringLiteral("board")).toString().toUtf8() + '/'
                    + item.value(QStringLiteral("number")).toString().toUtf8();
            } else if (threads.size() > 1) {
                front = QByteArray::number(qsizetype(threads.size())) + " threads";
            } else {
                front = "no thread";
            }
        }
        say("shows " + front + ", windows " + QByteArray::number(windows));
    }

    QSocketNotifier m_input;
    QByteArray m_commands;
};

// Runs as the application object is made; the steps begin once its event loop runs. A second start
// (which only hands its address over) drives nothing.
void startDriving()
{
    const QByteArray mode = qgetenv("LUMARET_DRIVE");
    if (mode == "report") {
        QTimer::singleShot(0, qApp, [] { new Reporter(qApp); });
        return;
    }
    if (mode.isEmpty() || QCoreApplication::arguments().size() > 1)
        return;
    QTimer::singleShot(0, qApp, [mode] { new Driver(mode == "all", qApp); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriving)

int main(int argc, char **argv)
{
    return KVRApplicationMain(argc, argv);
}
