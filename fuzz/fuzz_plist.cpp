// Property lists as the app reads its stored files and bundled lists: any bytes, XML or binary.
#include "fuzz_support.h"

#include "platform/foundation/plist.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzing::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QVariant> value = foundation::Plist::readData(fuzzing::bytes(data, size));
    if (!value)
        return 0;
    // What was read can be written and read again, in both forms.
    for (const QByteArray &written : {foundation::Plist::toXml(*value), foundation::Plist::toBinary(*value)}) {
        if (!written.isEmpty())
            (void)foundation::Plist::readData(written);
    }
    return 0;
}
