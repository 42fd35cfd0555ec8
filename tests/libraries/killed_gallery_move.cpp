// A gallery move in a process of its own that is killed (SIGKILL, as by the system) just before its Nth
// change to the files of the gallery, N from LUMARET_TEST_KILL_BEFORE_CHANGE; with no N it runs to its end.
// Arguments: the target album, then each media file's path and its thumbnail's path ("" for none).
// Exits 0 when the move ran to its end, 2 on bad arguments.
#include "media/KVRGalleryStorage.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdlib>

// In killed_gallery_move_changes.cpp: the count of changes to the files under `prefix` begins, and the
// process kills itself before change number `killBefore` (none when 0).
extern "C" void lumaret_test_watch_changes(const char *prefix, long killBefore);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() % 2 != 1)
        return 2;
    QList<KVRGalleryStorage::MediaFiles> items;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2)
        items.append({args[i], args[i + 1]});
    const char *killBefore = std::getenv("LUMARET_TEST_KILL_BEFORE_CHANGE");
    const QByteArray root = KVRGalleryStorage::rootDirectory().toLocal8Bit();
    lumaret_test_watch_changes(root.constData(), killBefore ? std::atol(killBefore) : 0);
    KVRGalleryStorage::moveMedia(items, args[0]);
    return 0;
}
