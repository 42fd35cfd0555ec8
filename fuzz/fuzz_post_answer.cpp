// A board's answer to a post, as the posting request reads it: the answer table, the service's error
// element, a ban's account and the new post's marker, then a new thread's number by the bundled pattern.
// Besides faults, a reading that is not linear in the page shows here as a time-out.
#include "fuzz_support.h"

#include "platform/text/page_text.h"
#include "posting/KVRPostRequest.h"
#include "service/KVR4ChanAPI.h"

namespace {

bool allDigits(const QString &text)
{
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzing::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString pattern = KVR4ChanAPI::apiSettingsFromFile().value(QStringLiteral("NewThreadRegex"));
    const QString page = QString::fromUtf8(fuzzing::bytes(data, size));
    const KVRPostAnswer answer = KVRPostAnswer::handleResponse(page);
    // Numbers read from the page are digits or nothing, whatever it holds.
    if (!allDigits(answer.threadNumber) || !allDigits(answer.postNumber))
        __builtin_trap();
    // What the reader is shown is never empty and never longer than a screen's worth.
    if (answer.userMessage().isEmpty() || answer.account.size() > 600)
        __builtin_trap();
    if (const std::optional<QString> number = KVRPostAnswer::createdThreadNumber(page, pattern); number && !allDigits(*number))
        __builtin_trap();
    (void)text::readPageText(page, u"errmsg");
    return 0;
}
