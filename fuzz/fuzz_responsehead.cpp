// Feeds arbitrary chunks to the updater's response-head reading: it must end
// without a crash, and what it finds must lie inside the chunk.
#include "responsehead.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView chunk(reinterpret_cast<const char *>(data), qsizetype(size));
    const zelta::updater::ResponseHead head = zelta::updater::parseResponseHead(chunk);
    if (head.complete && (head.bodyOffset < 4 || head.bodyOffset > chunk.size()))
        std::abort();
    if (head.status.size() > chunk.size() || head.location.size() > chunk.size())
        std::abort();
    return 0;
}
