/*
 * Tests the watch record's text format. Each line holds "converted" or "failed", two non-negative
 * integers and a percent-encoded path. ParseWatchRecord maps each path to the last line that names
 * it, skips lines that do not read and ignores a last line without a line break. WatchRecordLine
 * and AppendWatchRecord must write lines that read back, even after a line was left cut short. The
 * file's permissions must follow the umask.
 */
#include "engine/WatchRecord.h"

#include "../app/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Files = std::map<std::string, WatchedFile>;

struct RecordCase
{
    const char* name;
    std::string text;
    Files expected;
};

class WatchRecordParse : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(WatchRecordParse, ReadsTheFilesItNames)
{
    EXPECT_EQ(ParseWatchRecord(GetParam().text), GetParam().expected);
}

// The skipped lines are an unknown word, a negative number, an unencoded path, a non-number, an
// empty name, two names and a cut escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchRecordParse,
    ::testing::Values(
        RecordCase{"Empty", "", {}},
        RecordCase{"ConvertedAndFailed",
                   "converted 10 20 %2Fd%2Fa.avi\nfailed 0 5 %2Fd%2Fb.mp4\n",
                   {{"/d/a.avi", {true, 10, 20}}, {"/d/b.mp4", {false, 0, 5}}}},
        RecordCase{"LaterLineWins", "failed 1 2 %2Fa\nconverted 3 4 %2Fa\n", {{"/a", {true, 3, 4}}}},
        // Line break and a byte that is not UTF-8 in the name.
        RecordCase{"OddName", "converted 1 2 %2Fcaf%E9%0Ax\n", {{"/caf\xe9\nx", {true, 1, 2}}}},
        RecordCase{"LastLineCutShort", "converted 1 2 %2Fa\nconverted 3 4 %2Fb", {{"/a", {true, 1, 2}}}},
        RecordCase{"LinesThatDoNotReadAreSkipped",
                   "done 1 2 %2Fa\nconverted -1 2 %2Fa\nconverted 1 2 /raw\nconverted 1 x %2Fa\nconverted 1 2 \n"
                   "converted 1 2 %2Fa %2Fb\nconverted 1 2 %2\nconverted 5 6 %2Fok\n",
                   {{"/ok", {true, 5, 6}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WatchRecord, LinesWrittenReadBackAndACutShortLineDoesNotSwallowTheNext)
{
    TempFolder dir;
    const std::string record = dir.file(".zemconvert-watch");
    const std::string odd = "/drop/caf\xe9\nname 100%.mp4";
    ASSERT_EQ(AppendWatchRecord(record, WatchRecordLine(odd, {true, 7, 8})), 0);
    // What a power cut in the middle of a line leaves.
    dir.write(".zemconvert-watch", dir.read(".zemconvert-watch") + "converted 9 9 %2Fhal");
    ASSERT_EQ(AppendWatchRecord(record, WatchRecordLine("/drop/b.avi", {false, 1, 2})), 0);
    EXPECT_EQ(ParseWatchRecord(dir.read(".zemconvert-watch")),
              (Files{{odd, {true, 7, 8}}, {"/drop/b.avi", {false, 1, 2}}}));
    struct stat st = {};
    ASSERT_EQ(::stat(record.c_str(), &st), 0);
    // The lambda reads the umask by setting it and putting it back; the file must get 0666 less
    // those bits.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~[] { const mode_t m = ::umask(0); ::umask(m); return m; }());
}

} // namespace
