// Feeds arbitrary bytes to the JSON reader: every read must end without a
// crash, a hang or unbounded recursion, and the tree it returns must be
// walkable.
#include "json/jsonreader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const zelta::json::ReadResult read = zelta::json::readDocument(text);
    (void)read.value.toJson();
    (void)read.errors.size();
    return 0;
}
