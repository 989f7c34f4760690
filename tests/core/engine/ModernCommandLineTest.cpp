/*
 * Checks how a job with quality-based ModernSettings becomes a command for the acm program.
 * BuildCommandLine and BuildModernCommandLine lay out the settings, the cut marks and the output
 * path, and ContainerExtension picks the output extension. JobRefusal rejects a source the profile
 * cannot use, and PrepareJob copies the settings into the job. Jobs come from modernJob, so each
 * test changes only the field under test.
 */
#include "engine/CommandLine.h"
#include "engine/JobPreparation.h"

#include <gtest/gtest.h>

namespace {

// Field order as the command line shows it: container, video codec, crf, preset, box width and
// height, depth, audio codec, audio bitrate.
const ModernSettings kH264_1080{"mp4", "libx264", 22, "fast", 1920, 1080, 8, "aac", 160};
const ModernSettings kMp3{"mp3", "none", 0, "-", 0, 0, 8, "libmp3lame", 192};
// 'same' with copy codecs: the output keeps the source's container kind.
const ModernSettings kSameContainer{"same", "copy", 0, "-", 0, 0, 8, "copy", 0};

// A prepared job for a 125-second source with picture and sound, the whole file marked.
MediaItem modernJob(const ModernSettings& m, const std::string& src = "/home/u/clip.mov")
{
    MediaItem job;
    job.srcPath = src;
    job.outPath = "/home/u/out/clip";
    job.hasVideo = 1;
    job.hasAudio = 1;
    // 126 seconds against an end mark of 00:02:05, so the marks span the whole file with a second
    // to spare.
    job.source.duration = 126.0;
    job.startTime = "00:00:00";
    job.endTime = "00:02:05";
    job.modern = m;
    return job;
}

} // namespace

TEST(ModernCommandLine, GivesAcmTheProfileTheMarksAndTheOutput)
{
    const std::string head =
        "\"/opt/zem/acm\" yvvqoq-jdzbeykxgwt-fqjc -i \"/home/u/clip.mov\" -zm-format mp4 -zm-video "
        "libx264 -zm-crf 22 -zm-preset fast -zm-box 1920x1080 -zm-depth 8 -zm-audio aac "
        "-zm-abitrate 160";
    struct Case
    {
        const char* what;
        std::string start, end;
        std::string marks; // between the options and -y
        int totalSeconds;
    } cases[] = {
        {"whole file", "00:00:00", "00:02:05", "", 126},
        {"marks unset", "", "", "", 126},
        {"end mark past the end", "00:00:00", "00:09:00", "", 126},
        {"a stretch", "00:00:10", "00:01:00", " -ss 00:00:10 -t 50", 60},
        {"from a start to the end", "00:01:00", "00:02:05", " -ss 00:01:00", 126},
        {"up to an end", "00:00:00", "00:00:30", " -t 30", 30},
    };
    // Marks that cover the whole file, are unset, or end past the end add nothing, and
    // totalSeconds is the source's 126. A stretch from 10 to 60 gives '-ss 00:00:10 -t 50', yet
    // totalSeconds is 60, the end mark, not the 50 seconds cut. A start mark alone leaves 126.
    for (const Case& c : cases) {
        MediaItem job = modernJob(kH264_1080);
        job.startTime = c.start;
        job.endTime = c.end;
        const EncoderCommand cmd = BuildCommandLine(job, "/opt/zem/", true);
        EXPECT_EQ(cmd.result, 1) << c.what;
        EXPECT_EQ(cmd.text, head + c.marks + " -y \"/home/u/out/clip.mp4\"") << c.what;
        EXPECT_EQ(cmd.extension, ".mp4");
        EXPECT_EQ(cmd.totalSeconds, c.totalSeconds) << c.what;
        // traceText is the command from '-i ' on, without the program path and the token before
        // it.
        EXPECT_EQ(cmd.traceText(), cmd.text.substr(cmd.text.find("-i ")));
    }
}

TEST(ModernCommandLine, PathsAreWholeArgumentsWhateverTheyHold)
{
    // Each path stays one argument even with blanks, quotes and a '-ss' inside it, and the blank
    // in the app folder stays in the program path. The output name is outPath plus the container's
    // '.mp3'.
    MediaItem job = modernJob(kMp3, "/home/u/my \"best\" -ss clip.mkv");
    job.outPath = "/home/u/out dir/my \"best\" -ss clip";
    const EncoderCommand cmd = BuildModernCommandLine(job, "/opt/my zem/");
    const std::vector<std::string> expected = {"/opt/my zem/acm",
                                               "yvvqoq-jdzbeykxgwt-fqjc",
                                               "-i",
                                               "/home/u/my \"best\" -ss clip.mkv",
                                               "-zm-format",
                                               "mp3",
                                               "-zm-video",
                                               "none",
                                               "-zm-crf",
                                               "0",
                                               "-zm-preset",
                                               "-",
                                               "-zm-box",
                                               "0x0",
                                               "-zm-depth",
                                               "8",
                                               "-zm-audio",
                                               "libmp3lame",
                                               "-zm-abitrate",
                                               "192",
                                               "-y",
                                               "/home/u/out dir/my \"best\" -ss clip.mp3"};
    EXPECT_EQ(cmd.args, expected);
}

TEST(ModernCommandLine, TheOutputExtensionFollowsTheContainer)
{
    struct Case
    {
        std::string container, src, extension;
    } cases[] = {
        {"mp4", "/a/b.avi", ".mp4"},   {"webm", "/a/b.avi", ".webm"},  {"matroska", "/a/b.avi", ".mkv"},
        {"m4a", "/a/b.avi", ".m4a"},   {"mp3", "/a/b.avi", ".mp3"},    {"opus", "/a/b.avi", ".opus"},
        {"flac", "/a/b.avi", ".flac"}, {"wav", "/a/b.avi", ".wav"},    {"same", "/a/b.avi", ".avi"},
        {"same", "/a/b.MOV", ".MOV"},  {"same", "/a/b.m2ts", ".m2ts"}, {"same", "/a/b.flv", ".flv"},
        {"same", "/a/b", ".mkv"},      {"same", "/a.d/b", ".mkv"},     {"same", "/a/b.", ".mkv"},
        {"same", "/a/b.rmvb", ".mkv"}, {"same", "/a/b.png", ".mkv"},   {"same", "/a/b.txt", ".mkv"},
        {"avi", "/a/b.avi", ""},
    };
    // Named containers map to fixed extensions, matroska to '.mkv'. 'same' keeps the source's
    // extension, case included, for the listed kinds. No extension, a dot only in a folder, a
    // trailing dot or any other kind gives '.mkv'. A container acm does not write ('avi') gives an
    // empty extension.
    for (const Case& c : cases)
        EXPECT_EQ(ContainerExtension(c.container, c.src), c.extension) << c.container << " " << c.src;

    MediaItem job = modernJob(kSameContainer, "/v/film.m2ts");
    // The stem is the job's outPath; only the extension comes from the source path.
    EXPECT_EQ(FinalOutputPath(job, "/opt/zem/"), "/home/u/out/clip.m2ts");
    job.modern.container = "avi"; // not one acm writes: nothing is built
    EXPECT_EQ(BuildCommandLine(job, "/opt/zem/", false).result, 0);
    EXPECT_EQ(FinalOutputPath(job, "/opt/zem/"), "");
}

TEST(ModernCommandLine, AVideoProfileRefusesASourceWithoutPicture)
{
    MediaItem job = modernJob(kH264_1080, "/music/song.flac");
    job.hasVideo = 0;
    // The refusal names just the file name, not its folder.
    EXPECT_EQ(JobRefusal(job), "song.flac holds no video; choose an audio-only profile (To Audio only) for it");
    job.modern = kMp3;
    EXPECT_EQ(JobRefusal(job), "");
    job.modern = kSameContainer; // a copy takes what there is
    EXPECT_EQ(JobRefusal(job), "");
    job.modern = {};
    EXPECT_EQ(JobRefusal(job), ""); // the device rows convert sound alone as they always have
}

TEST(ModernCommandLine, JobPreparationCarriesTheProfile)
{
    MediaItem item;
    item.srcPath = "/v/clip.mp4";
    JobInputs in;
    in.destPath = "/out/";
    in.profile.name = "H.264 1080p";
    in.profile.modern = kH264_1080;
    in.formatId = kFirstQualityFormatId;
    PrepareJob(item, in);
    EXPECT_EQ(item.modern, kH264_1080);
    EXPECT_EQ(item.outPath, "/out/clip");
    EXPECT_EQ(FinalOutputPath(item, "/opt/zem/"), "/out/clip.mp4");
}
