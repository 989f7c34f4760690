// The kept media list: whatever the file holds, reading it never crashes, and what it accepts is
// written back to a text that reads as the same rows.

#include "FuzzInput.h"
#include "engine/MediaListFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const MediaListParse parse = ParseMediaList(text);
    if (parse.result != MediaListParse::Result::Ok) {
        FUZZ_CHECK(parse.rows.empty() && !parse.reason.empty(), "a refused list with rows or without a reason");
        return 0;
    }
    FUZZ_CHECK(parse.rows.size() <= static_cast<size_t>(kMediaListMaxRows), "%zu rows", parse.rows.size());
    for (const MediaListRow& row : parse.rows)
        FUZZ_CHECK(!row.item.srcPath.empty() && row.item.srcPath.size() <= kMaxPathChars, "a path out of bounds");
    const MediaListParse again = ParseMediaList(FormatMediaList(parse.rows));
    FUZZ_CHECK(again.result == MediaListParse::Result::Ok && again.rows == parse.rows, "rows change on the way back");
    return 0;
}
