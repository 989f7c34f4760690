/*
 * Checks the text form of the media list. FormatMediaList writes rows as plain ASCII lines, closed
 * by an end line with a row count and a check sum. ParseMediaList must give the same rows back or
 * refuse the whole text with a result kind and a reason. The bad cases edit a good text, then
 * re-sum it where needed so the sum check passes and the check behind it is reached.
 * SaveMediaListFile and SetAsideMediaListFile are checked on a real temporary folder.
 */
#include "engine/MediaListFile.h"

#include "../app/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sys/stat.h>

namespace {

std::vector<std::string> Entries(const TempFolder& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The frame rate and bitrate are fractional, and the comment holds a blank, '=', '%' and a line
// break. The round trip therefore has to keep full double precision and escape every character the
// line syntax uses.
MediaListRow ProbedRow(const std::string& path)
{
    MediaListRow row;
    row.item.srcPath = path;
    row.label = " " + path;
    row.start = "00:00:00";
    row.end = "00:01:05";
    row.item.hasVideo = 1;
    row.item.hasAudio = 1;
    row.item.probedByDetector = 1;
    MediaDesc& s = row.item.source;
    s.videoCodec = "mpeg4";
    s.videoBitrate = 812345;
    s.frameRate = 29.97002997002997;
    s.duration = 66.04;
    s.width = 160;
    s.height = 120;
    s.audioCodec = "aac";
    s.audioBitrate = 128000.5;
    s.sampleRate = 44100;
    s.channels = 2;
    s.audioDuration = 66.1;
    s.comment = "a b=c%d\n";
    return row;
}

// Four rows in four situations: checked and ready with a size past 32 bits; unchecked with a raw
// non-UTF-8 byte and a line break in its path; done at 100 percent; and converting with its output
// and claim, which a converting row must carry.
std::vector<MediaListRow> SampleRows()
{
    MediaListRow plain = ProbedRow("/home/me/clip.avi");
    // Names need not be UTF-8 and may hold a line break, a blank, an equals sign or a percent sign.
    MediaListRow odd = ProbedRow(std::string("/home/me/caf\xe9\nline two =%20.mp4"));
    odd.checked = false;
    odd.start = "00:00:10";
    plain.fileSize = 123456789012LL;
    plain.fileModifiedNs = 1700000000000000001LL;
    MediaListRow done = ProbedRow("/home/me/done.mkv");
    done.state = MediaListRow::State::Done;
    done.item.done = 1;
    done.percent = 100;
    MediaListRow converting = ProbedRow("/home/me/now.avi");
    converting.state = MediaListRow::State::Converting;
    converting.stem = "/out/now";
    converting.output = "/out/now (2).mpg";
    converting.claimed = FileStamp{true, 2049, 123456789, 0, 1700000000123456789LL, 1700000000223456789LL};
    return {plain, odd, done, converting};
}

TEST(MediaListFile, RowsComeBackAsTheyWereWritten)
{
    const std::vector<MediaListRow> rows = SampleRows();
    const std::string text = FormatMediaList(rows);
    // Plain ASCII lines: one header, a line per row, the end line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
    // Every byte outside printable ASCII must have been escaped, including the 0xE9 and the line
    // break in the odd path.
    for (const char c : text)
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
    const MediaListParse parse = ParseMediaList(text);
    ASSERT_EQ(parse.result, MediaListParse::Result::Ok) << parse.reason;
    EXPECT_EQ(parse.rows, rows);
    // An empty list round-trips to Ok with no rows rather than being taken as a cut-short file.
    const MediaListParse empty = ParseMediaList(FormatMediaList({}));
    EXPECT_EQ(empty.result, MediaListParse::Result::Ok);
    EXPECT_TRUE(empty.rows.empty());
}

// The text with its check sum made right again, so that a test reaches the check behind it.
std::string Resummed(std::string text)
{
    // The sum covers everything before the last 'end rows='. Each byte is xored into a 64-bit
    // value, which is then multiplied by a fixed constant with wraparound. The 16 lowercase hex
    // digits replace those after the first 'sum=' past that point, so the text must hold both
    // markers.
    const std::size_t end = text.rfind("end rows=");
    const std::string body = text.substr(0, end);
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : body) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(h));
    const std::size_t sumAt = text.find("sum=", end) + 4;
    return text.replace(sumAt, 16, sum);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // Only the first occurrence changes; a missing pattern fails the test and returns the text
    // unchanged.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// One refused text: name becomes the test's suffix, change turns a good text into the bad one, and
// result is the kind the parser must report.
struct BadList
{
    const char* name;
    std::function<std::string(const std::string&)> change;
    MediaListParse::Result result;
};

class MediaListFileBad : public ::testing::TestWithParam<BadList>
{
};

TEST_P(MediaListFileBad, IsRefusedWithItsReasonAndNoRows)
{
    const std::string good = FormatMediaList(SampleRows());
    const MediaListParse parse = ParseMediaList(GetParam().change(good));
    EXPECT_EQ(parse.result, GetParam().result) << parse.reason;
    // Refusal is all or nothing: a reason is given and no row read before the problem is kept.
    EXPECT_FALSE(parse.reason.empty());
    EXPECT_TRUE(parse.rows.empty());
}

using R = MediaListParse::Result;
// Texts that stop early are CutShort, and dropping only the final line break counts as cut short
// too. A higher version is Newer even with its sum untouched, so the version is judged before the
// sum. Other edits are Damaged. OneFlippedDigit is left unsummed and fails on the sum; the rest
// are re-summed so their own check refuses them. CutInARow keeps 40 bytes past the first 'row'
// after the header.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaListFileBad,
    ::testing::Values(
        BadList{"Empty", [](const std::string&) { return std::string(); }, R::CutShort},
        BadList{"HeaderCut", [](const std::string&) { return std::string("zem-media-li"); }, R::CutShort},
        BadList{"CutInARow", [](const std::string& t) { return t.substr(0, t.find("row", 30) + 40); }, R::CutShort},
        BadList{"CutAfterARow", [](const std::string& t) { return t.substr(0, t.rfind("end rows")); }, R::CutShort},
        BadList{"EndLineWithoutLineBreak", [](const std::string& t) { return t.substr(0, t.size() - 1); },
                R::CutShort},
        BadList{"NewerVersion", [](const std::string& t) { return Replaced(t, "zem-media-list 1", "zem-media-list 2"); },
                R::Newer},
        BadList{"AnotherFile", [](const std::string&) { return std::string("[Options]\nJobs=2\n"); }, R::Damaged},
        BadList{"OneFlippedDigit", [](const std::string& t) { return Replaced(t, "s.width=160", "s.width=161"); },
                R::Damaged},
        BadList{"RowCountDiffers", [](const std::string& t) { return Resummed(Replaced(t, "rows=4", "rows=5")); },
                R::Damaged},
        BadList{"KeyTwice", [](const std::string& t) { return Resummed(Replaced(t, "checked=1", "checked=1 checked=0")); },
                R::Damaged},
        BadList{"RawByteInAValue",
                [](const std::string& t) { return Resummed(Replaced(t, "clip.avi", "clip\xff.avi")); }, R::Damaged},
        BadList{"BadEscape", [](const std::string& t) { return Resummed(Replaced(t, "clip.avi", "clip%G1.avi")); },
                R::Damaged},
        BadList{"UnknownState", [](const std::string& t) { return Resummed(Replaced(t, "state=ready", "state=gone")); },
                R::Damaged},
        BadList{"MarkThatIsNoTime",
                [](const std::string& t) { return Resummed(Replaced(t, "start=00%3A00%3A10", "start=-i%20x")); },
                R::Damaged},
        BadList{"NotANumber", [](const std::string& t) { return Resummed(Replaced(t, "s.fps=", "s.fps=nan")); },
                R::Damaged},
        BadList{"ConvertingWithoutItsClaim",
                [](const std::string& t) { return Resummed(Replaced(t, " claim=", " claimx=")); }, R::Damaged},
        BadList{"TextAfterTheEnd", [](const std::string& t) { return t + "row path=x state=ready\n"; }, R::Damaged},
        BadList{"TooManyRows",
                [](const std::string&) {
                    // 81 rows, each valid and with a matching sum, are still refused, so the
                    // parser caps how many rows a list may hold.
                    return FormatMediaList(std::vector<MediaListRow>(81, ProbedRow("/a.avi")));
                },
                R::Damaged}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaListFile, UnknownKeysOfALaterEditionAreSkipped)
{
    // A key the parser does not know is skipped rather than refused, but it sits inside the summed
    // body, so the text is re-summed.
    const std::string text = Resummed(Replaced(FormatMediaList({ProbedRow("/a.avi")}), "checked=1", "checked=1 colour=red"));
    const MediaListParse parse = ParseMediaList(text);
    ASSERT_EQ(parse.result, MediaListParse::Result::Ok) << parse.reason;
    EXPECT_EQ(parse.rows.at(0), ProbedRow("/a.avi"));
}

TEST(MediaListFile, SaveReplacesTheFileWithTheUsersModeAndLeavesNoWorkFile)
{
    TempFolder dir;
    const std::string path = dir.file("medialist.txt");
    // With umask 027 the saved file comes out 0640, so the file takes the process umask rather
    // than a fixed mode.
    const mode_t old = ::umask(027);
    ASSERT_EQ(SaveMediaListFile(path, "one\n"), 0);
    ASSERT_EQ(SaveMediaListFile(path, "two\n"), 0);
    ::umask(old);
    EXPECT_EQ(dir.read("medialist.txt"), "two\n");
    struct stat st = {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"medialist.txt"});
    // A folder that cannot be written keeps the old file and reports why.
    EXPECT_NE(SaveMediaListFile(dir.file("missing/medialist.txt"), "x"), 0);
}

TEST(MediaListFile, AnUnreadableFileIsSetAsideNeverOverAnother)
{
    TempFolder dir;
    const std::string path = dir.file("medialist.txt");
    // The first set-aside takes '.unreadable'; the second finds that name taken and gets '-2'
    // instead of replacing it.
    for (const char* expected : {"medialist.txt.unreadable", "medialist.txt.unreadable-2"}) {
        std::ofstream(path) << "damaged";
        EXPECT_EQ(SetAsideMediaListFile(path), dir.file(expected));
    }
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"medialist.txt.unreadable", "medialist.txt.unreadable-2"}));
    // With no file left at the path, nothing is moved and the result is an empty string.
    EXPECT_EQ(SetAsideMediaListFile(path), "");
}

} // namespace
