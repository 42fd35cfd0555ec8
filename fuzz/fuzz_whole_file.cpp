// The file judge: whether the bytes of a download (JPEG, PNG, GIF, BMP, WebM, PDF, SWF, or anything
// else a board sends) are all there, by walking their own structure. It needs no application object.
#include "platform/foundation/whole_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    (void)foundation::judgeWholeness(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
