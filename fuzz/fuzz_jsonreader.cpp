// Feeds arbitrary bytes to the JSON reader: every read must end without a
// crash, a hang or unbounded recursion, and the tree it returns must be
// walkable.
#include "json/jsonreader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const JSON::JSONValue root = JSON::readDocument(text);
    (void)root.toJson();
    (void)JSON::errorText();
    return 0;
}
