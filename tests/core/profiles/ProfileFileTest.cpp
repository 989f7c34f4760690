/*
 * Tests for the text form of output profiles: parsing into titled formats of rows, with each
 * problem tied to a line; writing an entry that reads back the same; checking encoders; and
 * loading the shipped and user files into the process-wide table. LoadProfileFiles fills
 * OutputFormats() after the 11 device formats, so tests that load go through the ProfileFiles
 * fixture, which empties the quality formats again. A saved profile is written to the user file
 * but only shows in the table after the next load.
 */
#include "profiles/ProfileFile.h"

#include "../app/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The shipped profile file, found relative to the source folder the build passes in.
const std::string kShipped = std::string(ZEM_TEST_SOURCE_DIR) + "../../../res/profiles.ini";

const char kOneProfile[] = "[format]\n"
                           "title = To MP4 (H.264/H.265)\n"
                           "[profile]\n"
                           "name = Mine\n"
                           "container = mp4\n"
                           "video = libx264\n"
                           "crf = 20\n"
                           "preset = slow\n"
                           "box = 1280x720\n"
                           "depth = 8\n"
                           "audio = aac\n"
                           "abitrate = 192\n";

// kOneProfile with one line replaced (or, with an empty `with`, removed).
std::string withLine(const std::string& line, const std::string& with)
{
    std::string text = kOneProfile;
    // Searching with the "\n" matches a whole line. Replacing line plus newline with an empty
    // `with` removes the line, so every later line moves up by one.
    const std::size_t at = text.find(line + "\n");
    text.replace(at, line.size() + 1, with.empty() ? "" : with + "\n");
    return text;
}

// Accepts every encoder, so parsing and loading tests do not depend on what the machine's ffmpeg
// offers.
bool allEncoders(const std::string&)
{
    return true;
}

// Leaves the table as the other tests expect it: the device formats alone.
struct ProfileFiles : ::testing::Test
{
    // A fresh temporary folder for each test, holding the user and damaged files it writes.
    TempFolder dir;
    // Loading changes the process-wide table. Resetting it here keeps the next test starting from
    // the 11 device formats alone.
    void TearDown() override { SetQualityFormats({}); }
};

} // namespace

TEST(ProfileFileParse, ReadsAProfileWhole)
{
    const ParsedProfileFile parsed =
        ParseProfileFile(std::string("\xEF\xBB\xBF# note\r\n") + kOneProfile + "description = small; fine\n");
    // gtest only evaluates the streamed message when the assertion fails, so problems[0] is read
    // only when the list is not empty.
    ASSERT_TRUE(parsed.problems.empty()) << parsed.problems[0].message;
    ASSERT_EQ(parsed.formats.size(), 1u);
    EXPECT_EQ(parsed.formats[0].title, "To MP4 (H.264/H.265)");
    ASSERT_EQ(parsed.formats[0].rows.size(), 1u);
    const OutputProfile& p = parsed.formats[0].rows[0];
    EXPECT_EQ(p.name, "Mine");
    EXPECT_EQ(p.description, "small; fine");
    // ModernSettings order: container, video encoder, crf, preset, box width, box height, depth,
    // audio encoder, audio bit rate.
    EXPECT_EQ(p.modern, (ModernSettings{"mp4", "libx264", 20, "slow", 1280, 720, 8, "aac", 192}));
    EXPECT_EQ(parsed.profileLines[0], std::vector<int>{4});
}

TEST(ProfileFileParse, EachFaultNamesItsLineAndLeavesOnlyThatProfileOut)
{
    struct Case
    {
        std::string text;
        int line;
        std::string words; // part of the message
        // The number of rows expected to survive across all formats. It is 0 when the only profile
        // is faulty.
        std::size_t kept = 0;
    } cases[] = {
        {withLine("crf = 20", "crf = 20x"), 7, "crf"},
        {withLine("crf = 20", "crf = 64"), 7, "crf"},
        {withLine("crf = 20", "crf ="), 7, "crf"},
        {withLine("box = 1280x720", "box = 1280x0"), 9, "box"},
        {withLine("box = 1280x720", "box = 12807"), 9, "box"},
        {withLine("depth = 8", "depth = 12"), 10, "depth"},
        {withLine("container = mp4", "container = avi"), 5, "avi"},
        {withLine("video = libx264", "video = lib x264"), 6, "encoder name"},
        {withLine("preset = slow", "preset = \"slow; rm\""), 8, "preset"},
        {withLine("abitrate = 192", "abitrate = -5"), 12, "abitrate"},
        {withLine("abitrate = 192", "abitrate = 192\nabitrate = 128"), 13, "twice"},
        {withLine("abitrate = 192", "bitrate = 192"), 12, "unknown key"},
        {withLine("abitrate = 192", ""), 3, "no abitrate"},
        {withLine("name = Mine", ""), 3, "no name"},
        {withLine("video = libx264", "video = none"), 3, "sound-only"},
        {withLine("container = mp4", "container = mp3"), 3, "video must be none"},
        {withLine("preset = slow", "preset = 8"), 3, "ultrafast"},
        {withLine("crf = 20", "crf = 52"), 3, "51"},
        {withLine("video = libx264", "video = libsvtav1"), 3, "0 to 13"},
        {withLine("abitrate = 192", "abitrate = 0"), 3, "needs a bit rate"},
        {withLine("[profile]", "[profiles]"), 3, "unknown section"},
        {withLine("crf = 20", "crf 20"), 7, "key = value"},
        {std::string("[profile]\nname = x\n") + kOneProfile, 1, "before any [format]", 1},
        {std::string("[format]\n") + kOneProfile, 2, "no title", 1},
        {kOneProfile + std::string(kOneProfile).substr(std::string(kOneProfile).find("[profile]")), 13, "twice", 1},
    };
    for (const Case& c : cases) {
        const ParsedProfileFile parsed = ParseProfileFile(c.text);
        ASSERT_FALSE(parsed.problems.empty()) << c.text;
        EXPECT_EQ(parsed.problems[0].line, c.line) << c.text;
        EXPECT_NE(parsed.problems[0].message.find(c.words), std::string::npos) << parsed.problems[0].message;
        std::size_t rows = 0;
        // Rows are summed over every format, so a profile kept under any format counts.
        for (const auto& f : parsed.formats)
            rows += f.rows.size();
        EXPECT_EQ(rows, c.kept) << c.text;
    }
}

TEST(ProfileFileParse, AnEntryReadsBackAsWritten)
{
    // at() throws if the parse yields no format or row, rather than reading past the vectors.
    OutputProfile p = ParseProfileFile(kOneProfile).formats.at(0).rows.at(0);
    p.name = "Mine, slower";
    p.description = "made in the editor";
    const std::string entry = FormatProfileEntry("To MP4 (H.264/H.265)", p);
    // The entry carries its own [format] block, so it parses on its own.
    const ParsedProfileFile back = ParseProfileFile(entry);
    ASSERT_TRUE(back.problems.empty());
    EXPECT_EQ(back.formats.at(0).rows.at(0), p);
    // A name that would not read back as itself is not written.
    p.name = "two\nlines";
    EXPECT_EQ(FormatProfileEntry("To MP4 (H.264/H.265)", p), "");
    p.name = " padded";
    EXPECT_EQ(FormatProfileEntry("To MP4 (H.264/H.265)", p), "");
}

TEST(ProfileFileEncoders, AMissingOrForeignEncoderIsNamed)
{
    OutputProfile p = ParseProfileFile(kOneProfile).formats.at(0).rows.at(0);
    // Empty means both encoders pass. This assertion depends on the machine's ffmpeg providing
    // libx264 and aac.
    EXPECT_EQ(CheckProfileEncoders(p, FfmpegHasEncoder), "");
    p.modern.audio = "libfdk_aac"; // not in Debian's ffmpeg
    EXPECT_EQ(CheckProfileEncoders(p, FfmpegHasEncoder),
              "profile \"Mine\" needs the encoder \"libfdk_aac\", which this system's ffmpeg lacks");
    // Two distinct refusals: an encoder ffmpeg lacks, and one ffmpeg has but this program does not
    // support.
    p.modern.audio = "mp2"; // ffmpeg has it, acm does not drive it
    EXPECT_NE(CheckProfileEncoders(p, FfmpegHasEncoder).find("\"mp2\", which this program cannot drive"),
              std::string::npos);
    // With audio set to "copy", only the video encoder can fail, against a check that rejects
    // libsvtav1 alone.
    p.modern.audio = "copy";
    p.modern.video = "libsvtav1";
    EXPECT_NE(CheckProfileEncoders(p, [](const std::string& e) { return e != "libsvtav1"; }).find("libsvtav1"),
              std::string::npos);
}

TEST_F(ProfileFiles, TheShippedFileHoldsTheFourFormatsAfterTheDeviceRows)
{
    // The user file does not exist. The test expects this to report no problem.
    const auto problems = LoadProfileFiles(kShipped, dir.file("none.ini"), FfmpegHasEncoder);
    EXPECT_TRUE(problems.empty()) << problems.front();
    const auto& formats = OutputFormats();
    // 11 device formats plus 4 quality formats at indices 11 to 14.
    ASSERT_EQ(formats.size(), 15u);
    struct Row
    {
        int format;
        const char* name;
        ModernSettings m;
    };
    const Row rows[] = {
        {11, "H.264 Same as source", {"mp4", "libx264", 22, "fast", 0, 0, 8, "aac", 160}},
        {11, "H.264 2160p", {"mp4", "libx264", 22, "fast", 3840, 2160, 8, "aac", 160}},
        {11, "H.264 1080p", {"mp4", "libx264", 22, "fast", 1920, 1080, 8, "aac", 160}},
        {11, "H.264 720p", {"mp4", "libx264", 22, "fast", 1280, 720, 8, "aac", 160}},
        {11, "H.264 480p", {"mp4", "libx264", 22, "fast", 854, 480, 8, "aac", 160}},
        {11, "H.265 Same as source", {"mp4", "libx265", 24, "fast", 0, 0, 8, "aac", 160}},
        {11, "H.265 1080p", {"mp4", "libx265", 24, "fast", 1920, 1080, 8, "aac", 160}},
        {11, "H.265 10-bit Same as source (HDR)", {"mp4", "libx265", 24, "fast", 0, 0, 10, "aac", 160}},
        {12, "AV1 Same as source (WebM)", {"webm", "libsvtav1", 30, "8", 0, 0, 8, "libopus", 128}},
        {12, "AV1 1080p (WebM)", {"webm", "libsvtav1", 30, "8", 1920, 1080, 8, "libopus", 128}},
        {12, "AV1 10-bit Same as source (MKV, HDR)", {"matroska", "libsvtav1", 30, "8", 0, 0, 10, "libopus", 128}},
        {12, "VP9 1080p (WebM)", {"webm", "libvpx-vp9", 32, "4", 1920, 1080, 8, "libopus", 128}},
        {13, "MP3 192k", {"mp3", "none", 0, "-", 0, 0, 8, "libmp3lame", 192}},
        {13, "AAC 192k (M4A)", {"m4a", "none", 0, "-", 0, 0, 8, "aac", 192}},
        {13, "Opus 128k", {"opus", "none", 0, "-", 0, 0, 8, "libopus", 128}},
        {13, "FLAC (lossless)", {"flac", "none", 0, "-", 0, 0, 8, "flac", 0}},
        {13, "WAV (PCM)", {"wav", "none", 0, "-", 0, 0, 8, "pcm_s16le", 0}},
        {14, "Same container", {"same", "copy", 0, "-", 0, 0, 8, "copy", 0}},
        {14, "To MKV", {"matroska", "copy", 0, "-", 0, 0, 8, "copy", 0}},
        {14, "To MP4", {"mp4", "copy", 0, "-", 0, 0, 8, "copy", 0}},
    };
    const char* titles[] = {"To MP4 (H.264/H.265)", "To WebM/MKV (AV1/VP9)", "To Audio only",
                            "Keep the streams (no re-encoding)"};
    // Counts, per format index, how many expected rows have been matched. The loop after checks
    // that every row of each quality format was matched.
    int next[15] = {};
    for (const Row& r : rows) {
        const OutputFormat& f = formats[static_cast<std::size_t>(r.format)];
        // Quality format 11 takes titles[0], and so on.
        EXPECT_EQ(f.title, titles[r.format - 11]);
        ASSERT_LT(next[r.format], f.rowCount()) << r.name;
        const OutputProfile& row = f.rows[static_cast<std::size_t>(next[r.format]++)];
        EXPECT_EQ(row.name, r.name);
        EXPECT_EQ(row.modern, r.m) << r.name;
        EXPECT_FALSE(row.description.empty()) << r.name;
    }
    for (int f = 11; f < 15; ++f)
        EXPECT_EQ(next[f], formats[static_cast<std::size_t>(f)].rowCount());

    // A stored choice of a quality-based row is kept, and rebuilds that row whole.
    ProfileSelection stored = FreshSelection();
    // Format 12, row 3 is "VP9 1080p (WebM)", the fourth row of that format.
    stored.OutFMT = 12;
    stored.Profile = 3;
    EXPECT_TRUE(IsSelectionInRange(stored));
    ProfileState state;
    state.selection = stored;
    ApplyStartupSelection(state);
    EXPECT_EQ(state.runProfile, formats[12].rows[3]);
}

TEST_F(ProfileFiles, AMissingOrDamagedFileLeavesTheDeviceFormatsWorking)
{
    auto problems = LoadProfileFiles(dir.file("missing.ini"), dir.file("user.ini"), allEncoders);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], dir.file("missing.ini") + ":0: missing or empty; the quality-based formats are left out");
    EXPECT_EQ(OutputFormats().size(), 11u);

    // One fault anywhere leaves the whole file out: rows never move under a stored choice.
    dir.write("damaged.ini", std::string(kOneProfile) + "[profile]\nname = Other\ncrf = high\n");
    problems = LoadProfileFiles(dir.file("damaged.ini"), dir.file("user.ini"), allEncoders);
    ASSERT_FALSE(problems.empty());
    // rfind from position 0 is a starts-with test on the path and line prefix.
    EXPECT_EQ(problems.front().rfind(dir.file("damaged.ini") + ":15: ", 0), 0u) << problems.front();
    EXPECT_EQ(OutputFormats().size(), 11u);
    ProfileSelection stored = FreshSelection();
    stored.OutFMT = 11;
    // With no quality formats loaded, index 11 is past the end.
    EXPECT_FALSE(IsSelectionInRange(stored));
    // The device rows stay in place, for example format 4's first row.
    EXPECT_EQ(OutputFormats()[4].rows[0].name, "PAL DVD Video");
}

TEST_F(ProfileFiles, UserProfilesJoinTheirFormatAndAFaultyOneIsLeftOutByName)
{
    dir.write("user.ini",
              std::string(kOneProfile) +
                  withLine("name = Mine", "name = Rare").substr(std::string(kOneProfile).find("[profile]")) +
                  "[format]\ntitle = To Nowhere\n[profile]\nname = Lost\n");
    std::string text = dir.read("user.ini");
    // 11 is the length of "audio = aac". rfind picks Rare's line, so only Rare needs the missing
    // encoder.
    text.replace(text.rfind("audio = aac"), 11, "audio = libfdk_aac");
    dir.write("user.ini", text);
    const auto problems = LoadProfileFiles(kShipped, dir.file("user.ini"), FfmpegHasEncoder);
    const int mp4 = FindFormatByTitle("To MP4 (H.264/H.265)");
    ASSERT_EQ(mp4, 11);
    const OutputFormat& f = OutputFormats()[11];
    // The 8 shipped MP4 rows plus "Mine". Rare is dropped for its encoder, and Lost is dropped
    // because its format is unknown.
    EXPECT_EQ(f.rowCount(), 9);
    EXPECT_EQ(f.rows[8].name, "Mine");
    bool namedEncoder = false;
    // The problems list may hold other entries, so the expected one is searched for instead of
    // indexed.
    for (const auto& p : problems)
        namedEncoder |=
            p == dir.file("user.ini") +
                     ":13: profile \"Rare\" needs the encoder \"libfdk_aac\", which this system's ffmpeg lacks";
    EXPECT_TRUE(namedEncoder) << ::testing::PrintToString(problems);
    EXPECT_EQ(FindFormatByTitle("To Nowhere"), -1);
}

TEST_F(ProfileFiles, SaveAsAddsTheProfileUnderItsFormatForTheNextStart)
{
    ASSERT_TRUE(LoadProfileFiles(kShipped, dir.file("user.ini"), FfmpegHasEncoder).empty());
    // Row 1 of format 12 is "AV1 1080p (WebM)". Its name already exists, so the first save must be
    // refused.
    OutputProfile edited = OutputFormats()[12].rows[1];
    edited.modern.crf = 26;
    std::string error;
    // A name the format already has is refused, the table's own or one saved before.
    EXPECT_FALSE(SaveUserProfile(dir.file("user.ini"), OutputFormats()[12].title, edited, &error));
    EXPECT_NE(error.find("already has a profile named \"AV1 1080p (WebM)\""), std::string::npos) << error;
    edited.name = "AV1 1080p smaller";
    // The mask is changed only around the save. The expected mode 0640 equals 0666 with the 027
    // bits cleared.
    const mode_t oldMask = ::umask(027);
    const bool saved = SaveUserProfile(dir.file("user.ini"), OutputFormats()[12].title, edited, &error);
    ::umask(oldMask);
    ASSERT_TRUE(saved) << error;
    // The new name is now in the user file, so saving it again is refused.
    EXPECT_FALSE(SaveUserProfile(dir.file("user.ini"), OutputFormats()[12].title, edited, &error));

    struct stat st = {};
    ASSERT_EQ(::stat(dir.file("user.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(OutputFormats()[12].rowCount(), 4); // shown from the next start on

    // Reloading reads the saved entry, which is appended after the four shipped rows.
    ASSERT_TRUE(LoadProfileFiles(kShipped, dir.file("user.ini"), FfmpegHasEncoder).empty());
    ASSERT_EQ(OutputFormats()[12].rowCount(), 5);
    EXPECT_EQ(OutputFormats()[12].rows[4], edited);
}
