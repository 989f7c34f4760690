// The watched folder's record: whatever the file holds, reading it never crashes, and every file it
// names reads back the same from the line written for it.

#include "FuzzInput.h"
#include "engine/WatchRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& [path, file] : ParseWatchRecord(text)) {
        FUZZ_CHECK(!path.empty() && file.size >= 0 && file.modifiedNs >= 0, "a file out of bounds");
        const auto again = ParseWatchRecord(WatchRecordLine(path, file));
        FUZZ_CHECK(again.size() == 1 && again.begin()->first == path && again.begin()->second == file,
                   "a line that does not read back");
    }
    return 0;
}
