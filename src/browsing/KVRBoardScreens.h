#pragma once

#include <QString>
#include <optional>

class KVRCreateTableViewController;
class QObject;
class KVRPostViewController;
namespace ui {
class NavigationController;
class ViewController;
}

// What the board screens (the catalogue, the board index, the boards list) open, done one way for all.
namespace KVRBoardScreens {

// A board's posting limits, carried to every screen opened from it.
struct Limits {
    qint64 maxFileSize = 0;
    qint64 maxWebMSize = 0;
    qint64 maxCommentChars = 0;
};

// The catalogue of `board` when "DefaultView" is on, its board index otherwise, with its page count and
// limits, pushed animated onto `nav`. Answers the screen, or null when the push was part of an opening
// under way (the second press of a double click).
ui::ViewController *pushBoard(ui::NavigationController *nav, const QString &board, qint64 pages, const Limits &limits);
// The same for a board known only by its code: pages and limits from the stored board list.
void pushBoardWithCode(ui::NavigationController *nav, const QString &board);

// The new-thread form for `board` with its limits, presented over `screen` as a form sheet in a stack of
// its own; `delegate` hears of the thread made. Answers the form.
KVRCreateTableViewController *presentNewThreadForm(ui::ViewController *screen,
                                                   QObject *delegate,
                                                   const QString &board, const Limits &limits);

// A thread view of a thread just posted, titled by its subject, else its comment.
KVRPostViewController *threadViewOfNewThread(const QString &board, const std::optional<QString> &subject,
                                             const std::optional<QString> &comment, const QString &identifier,
                                             const Limits &limits);

// A thread view with the board's limits, to be given its thread.
KVRPostViewController *threadView(const Limits &limits);

// Pushes `view` onto the screen's stack, animated; without a stack it is dropped.
void pushThreadView(ui::ViewController *screen, KVRPostViewController *view);

// Puts `other` (the board's catalogue or index) in the screen's place without animation: going back from
// it leads to what was under the screen.
void replaceScreen(ui::ViewController *screen, ui::ViewController *other);

} // namespace KVRBoardScreens
