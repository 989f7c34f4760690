/*
 * Checks that PrepareJob fills a MediaItem from a probed source, a JobInputs and one row of
 * OutputFormats(). It also checks the helpers around it: base names, locale-free numbers, the
 * failure message and the overwrite check. Some tests call PrepareJob again on the same item, so
 * any field a row leaves alone carries over from the earlier call.
 */
#include "engine/JobPreparation.h"
#include "engine/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// The format index goes through at() and throws if unknown; the row index is used unchecked.
const OutputProfile& row(int format, int index)
{
    return OutputFormats().at(format).rows[index];
}

MediaItem probedVideo()
{
    MediaItem item;
    item.srcPath = "/media/in/clip.part1.avi";
    item.hasVideo = 1;
    item.hasAudio = 1;
    item.source.width = 640;
    item.source.height = 360;
    item.source.duration = 11.0;
    return item;
}

} // namespace

// Format 0, row 0: formatId comes out as FormatIdOf(0) = 1, the script path is the script folder
// plus zem.avs, and outPath drops only '.avi' from 'clip.part1.avi'.
TEST(PrepareJob, FillsOutputFromTheDivxRowAsTheRunDoes)
{
    MediaItem item = probedVideo();
    JobInputs in{"/media/out/", "00:00:00", "00:00:10", row(0, 0), FormatIdOf(0), "/data/"};
    PrepareJob(item, in);

    EXPECT_EQ(item.outPath, "/media/out/clip.part1");
    EXPECT_EQ(item.startTime, "00:00:00");
    EXPECT_EQ(item.endTime, "00:00:10");
    EXPECT_EQ(item.avsPath, "/data/zem.avs");
    EXPECT_EQ(item.formatId, 1);
    EXPECT_EQ(item.output.width, 320);
    EXPECT_EQ(item.output.height, 240);
    EXPECT_EQ(item.output.videoCodec, "divx");
    EXPECT_EQ(item.output.audioCodec, "libmp3lame");
    EXPECT_EQ(item.output.videoBitrate, 1150);
    EXPECT_DOUBLE_EQ(item.output.frameRate, 29.97);
    EXPECT_EQ(item.output.aspect, "");
    EXPECT_DOUBLE_EQ(item.output.audioBitrate, 192.0);
    EXPECT_DOUBLE_EQ(item.output.sampleRate, 44100.0);
    EXPECT_EQ(item.output.channels, 2);
    EXPECT_EQ(item.output.volume, 256);
    EXPECT_EQ(item.output.variant, 1);
    EXPECT_EQ(item.done, 0);
}

// Row 10/1 names its aspect 'Original', so the 16:9 written by the previous call on the same item
// survives.
TEST(PrepareJob, OriginalSizeTakesTheSourceAndAspectIsKeptOnlyWhenNamed)
{
    MediaItem item = probedVideo();
    PrepareJob(item, {"/o/", "", "", row(0, 3), FormatIdOf(0), "/d/"}); // "H264/AVC Video": Original size
    EXPECT_EQ(item.output.width, 640);
    EXPECT_EQ(item.output.height, 360);
    EXPECT_EQ(item.output.videoCodec, "libx264");
    EXPECT_EQ(item.output.variant, -1);

    PrepareJob(item, {"/o/", "", "", row(5, 10), FormatIdOf(5), "/d/"}); // "iPod touch(Wide Screen)"
    EXPECT_EQ(item.output.width, 720);
    EXPECT_EQ(item.output.height, 406);
    EXPECT_EQ(item.output.aspect, "16:9");

    PrepareJob(item, {"/o/", "", "", row(10, 1), FormatIdOf(10), "/d/"}); // 3GP amr: mono, 12.2k
    EXPECT_EQ(item.output.channels, 1);
    EXPECT_DOUBLE_EQ(item.output.audioBitrate, 12.2);
    EXPECT_EQ(item.output.aspect, "16:9") << "\"Original\" leaves the aspect as it was";
}

// Only a dot inside the file name counts: '/a.b/noext' and '.hidden' keep their whole names.
TEST(PrepareJob, OutputBaseNameCutsOnlyTheLastExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/a/clip.part1.avi", "/d/clip.part1"}, {"/a/noext", "/d/noext"},         {"/a.b/noext", "/d/noext"},
        {"/a/.hidden", "/d/.hidden"},           {"/a/my clip.MP4", "/d/my clip"}, {"relative.wmv", "/d/relative"},
    };
    for (const auto& [src, expected] : cases)
        EXPECT_EQ(OutputBaseName("/d/", src), expected) << src;
}

// '720x406' stops at the 'x' and gives 720; text with no number gives 0.
TEST(PrepareJob, NumbersIgnoreTheProcessLocale)
{
    EXPECT_EQ(LeadingInt(" 1150"), 1150);
    EXPECT_EQ(LeadingInt("720x406"), 720);
    EXPECT_EQ(LeadingInt("abc"), 0);
    EXPECT_DOUBLE_EQ(LeadingDouble("29.97"), 29.97);
    EXPECT_DOUBLE_EQ(LeadingDouble("12.2"), 12.2);
    EXPECT_DOUBLE_EQ(LeadingDouble(""), 0.0);
    EXPECT_EQ(FormatFixed2(29.97), "29.97");
    EXPECT_EQ(FormatFixed2(44100), "44100.00");
}

TEST(PrepareJob, FailureMessageNamesTheTraceFile)
{
    EXPECT_EQ(ConvertFailureMessage("/opt/zem/", "a@b.c"),
              "Convert fail! Please send the trace file \"/opt/zem/zem.dbg\" to a@b.c");
}

TEST(PrepareJob, OutputThatWouldReplaceItsSourceIsDetected)
{
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/zemjob.XXXXXX";
    const std::string dir = std::string(::mkdtemp(pattern)) + "/";
    MediaItem item;
    item.srcPath = dir + "clip.mpg";
    item.source.width = 320;
    item.source.height = 240;
    JobInputs in;
    in.profile = OutputFormats()[4].rows[0]; // PAL DVD writes .mpg
    in.formatId = 3;
    in.scriptFolder = dir;

    // The output goes into the source's own folder, and the PAL DVD row's .mpg makes the final
    // path exactly clip.mpg.
    in.destPath = dir;
    PrepareJob(item, in);
    EXPECT_EQ(FinalOutputPath(item, "/opt/zem/"), dir + "clip.mpg");
    EXPECT_TRUE(OutputOverwritesSource(item, "/opt/zem/"));

    // The same folder reached through "..": still the same file.
    in.destPath = dir + "sub/../";
    // Neither 'sub' nor clip.mpg exists on disk, yet the '..' spelling is still caught.
    PrepareJob(item, in);
    EXPECT_TRUE(OutputOverwritesSource(item, "/opt/zem/"));

    in.destPath = dir + "out/";
    PrepareJob(item, in);
    EXPECT_FALSE(OutputOverwritesSource(item, "/opt/zem/"));
    ::rmdir(dir.c_str());
}
