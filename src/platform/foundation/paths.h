#pragma once

#include <QString>
#include <QStringList>

namespace foundation {

// Where the application keeps its files. With LUMARET_HOME set, everything lives under that folder:
//   Documents/ (with Lumaret/ inside), Preferences/defaults.plist, Caches/, tmp/, Pictures/
// Otherwise the XDG locations: documents ~/.local/share/lumaret, preferences ~/.config/lumaret,
// caches ~/.cache/lumaret, temporary files ~/.cache/lumaret/tmp, pictures ~/Pictures/Lumaret.
// Every folder is created (with its parents) before it is returned.
class Paths
{
public:
    static QString documentsDirectory();
    // The application's own folder, "Lumaret" inside Documents.
    static QString appDirectory();
    // App-private temporary files; never the shared system temp folder.
    static QString temporaryDirectory();
    static QString cachesDirectory();
    // cachesDirectory()'s path, not created: for a caller that creates what it needs off the main thread.
    static QString cachesLocation();
    // Holds defaults.plist; owner-only because the defaults hold a secret.
    static QString preferencesDirectory();
    // The album images are saved into ("the camera roll").
    static QString picturesDirectory();
    // The user-defaults file inside preferencesDirectory().
    static QString userDefaultsFile();

    // The LUMARET_HOME root, empty when not set.
    static QString homeOverride();

    // Where a library of the program's own, loaded when first needed, may be, in the order to try: only
    // the file the environment variable names when it is set (a program run from elsewhere than beside its
    // libraries, such as a test in the build tree); else beside the executable, then in ../lib/lumaret.
    static QStringList ownLibraryCandidates(const char *environmentVariable, const QString &fileName);
};

} // namespace foundation
