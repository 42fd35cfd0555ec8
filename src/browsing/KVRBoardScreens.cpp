/*
 * Builds and opens the screens reached from a board, so the catalogue, the board index and the
 * boards list all open them the same way. pushBoard picks the catalogue or the index from the
 * DefaultView setting and gives each the board's Limits. presentNewThreadForm puts the form in a
 * stack of its own, and the thread-view builders return views for the caller to push.
 * replaceScreen swaps one screen for another in place. The functions keep no state: each acts only
 * on the controllers passed in, and pushBoard and replaceScreen confirm a push by comparing a
 * guarded pointer with the top of the stack.
 */
#include "browsing/KVRBoardScreens.h"

#include "browsing/KVRCatalogueCollectionViewController.h"
#include "browsing/KVRThreadViewController.h"
#include "common/KVRSharedMethods.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigation_controller.h"
#include "posting/KVRCreateTableViewController.h"
#include "reading/KVRPostViewController.h"
#include "settings/KVRSettingsManager.h"

#include <QPointer>
#include <algorithm>

namespace KVRBoardScreens {

// Any nonzero defaultView() chooses the catalogue. The catalogue takes its page count through
// setMaxPages and the index takes it in its constructor; both get all three limits.
ui::ViewController *pushBoard(ui::NavigationController *nav, const QString &board, qint64 pages, const Limits &limits)
{
    ui::ViewController *screen = nullptr;
    if (KVRSettingsManager::sharedManager()->defaultView() != 0) {
        auto *catalogue = new KVRCatalogueCollectionViewController;
        catalogue->setBoard(board);
        catalogue->setMaxPages(pages);
        catalogue->setMaxFileSize(limits.maxFileSize);
        catalogue->setMaxWebMSize(limits.maxWebMSize);
        catalogue->setMaxCommentChars(limits.maxCommentChars);
        screen = catalogue;
    } else {
        auto *index = new KVRThreadViewController(board, pages);
        index->setMaxFileSize(limits.maxFileSize);
        index->setMaxWebMSize(limits.maxWebMSize);
        index->setMaxCommentChars(limits.maxCommentChars);
        screen = index;
    }
    // The guard is taken before the push, so if the screen is destroyed during it the check below
    // reads null and not a dangling pointer.
    QPointer<ui::ViewController> pushed(screen);
    nav->pushViewController(screen, true);
    // Null when the push was part of an opening under way (a double click).
    return pushed && nav->topViewController() == pushed ? pushed.data() : nullptr;
}

void pushBoardWithCode(ui::NavigationController *nav, const QString &board)
{
    // Limits start at zero; the shared method writes into them through the three pointers, and the
    // answered screen is not needed here.
    Limits limits;
    KVRSharedMethods::setMaxValuesInBoardMaxCommentCharactersMaxFileSizeMaxWebMSize(
        board, &limits.maxCommentChars, &limits.maxFileSize, &limits.maxWebMSize);
    pushBoard(nav, board, KVRSharedMethods::pagesInBoard(board), limits);
}

KVRCreateTableViewController *presentNewThreadForm(ui::ViewController *screen,
                                                   QObject *delegate,
                                                   const QString &board, const Limits &limits)
{
    // The new stack owns the form, and the caller gets the form back to go on configuring it.
    KVRCreateTableViewController *form = KVRSharedMethods::createThreadControllerWithBoard(board);
    form->setDelegate(delegate);
    form->setMaxCommentChars(limits.maxCommentChars);
    form->setMaxFileSize(limits.maxFileSize);
    form->setMaxWebMSize(limits.maxWebMSize);
    auto *stack = new ui::NavigationController(form);
    stack->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    screen->presentViewController(stack, true);
    return form;
}

KVRPostViewController *threadView(const Limits &limits)
{
    auto *view = new KVRPostViewController();
    view->setMaxCommentChars(limits.maxCommentChars);
    view->setMaxFileSize(limits.maxFileSize);
    view->setMaxWebMSize(limits.maxWebMSize);
    return view;
}

KVRPostViewController *threadViewOfNewThread(const QString &board, const std::optional<QString> &subject,
                                             const std::optional<QString> &comment, const QString &identifier,
                                             const Limits &limits)
{
    // A missing subject or comment is passed on as an invalid QVariant, not as an empty string, so
    // both title builders get the same pair.
    const QVariant subjectValue = subject ? QVariant(*subject) : QVariant();
    const QVariant commentValue = comment ? QVariant(*comment) : QVariant();
    KVRPostViewController *view = threadView(limits);
    view->setDetailItem({{QStringLiteral("board"), board},
                         {QStringLiteral("number"), identifier},
                         {QStringLiteral("subtitle"),
                          KVRSharedMethods::stringFromHTMLSubjectCommentLimitText(subjectValue, commentValue, false)},
                         {QStringLiteral("htmlTitle"),
                          KVRSharedMethods::titleHTMLFromHTMLSubjectComment(subjectValue, commentValue)}});
    return view;
}

void pushThreadView(ui::ViewController *screen, KVRPostViewController *view)
{
    // The caller hands the view over, so with no stack to take it the view is deleted here.
    if (ui::NavigationController *nav = screen->navigationController())
        nav->pushViewController(view, true);
    else
        delete view;
}

void replaceScreen(ui::ViewController *screen, ui::ViewController *other)
{
    // With no stack there is nowhere to put `other`, so it is deleted just as in pushThreadView.
    ui::NavigationController *nav = screen->navigationController();
    if (!nav) {
        delete other;
        return;
    }
    // The push comes before the removal so the stack is never left without a top. For example,
    // stack [boards, index], with this screen the index and `other` the catalogue, becomes
    // [boards, index, catalogue] and then [boards, catalogue].
    QPointer<ui::ViewController> pushed(other);
    ui::performWithoutAnimation([nav, other] { nav->pushViewController(other, false); });
    // A push that was part of an opening under way (a double click) leaves this screen where it is.
    if (!pushed || nav->topViewController() != pushed)
        return;
    std::vector<ui::ViewController *> stack = nav->viewControllers();
    const auto me = std::find(stack.begin(), stack.end(), screen);
    if (me != stack.end()) {
        stack.erase(me);
        nav->setViewControllers(stack, false);
    }
}

} // namespace KVRBoardScreens
