// The shared helper that makes a posting form lives with the form: the helpers' folder stands below it.
#include "common/KVRSharedMethods.h"

#include "posting/KVRCreateTableViewController.h"

KVRCreateTableViewController *KVRSharedMethods::createThreadControllerWithBoard(const QString &board)
{
    auto *form = new KVRCreateTableViewController;
    form->setBoard(board);
    form->setControllerType(KVRCreateTableViewController::NewThread);
    return form;
}
