// File names between bytes and text: any bytes come back as they were, and the bytes of any text
// (stray surrogates included) are stable when read and written again.

#include "FuzzInput.h"
#include "app/FileNames.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    FUZZ_CHECK(FileNameToBytes(FileNameFromBytes(bytes)) == bytes, "bytes changed on the way");

    std::vector<char16_t> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const QString text(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
    const QByteArray once = FileNameToBytes(text);
    FUZZ_CHECK(FileNameToBytes(FileNameFromBytes(once)) == once, "the bytes of a text are not stable");
    return 0;
}
