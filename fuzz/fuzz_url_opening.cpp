// An address someone hands the application: the query reader, then the "lumaret:" address opened as a
// second start would hand it over (the screen it makes is built, not shown, and goes with the delegate).
#include "fuzz_support.h"

#include "app/KVRAppDelegate.h"
#include "common/QueryComponents.h"

#include <QUrl>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzing::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzing::bytes(data, size));
    (void)dictionaryFromQueryComponents(text);
    (void)stringByDecodingURLFormat(text);
    for (const QUrl &url : {QUrl(text), QUrl(QStringLiteral("lumaret://open?") + text)}) {
        (void)queryComponents(url);
        KVRAppDelegate delegate;
        (void)delegate.applicationOpenURL(url);
    }
    return 0;
}
