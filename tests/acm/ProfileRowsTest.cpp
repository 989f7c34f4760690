// Every profile row's command line, as the converter builds it, run through acm on small generated
// clips; the output is read back with libavformat and compared with what the row asks for.

#include "AcmTestSupport.h"

#include "engine/AvProbe.h"
#include "engine/CommandLine.h"
#include "engine/JobPreparation.h"
#include "engine/MediaItem.h"
#include "profiles/ProfileTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

using namespace acmtest;

namespace {

constexpr int kClipSeconds = 3;

struct RowCase
{
    int format = 0;
    int row = 0;
    std::string clip; // "va", "v", "a", "vfr"
    std::string startTime;
    std::string endTime;
    // Settings the profile editor (or a hand-edited line) can change; empty / -99 keep the row's.
    std::string videoCodec;
    std::string audioCodec;
    int variant = -99;
};

void PrintTo(const RowCase& c, std::ostream* os)
{
    *os << "format " << c.format << " row " << c.row << " clip " << c.clip << " marks [" << c.startTime << ", "
        << c.endTime << "] codecs [" << c.videoCodec << ", " << c.audioCodec << "] variant " << c.variant;
}

// Clips are made once and shared by every test process of this build (each case runs in its own
// process), under a name that follows their recipe; a clip appears under its final name only when
// complete.
const std::string& ClipPath(const std::string& kind)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(kind);
    if (it != made.end())
        return it->second;
    const std::string folder = std::string(ZEM_TEST_BIN_DIR) + "../tests/acm-clips";
    std::filesystem::create_directories(folder);
    const std::string extension = kind == "a" ? ".mp3" : ".mp4";
    const std::string path = folder + "/" + ClipCacheName(ClipRecipe(kind, kClipSeconds), extension);
    if (!std::filesystem::exists(path)) {
        const std::string part = folder + "/.part-" + std::to_string(::getpid()) + (kind == "a" ? ".mp3" : ".mp4");
        if (MakeClip(part, kind, kClipSeconds))
            std::filesystem::rename(part, path);
        else
            ADD_FAILURE() << "could not generate the " << kind << " clip with " << Ffmpeg();
    }
    return made.emplace(kind, path).first->second;
}

std::string CodecOfVideoEncoder(const std::string& encoder)
{
    static const std::map<std::string, std::string> names = {{"mpeg4", "mpeg4"},
                                                             {"libxvid", "mpeg4"},
                                                             {"libx264", "h264"},
                                                             {"msmpeg4", "msmpeg4v3"},
                                                             {"msmpeg4v2", "msmpeg4v2"},
                                                             {"wmv2", "wmv2"},
                                                             {"wmv1", "wmv1"},
                                                             {"flv", "flv1"},
                                                             {"swf", "flv1"},
                                                             {"divx", "mpeg4"},
                                                             {"mjpeg", "mjpeg"},
                                                             {"h263", "h263"},
                                                             {"mpeg1video", "mpeg1video"},
                                                             {"mpeg2video", "mpeg2video"},
                                                             {"pal-vcd", "mpeg1video"},
                                                             {"ntsc-vcd", "mpeg1video"},
                                                             {"pal-svcd", "mpeg2video"},
                                                             {"ntsc-svcd", "mpeg2video"},
                                                             {"pal-dvd", "mpeg2video"},
                                                             {"ntsc-dvd", "mpeg2video"}};
    auto it = names.find(encoder);
    return it == names.end() ? "?" + encoder : it->second;
}

std::string CodecOfAudioEncoder(const std::string& encoder)
{
    static const std::map<std::string, std::string> names = {
        {"libmp3lame", "mp3"},     {"libfaac", "aac"}, {"libamr_nb", "amr_nb"},
        {"wmav2", "wmav2"},        {"ac3", "ac3"},     {"mp2", "mp2"},
        {"pcm_alaw", "pcm_alaw"},  {"wmav1", "wmav1"}, {"pcm_s16le", "pcm_s16le"},
        {"pcm_s16be", "pcm_s16be"}};
    auto it = names.find(encoder);
    return it == names.end() ? "?" + encoder : it->second;
}

std::string DemuxerOfExtension(const std::string& ext)
{
    static const std::map<std::string, std::string> names = {
        {".avi", "avi"},     {".wmv", "asf"},     {".asf", "asf"},     {".mpg", "mpeg"},
        {".m4v", "mov,mp4"}, {".mp4", "mov,mp4"}, {".mov", "mov,mp4"}, {".3gp", "mov,mp4"},
        {".3g2", "mov,mp4"}, {".swf", "swf"},     {".flv", "flv"}};
    auto it = names.find(ext);
    return it == names.end() ? "?" + ext : it->second;
}

struct TargetFacts
{
    int width, height, sampleRate;
    double rate;
};

// What -target fixes, whatever came before it on the line.
bool TargetOf(const std::string& name, TargetFacts* t)
{
    static const std::map<std::string, TargetFacts> targets = {
        {"pal-dvd", {720, 576, 48000, 25}},  {"ntsc-dvd", {720, 480, 48000, 29.97}},
        {"pal-svcd", {480, 576, 44100, 25}}, {"ntsc-svcd", {480, 480, 44100, 29.97}},
        {"pal-vcd", {352, 288, 44100, 25}},  {"ntsc-vcd", {352, 240, 44100, 29.97}}};
    auto it = targets.find(name);
    if (it == targets.end())
        return false;
    *t = it->second;
    return true;
}

std::string CaseName(const RowCase& c)
{
    const auto& f = OutputFormats()[c.format];
    std::string name = "F" + std::to_string(c.format) + "R" + std::to_string(c.row) + "_" + c.clip;
    if (!c.endTime.empty())
        name += "_marked";
    if (!c.videoCodec.empty())
        name += "_v_" + c.videoCodec;
    if (!c.audioCodec.empty())
        name += "_a_" + c.audioCodec;
    if (c.variant != -99)
        name += "_variant" + std::to_string(c.variant);
    name += "_" + f.rows[c.row].name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

std::vector<RowCase> AllCases()
{
    std::vector<RowCase> cases;
    const auto& formats = OutputFormats();
    for (int f = 0; f < static_cast<int>(formats.size()); ++f) {
        for (int r = 0; r < formats[f].rowCount(); ++r)
            cases.push_back({f, r, "va", "", "", "", "", -99});
        // Each format once more with only video, only audio, variable frame timing, and marks.
        cases.push_back({f, 0, "v", "", "", "", "", -99});
        cases.push_back({f, 0, "a", "", "", "", "", -99});
        cases.push_back({f, 0, "vfr", "", "", "", "", -99});
        cases.push_back({f, 0, "va", "00:00:01", "00:00:02", "", "", -99});
    }
    // The AMR rows with the kinds of source whose audio path differs.
    for (const auto& clip : {"a", "v", "vfr"})
        cases.push_back({10, 1, clip, "", "", "", "", -99});
    cases.push_back({10, 3, "va", "00:00:01", "00:00:02", "", "", -99});
    return cases;
}

TEST(ClipCache, AClipsNameChangesWithEveryPartOfItsRecipe)
{
    const std::string base = ClipCacheName(ClipRecipe("va", 3), ".mp4");
    EXPECT_EQ(base, ClipCacheName(ClipRecipe("va", 3), ".mp4"));
    for (const std::string& other :
         {ClipCacheName(ClipRecipe("va", 4), ".mp4"), ClipCacheName(ClipRecipe("vfr", 3), ".mp4"),
          ClipCacheName(ClipRecipe("va", 3, "320x240"), ".mp4"), ClipCacheName(ClipRecipe("va", 3, "160x120", 30), ".mp4"),
          ClipCacheName(ClipRecipe("va", 3), ".mkv")})
        EXPECT_NE(base, other);
    // Words run together differently are another recipe too.
    EXPECT_NE(ClipCacheName({"ffmpeg", "-ab", "c"}, ".mp4"), ClipCacheName({"ffmpeg", "-a", "bc"}, ".mp4"));
}

class ProfileRowTest : public ::testing::TestWithParam<RowCase>
{
};

TEST_P(ProfileRowTest, ConvertsToWhatTheRowAsks)
{
    const RowCase& c = GetParam();
    const OutputFormat& format = OutputFormats()[c.format];
    OutputProfile profile = format.rows[c.row];
    if (!c.videoCodec.empty())
        profile.videoCodec = c.videoCodec;
    if (!c.audioCodec.empty())
        profile.audioCodec = c.audioCodec;
    if (c.variant != -99)
        profile.variant = c.variant;
    const std::string& clip = ClipPath(c.clip);
    ASSERT_FALSE(HasFailure());

    // The source description as the probe stores it (play length plus one second).
    const AvProbeResult src = AvProbeFile(clip);
    ASSERT_TRUE(src.ok) << src.error;
    MediaItem item;
    item.srcPath = clip;
    item.hasVideo = src.hasVideo ? 1 : 0;
    item.hasAudio = src.hasAudio ? 1 : 0;
    item.source.width = src.width;
    item.source.height = src.height;
    item.source.duration = src.durationSeconds + 1.0;
    item.source.audioDuration = src.durationSeconds + 1.0;

    TempDir out;
    JobInputs inputs;
    inputs.destPath = out.path() + "/";
    inputs.startTime = c.startTime;
    inputs.endTime = c.endTime;
    inputs.profile = profile;
    inputs.formatId = format.formatId;
    inputs.scriptFolder = out.path() + "/";
    PrepareJob(item, inputs);
    const EncoderCommand cmd = BuildCommandLine(item, ZEM_TEST_BIN_DIR, false);
    ASSERT_EQ(cmd.result, 1);
    ASSERT_FALSE(cmd.args.empty());
    ASSERT_EQ(cmd.args[0], AcmPath());
    const std::string outFile = item.outPath + cmd.extension;

    const RunResult run = acmtest::Run(cmd.args);
    SCOPED_TRACE(cmd.text + "\n--- acm stderr:\n" + run.err);
    ASSERT_EQ(run.exitCode, 0);

    const AvProbeResult o = AvProbeFile(outFile);
    ASSERT_TRUE(o.ok) << o.error;
    // Nothing but the output is left in the folder.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(out.path()))
        files += e.path().filename().string().rfind(".acm-", 0) == 0 ? 100 : 1;
    EXPECT_EQ(files, 1);

    EXPECT_NE(o.formatName.find(DemuxerOfExtension(cmd.extension)), std::string::npos) << o.formatName;

    TargetFacts target{};
    const bool isTarget = TargetOf(item.output.videoCodec, &target);
    EXPECT_EQ(o.hasVideo, src.hasVideo);
    if (src.hasVideo && o.hasVideo) {
        // The AVI tail's variant 1 and the MOV tail's variant 1 write mpeg4 whatever the codec field says.
        const bool writesMpeg4 = (format.formatId == 1 || format.formatId == 7) && item.output.variant == 1;
        EXPECT_EQ(o.videoCodec, CodecOfVideoEncoder(writesMpeg4 ? std::string("mpeg4") : item.output.videoCodec));
        const int w = isTarget ? target.width : item.output.width;
        const int h = isTarget ? target.height : item.output.height;
        EXPECT_EQ(o.width, w);
        EXPECT_EQ(o.height, h);
        const double rate = isTarget ? target.rate : item.output.frameRate;
        // ASF and SWF store no frame rate; the others must carry the row's (29.97 means NTSC's).
        if (o.formatName != "asf" && o.formatName != "swf") {
            EXPECT_NEAR(o.frameRate, rate, rate * 0.01 + 0.02);
        }
    }
    EXPECT_EQ(o.hasAudio, src.hasAudio);
    if (src.hasAudio && o.hasAudio) {
        std::string acodec = CodecOfAudioEncoder(item.output.audioCodec);
        if (acodec == "pcm_s16be" && cmd.extension == ".avi")
            acodec = "pcm_s16le"; // AVI's PCM is little-endian by definition
        // MP4's object type for MPEG-1 audio does not tell the layer: libavformat names it mp3.
        if (acodec == "mp2" && o.formatName.find("mp4") != std::string::npos)
            acodec = "mp3";
        EXPECT_EQ(o.audioCodec, acodec);
        const bool amr = acodec == "amr_nb";
        const int rate = amr ? 8000 : isTarget ? target.sampleRate : static_cast<int>(item.output.sampleRate);
        EXPECT_EQ(o.sampleRate, rate);
        EXPECT_EQ(o.channels, amr ? 1 : item.output.channels);
    }

    const double expected = c.endTime.empty() ? kClipSeconds : 1.0;
    // SWF files carry no length; their packets tell it.
    const double length = o.durationSeconds > 0 ? o.durationSeconds : PacketSpanSeconds(outFile);
    EXPECT_NEAR(length, expected, 0.35);

    // Progress lines: the last one reports the end position in the layout of the source's kind.
    ASSERT_FALSE(run.out.empty());
    const std::string lastLine = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    char word[64] = {};
    int seconds = -1;
    const int got = src.hasVideo ? std::sscanf(lastLine.c_str(), "%*s %*s %*s %*s %*s %*s time=%d", &seconds)
                                 : std::sscanf(lastLine.c_str(), "%*s %*s time=%d", &seconds);
    (void)word;
    EXPECT_EQ(got, 1) << lastLine;
    const int endPos = c.endTime.empty() ? kClipSeconds : 2;
    EXPECT_GE(seconds, endPos - 1) << lastLine;
    EXPECT_LE(seconds, endPos) << lastLine;
}

// What the profile editor offers beyond the rows: every codec of each format's lists on the
// format's first row, and the presets no row uses (PSP 3 and 6 to 9) with both video codecs.
std::vector<RowCase> EditedCases()
{
    std::vector<RowCase> cases;
    const auto& formats = OutputFormats();
    for (int f = 0; f < static_cast<int>(formats.size()); ++f) {
        const CodecList* list = FindCodecList(formats[f].formatId);
        if (!list || (f == 9)) // the Zune format shares its lists with "To WMV/ASF/ASX"
            continue;
        const OutputProfile& row0 = formats[f].rows[0];
        for (const auto& v : list->video)
            if (v != row0.videoCodec)
                cases.push_back({f, 0, "va", "", "", v, "", -99});
        for (const auto& a : list->audio)
            if (a != row0.audioCodec)
                cases.push_back({f, 0, "va", "", "", "", a, -99});
    }
    for (int variant : {3, 6, 7, 8, 9})
        for (const char* v : {"mpeg4", "h264"})
            cases.push_back({6, 2, "va", "", "", v, "", variant});
    for (int variant : {0, 2, 4, 6, 8, 10, 11, 12, 13})
        cases.push_back({5, 0, "va", "", "", "h264", "", variant});
    cases.push_back({6, 7, "va", "", "", "mpeg4", "", -99}); // PS3 (Excelent) preset with MPEG-4
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EditedProfiles, ProfileRowTest, ::testing::ValuesIn(EditedCases()),
                         [](const ::testing::TestParamInfo<RowCase>& info) { return CaseName(info.param); });

INSTANTIATE_TEST_SUITE_P(AllRows, ProfileRowTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<RowCase>& info) { return CaseName(info.param); });

} // namespace
