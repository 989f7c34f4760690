// The -zm- options: reading a recipe, the geometry and bit-rate rules, and the translation of a
// recipe against a described source (streams, subtitles per container, refusals).

#include "ModernRecipe.h"
#include "LegacyCommand.h"
#include "ModernTranslate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// A complete recipe line that reads without error; each test changes at most one option of it
// through Line, so a refusal can come only from the changed option.
const std::string kLine = "-i in.mov -zm-format mp4 -zm-video libx264 -zm-crf 22 -zm-preset fast -zm-box 1920x1080 "
                          "-zm-depth 8 -zm-audio aac -zm-abitrate 160 -y out.mp4";

// kLine with `option`'s value replaced (or the option removed when `value` is empty), plus `extra`.
std::string Line(const std::string& option = "", const std::string& value = "", const std::string& extra = "")
{
    // Splits on whitespace, so the rebuilt line has single spaces; a value written with a space in
    // it, like "-zm-depth 8", comes back as two words.
    std::istringstream in(kLine);
    std::string out;
    for (std::string w; in >> w;) {
        // Every word equal to `option` is rewritten, and the word after it is read and dropped as
        // the old value.
        if (!option.empty() && w == option) {
            std::string old;
            in >> old;
            // An empty `value` drops the option and its value, which is how the "'-zm-depth' is
            // missing" case is made.
            if (!value.empty())
                out += w + " " + value + " ";
            continue;
        }
        out += w + " ";
    }
    // `extra` goes in front of "-i", so Line("", "", "-ss 00:00:05 -t 12") gives " -ss 00:00:05 -t
    // 12 -i in.mov ...".
    return extra + " " + out;
}

// Runs a line through the general parser first; it must accept the line and see it as a modern
// command, so the bad values below reach ParseModernRecipe and are refused there.
ModernRecipeResult Read(const std::string& line)
{
    const LegacyParseResult p = ParseLegacyArguments(SplitLegacyCommandLine(line));
    EXPECT_TRUE(p.ok) << line << ": " << p.error;
    EXPECT_TRUE(IsModernCommand(p.command)) << line;
    return ParseModernRecipe(p.command);
}

TEST(ModernRecipe, ReadsEveryOption)
{
    // -ss and -t are read into start and length and kept as the strings given, with no conversion
    // to seconds.
    const ModernRecipeResult r = Read(Line("", "", "-ss 00:00:05 -t 12"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.recipe.format, "mp4");
    EXPECT_EQ(r.recipe.video, "libx264");
    EXPECT_EQ(r.recipe.crf, 22);
    EXPECT_EQ(r.recipe.preset, "fast");
    EXPECT_EQ(r.recipe.boxWidth, 1920);
    EXPECT_EQ(r.recipe.boxHeight, 1080);
    EXPECT_EQ(r.recipe.depth, 8);
    EXPECT_EQ(r.recipe.audio, "aac");
    EXPECT_EQ(r.recipe.audioKbps, 160);
    EXPECT_EQ(r.recipe.start, "00:00:05");
    EXPECT_EQ(r.recipe.length, "12");
}

// The lines are written like profiles and use placeholders where nothing is encoded: crf 0, preset
// "-", box 0x0 and bit rate 0 are accepted with "none" or "copy" codecs and with flac or PCM.
TEST(ModernRecipe, AcceptsTheProfilesValues)
{
    for (const char* line :
         {"-i a -zm-format webm -zm-video libsvtav1 -zm-crf 30 -zm-preset 8 -zm-box 0x0 -zm-depth 10 -zm-audio libopus "
          "-zm-abitrate 128 -y b",
          "-i a -zm-format webm -zm-video libvpx-vp9 -zm-crf 32 -zm-preset 4 -zm-box 1920x1080 -zm-depth 8 -zm-audio "
          "libopus -zm-abitrate 128 -y b",
          "-i a -zm-format wav -zm-video none -zm-crf 0 -zm-preset - -zm-box 0x0 -zm-depth 8 -zm-audio pcm_s16le "
          "-zm-abitrate 0 -y b",
          "-i a -zm-format same -zm-video copy -zm-crf 0 -zm-preset - -zm-box 0x0 -zm-depth 8 -zm-audio copy "
          "-zm-abitrate 0 -y b"}) {
        const ModernRecipeResult r = Read(line);
        EXPECT_TRUE(r.ok) << line << ": " << r.error;
    }
}

TEST(ModernRecipe, RefusesBadValuesAndMixesNamingTheOption)
{
    struct Case
    {
        std::string line;
        std::string says;
    };
    // Each refusal is matched on a part of its message, so a message can change around the quoted
    // option and value without breaking these cases.
    const Case cases[] = {
        {Line("-zm-format", "avi"), "-zm-format 'avi'"},
        {Line("-zm-video", "mpeg4"), "-zm-video 'mpeg4'"},
        {Line("-zm-audio", "ac3"), "-zm-audio 'ac3'"},
        {Line("-zm-crf", "22.5"), "-zm-crf '22.5'"},
        {Line("-zm-crf", "52"), "from 0 to 51"},
        {Line("-zm-crf", "-1"), "-zm-crf '-1'"},
        {Line("-zm-preset", "8"), "-zm-preset '8'"},
        {Line("-zm-box", "1920"), "-zm-box '1920'"},
        {Line("-zm-box", "0x1080"), "-zm-box '0x1080'"},
        {Line("-zm-box", "-2x-2"), "-zm-box '-2x-2'"},
        {Line("-zm-box", "99999x99999"), "-zm-box"},
        {Line("-zm-depth", "12"), "-zm-depth '12'"},
        {Line("-zm-abitrate", "160k"), "-zm-abitrate '160k'"},
        {Line("-zm-abitrate", "0"), "needs a bit rate"},
        {Line("-zm-depth", ""), "'-zm-depth' is missing"},
        {Line("", "", "-b 1000k"), "option '-b' cannot be used with the -zm- options"},
        {Line("", "", "-vcodec libx264"), "option '-vcodec' cannot be used"},
        {Line("", "", "-an"), "option '-an' cannot be used"},
        {Line("", "", "-zm-crf 20"), "'-zm-crf' is given twice"},
        {Line("-zm-format", "mp3"), "holds no video"},
        {"-i a -zm-format mp4 -zm-video none -zm-crf 0 -zm-preset - -zm-box 0x0 -zm-depth 8 -zm-audio none "
         "-zm-abitrate 0 -y b",
         "leaves nothing"},
        {"-i a -zm-format webm -zm-video libsvtav1 -zm-crf 30 -zm-preset slow -zm-box 0x0 -zm-depth 8 -zm-audio "
         "libopus -zm-abitrate 128 -y b",
         "0 to 13"},
        {"-i a -zm-format webm -zm-video libvpx-vp9 -zm-crf 32 -zm-preset 9 -zm-box 0x0 -zm-depth 8 -zm-audio "
         "libopus -zm-abitrate 128 -y b",
         "-8 to 8"},
    };
    for (const Case& c : cases) {
        const ModernRecipeResult r = Read(c.line);
        EXPECT_FALSE(r.ok) << c.line;
        // find checks for a substring, so "-zm-box" alone only checks that the oversized box is
        // refused under its own name.
        EXPECT_NE(r.error.find(c.says), std::string::npos) << c.line << "\n  says: " << r.error;
    }
}

TEST(ModernRecipe, AnOptionWithoutItsValueIsRefusedByTheParser)
{
    // With "-zm-depth 8" as its value, -zm-video is followed directly by another option; the
    // general parser refuses this before any recipe is read, so Read cannot be used here.
    const LegacyParseResult p = ParseLegacyArguments(SplitLegacyCommandLine(Line("-zm-video", "-zm-depth 8")));
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find("'-zm-video' has an empty value"), std::string::npos) << p.error;
}

TEST(ModernGeometry, FitsTheBoxKeepingTheShapeNeverUpAndEven)
{
    struct Case
    {
        // rotation is in degrees; 90 and 270 swap width and height, 180 leaves them.
        int w, h, rotation, boxW, boxH;
        int outW, outH;
    };
    // Worked case: 1440x1080 into 854x480 scales by 480/1080, giving 640x480; 1920x800 into
    // 1280x720 scales by 1280/1920, giving 533.3, written as 534. The 1x1 and 8000x2 cases show
    // that a side is never written below 2.
    const Case cases[] = {
        {1920, 1080, 0, 0, 0, 1920, 1080},       // same as source
        {1919, 1079, 0, 0, 0, 1918, 1078},       // odd sizes lose a row and a column
        {1919, 1079, 0, 1920, 1080, 1918, 1078}, // within the box: never up
        {3840, 2160, 0, 854, 480, 854, 480},     // 4K to 480p
        {3840, 2160, 0, 1920, 1080, 1920, 1080},
        {1280, 720, 0, 1920, 1080, 1280, 720},
        {1440, 1080, 0, 854, 480, 640, 480},     // 4:3 into a 16:9 box: the height decides
        {1920, 800, 0, 1280, 720, 1280, 534},    // wide film: the width decides, rounded to even
        {1080, 1920, 0, 1920, 1080, 1080, 1920}, // portrait fits the box turned
        {1080, 1920, 0, 1280, 720, 720, 1280},
        {1920, 1080, 90, 0, 0, 1080, 1920}, // phone video turned for display is written upright
        {1920, 1080, 270, 1280, 720, 720, 1280},
        {1920, 1080, 180, 0, 0, 1920, 1080},
        {1, 1, 0, 0, 0, 2, 2},
        {8000, 2, 0, 854, 480, 854, 2},
    };
    // Every case is checked on both sides, with the whole case printed so that a failure names its
    // row.
    for (const Case& c : cases) {
        const FrameSize out = OutputFrameSize(c.w, c.h, c.rotation, c.boxW, c.boxH);
        EXPECT_EQ(out.width, c.outW) << c.w << "x" << c.h << " r" << c.rotation << " in " << c.boxW << "x" << c.boxH;
        EXPECT_EQ(out.height, c.outH) << c.w << "x" << c.h << " r" << c.rotation << " in " << c.boxW << "x" << c.boxH;
    }
}

// The given rate is the stereo rate, so one channel gets half of it; 6 channels count as 5, so 128
// gives 5 x 64 = 320, and 8 channels count as 7, giving 7 x 64 = 448.
TEST(ModernAudio, BitRateGrowsWithTheFullRangeChannels)
{
    EXPECT_EQ(AudioTrackKbps(160, 2), 160);
    EXPECT_EQ(AudioTrackKbps(160, 1), 80);
    EXPECT_EQ(AudioTrackKbps(160, 6), 400); // 5.1: five full-range channels
    EXPECT_EQ(AudioTrackKbps(128, 6), 320);
    EXPECT_EQ(AudioTrackKbps(128, 8), 448); // 7.1
}

// --- translation against a described source ---

AvStreamInfo Stream(int index, const std::string& kind, const std::string& codec, const std::string& language = "")
{
    // A stream with the sizes the tests rely on: video is 1920x1080 and audio is stereo at 48000
    // Hz unless a test sets other values.
    AvStreamInfo s;
    s.index = index;
    s.kind = kind;
    s.codec = codec;
    s.language = language;
    if (kind == "video") {
        s.width = 1920;
        s.height = 1080;
    }
    if (kind == "audio") {
        s.channels = 2;
        s.sampleRate = 48000;
    }
    // Only these two codecs are flagged as picture subtitles; the translation tests treat them
    // differently from text subtitles.
    s.imageSubtitle = codec == "hdmv_pgs_subtitle" || codec == "dvd_subtitle";
    return s;
}

// Builds the probe result the translator reads, with a fixed 10 second length.
AvProbeResult Source(std::vector<AvStreamInfo> streams)
{
    AvProbeResult p;
    p.ok = true;
    p.durationSeconds = 10;
    p.streams = std::move(streams);
    for (size_t i = 0; i < p.streams.size(); ++i) {
        const AvStreamInfo& s = p.streams[i];
        // The first video stream becomes the main one and sets the source size; later video
        // streams do not change it.
        if (s.kind == "video" && !p.hasVideo) {
            p.hasVideo = true;
            // mainVideo is the position in `streams`, not the stream's own index field.
            p.mainVideo = static_cast<int>(i);
            p.width = s.width;
            p.height = s.height;
        }
        p.hasAudio = p.hasAudio || s.kind == "audio";
    }
    return p;
}

ConversionPlan Translate(const std::string& format, const std::string& video, const std::string& audio,
                         const AvProbeResult& source, const std::string& output = "/out/x.out")
{
    // Picks a CRF and preset inside each encoder's range so the recipe reads: 22 and fast for
    // libx264/libx265, otherwise 30 and 8, or "-" when there is no video.
    const std::string crf = video == "libx264" || video == "libx265" ? "22" : "30";
    const std::string preset = video == "libx264" || video == "libx265" ? "fast" : video == "none" ? "-" : "8";
    // flac and pcm_s16le take no bit rate and are given 0; every other audio codec gets 128.
    const std::string kbps = audio == "flac" || audio == "pcm_s16le" ? "0" : "128";
    // The input path holds a space, so it is quoted in the line; command.input gets it unquoted.
    const ModernRecipeResult r = Read(
        "-i \"/in/my clip.mov\" -zm-format " + format + " -zm-video " + video + " -zm-crf " + crf + " -zm-preset " +
        preset + " -zm-box 0x0 -zm-depth 8 -zm-audio " + audio + " -zm-abitrate " + kbps + " -y " + output);
    EXPECT_TRUE(r.ok) << r.error;
    LegacyCommand command;
    command.input = "/in/my clip.mov";
    command.output = output;
    return TranslateModern(r.recipe, command, source, command.input);
}

// Joins the plan's parts in the order input, video, audio, writer, common, and ValueOf and Maps
// search them in that order.
std::vector<std::string> All(const ConversionPlan& p)
{
    std::vector<std::string> a = p.inputArgs;
    for (const auto* part : {&p.videoArgs, &p.audioArgs, &p.writerArgs, &p.commonArgs})
        a.insert(a.end(), part->begin(), part->end());
    return a;
}

// The values of every `-map`, in order.
std::vector<std::string> Maps(const ConversionPlan& p)
{
    const std::vector<std::string> a = All(p);
    std::vector<std::string> maps;
    // The bound `i + 1 < a.size()` means a "-map" in last place, with no value after it, is
    // skipped.
    for (size_t i = 0; i + 1 < a.size(); ++i)
        if (a[i] == "-map")
            maps.push_back(a[i + 1]);
    return maps;
}

std::string ValueOf(const ConversionPlan& p, const std::string& option)
{
    const std::vector<std::string> a = All(p);
    const auto at = std::find(a.begin(), a.end(), option);
    // Returns the value after the first match only; an empty result means the option is missing or
    // is the last word, which is how the tests check that an option was left out.
    return at != a.end() && at + 1 != a.end() ? *(at + 1) : "";
}

bool NoteMentions(const ConversionPlan& p, const std::string& text)
{
    return std::any_of(p.notes.begin(), p.notes.end(),
                       [&](const std::string& n) { return n.find(text) != std::string::npos; });
}

// Data (6) and attachment (7) streams are never mapped to mp4 or webm; Matroska keeps the
// attachment and the picture subtitle, but not the data stream.
TEST(ModernTranslate, EveryAudioTrackInOrderAndTheSubtitlesEachContainerCarries)
{
    const AvProbeResult src =
        Source({Stream(0, "video", "h264"), Stream(1, "audio", "aac", "eng"), Stream(2, "subtitle", "subrip", "eng"),
                Stream(3, "audio", "ac3", "fra"), Stream(4, "subtitle", "hdmv_pgs_subtitle", "deu"),
                Stream(5, "audio", "aac", "spa"), Stream(6, "data", "bin_data"), Stream(7, "attachment", "ttf")});
    struct Case
    {
        std::string format, video, audio;
        std::vector<std::string> maps;
        std::string firstSubtitleCodec;
        bool pictureDropped;
    };
    // The maps list video first, then every audio track in source order, then the subtitles; m4a
    // keeps every audio track but no subtitle, and mp3 keeps only the first audio track.
    const Case cases[] = {
        {"mp4", "libx264", "aac", {"0:0", "0:1", "0:3", "0:5", "0:2"}, "mov_text", true},
        {"webm", "libsvtav1", "libopus", {"0:0", "0:1", "0:3", "0:5", "0:2"}, "webvtt", true},
        {"matroska", "libsvtav1", "libopus", {"0:0", "0:1", "0:3", "0:5", "0:2", "0:4", "0:7"}, "copy", false},
        {"m4a", "none", "aac", {"0:1", "0:3", "0:5"}, "", false},
        {"mp3", "none", "libmp3lame", {"0:1"}, "", false},
    };
    for (const Case& c : cases) {
        const ConversionPlan p = Translate(c.format, c.video, c.audio, src);
        ASSERT_TRUE(p.ok) << c.format << ": " << p.error;
        EXPECT_EQ(Maps(p), c.maps) << c.format;
        EXPECT_EQ(ValueOf(p, "-c:s:0"), c.firstSubtitleCodec) << c.format;
        // Notes count tracks from 1 within their kind: stream 4 is the second subtitle, so the
        // note says "track 2".
        EXPECT_EQ(NoteMentions(p, "subtitle track 2 (hdmv_pgs_subtitle, deu) left out"), c.pictureDropped) << c.format;
        // Chapters are copied from input 0 for every container in the table.
        EXPECT_EQ(ValueOf(p, "-map_chapters"), "0") << c.format;
        EXPECT_EQ(ValueOf(p, "-movflags"), c.format == "mp4" || c.format == "m4a" ? "+faststart" : "") << c.format;
        // More than one track cannot be handed over by a second ffmpeg.
        EXPECT_EQ(p.serialOnly, c.format != "mp3") << c.format;
    }
}

// Stream 4's codec is "none"; it gets no output slot, so there is no -c:s:3, and a note names it.
TEST(ModernTranslate, TextSubtitlesMatroskaCannotCopyAreRewritten)
{
    const AvProbeResult src =
        Source({Stream(0, "video", "h264"), Stream(1, "subtitle", "mov_text", "eng"), Stream(2, "subtitle", "ass"),
                Stream(3, "subtitle", "eia_608"), Stream(4, "subtitle", "none")}); // a codec ffmpeg does not know
    const ConversionPlan mkv = Translate("matroska", "libsvtav1", "libopus", src);
    ASSERT_TRUE(mkv.ok) << mkv.error;
    // -c:s:N counts output subtitle tracks: mov_text cannot be copied into Matroska and becomes
    // srt, while ass is copied.
    EXPECT_EQ(ValueOf(mkv, "-c:s:0"), "srt");
    EXPECT_EQ(ValueOf(mkv, "-c:s:1"), "copy");
    EXPECT_EQ(ValueOf(mkv, "-c:s:2"), "srt"); // closed captions as text
    EXPECT_EQ(ValueOf(mkv, "-c:s:3"), "");
    EXPECT_TRUE(NoteMentions(mkv, "subtitle track 4 (none) left out"));
    const ConversionPlan mp4 = Translate("mp4", "libx264", "aac", src);
    EXPECT_EQ(ValueOf(mp4, "-c:s:0"), "mov_text");
    EXPECT_EQ(ValueOf(mp4, "-c:s:1"), "mov_text");
}

TEST(ModernTranslate, TheEncodersQualityAndSpeed)
{
    const AvProbeResult src = Source({Stream(0, "video", "h264"), Stream(1, "audio", "aac")});
    struct Case
    {
        std::string format, video, audio;
        std::vector<std::string> expected;
    };
    // Each expected run of arguments must appear in videoArgs in that order with nothing between
    // them (std::search); for libvpx-vp9 the preset 8 becomes "-cpu-used 8", along with "-b:v 0".
    const Case cases[] = {
        {"mp4", "libx264", "aac", {"-c:v", "libx264", "-crf", "22", "-preset", "fast"}},
        {"mp4", "libx265", "aac", {"-c:v", "libx265", "-crf", "22", "-preset", "fast"}},
        {"webm", "libsvtav1", "libopus", {"-c:v", "libsvtav1", "-crf", "30", "-preset", "8"}},
        {"webm",
         "libvpx-vp9",
         "libopus",
         {"-crf", "30", "-b:v", "0", "-deadline", "good", "-cpu-used", "8", "-row-mt", "1"}},
    };
    for (const Case& c : cases) {
        const ConversionPlan p = Translate(c.format, c.video, c.audio, src);
        ASSERT_TRUE(p.ok) << p.error;
        const auto& v = p.videoArgs;
        EXPECT_NE(std::search(v.begin(), v.end(), c.expected.begin(), c.expected.end()), v.end()) << c.video;
        EXPECT_EQ(ValueOf(p, "-fps_mode"), "passthrough") << c.video;
        // With box 0x0, depth 8 and an even 1920x1080 source, the filter is only the pixel format
        // conversion.
        EXPECT_EQ(ValueOf(p, "-vf"), "format=yuv420p") << c.video;
    }
    // Only the libx265 case is checked for the hvc1 tag.
    EXPECT_EQ(ValueOf(Translate("mp4", "libx265", "aac", src), "-tag:v"), "hvc1");
}

// 720x576 with SAR 16/15 shows as 768x576; in 854x480 the height decides, giving 640x480 on
// screen, stored as 600x480 with the SAR kept (600 x 16/15 = 640).
TEST(ModernTranslate, TheVideoFilterKeepsThePixelShapeAndCutsAnOddRowRatherThanScale)
{
    AvStreamInfo anamorphic = Stream(0, "video", "mpeg2video");
    anamorphic.width = 720;
    anamorphic.height = 576;
    anamorphic.sarNum = 16;
    anamorphic.sarDen = 15;
    AvStreamInfo odd = Stream(0, "video", "h264");
    odd.width = 1919;
    odd.height = 1079;
    AvStreamInfo phone = Stream(0, "video", "h264");
    phone.rotation = 90;
    AvStreamInfo turnedAnamorphic = anamorphic;
    turnedAnamorphic.rotation = 270;
    struct Case
    {
        AvStreamInfo video;
        std::string box;
        std::string filter;
    };
    // An odd source is cropped to even sizes at the top-left corner instead of being scaled; the
    // turned anamorphic case writes the inverted SAR 15/16.
    const Case cases[] = {
        {anamorphic, "854x480", "scale=600:480:flags=lanczos,setsar=16/15,format=yuv420p"},
        {anamorphic, "0x0", "format=yuv420p"},
        {odd, "0x0", "crop=1918:1078:0:0,format=yuv420p"},
        {Stream(0, "video", "h264"), "1280x720", "scale=1280:720:flags=lanczos,setsar=1,format=yuv420p"},
        // ffmpeg turns the frames itself before the filters: the box applies to the upright picture.
        {phone, "1280x720", "scale=720:1280:flags=lanczos,setsar=1,format=yuv420p"},
        {turnedAnamorphic, "854x480", "scale=480:600:flags=lanczos,setsar=15/16,format=yuv420p"},
    };
    for (const Case& c : cases) {
        const ModernRecipeResult r = Read(Line("-zm-box", c.box));
        ASSERT_TRUE(r.ok) << r.error;
        LegacyCommand command;
        command.input = "/in/a.mpg";
        command.output = "/out/a.mp4";
        const ConversionPlan p = TranslateModern(r.recipe, command, Source({c.video}), command.input);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(ValueOf(p, "-vf"), c.filter) << c.video.width << "x" << c.video.height << " in " << c.box;
    }
}

// Six channels stay 5.1 in aac at AudioTrackKbps(128, 6) = 320k, with no -ac; the four-channel
// track is mixed down to 2 at 128k.
TEST(ModernTranslate, SurroundStaysWhereTheEncoderTakesIt)
{
    AvStreamInfo surround = Stream(1, "audio", "ac3");
    surround.channels = 6;
    AvStreamInfo quad = Stream(2, "audio", "pcm_s16le");
    quad.channels = 4;
    const AvProbeResult src = Source({Stream(0, "video", "h264"), surround, quad});
    const ConversionPlan aac = Translate("mp4", "libx264", "aac", src);
    ASSERT_TRUE(aac.ok) << aac.error;
    EXPECT_EQ(ValueOf(aac, "-filter:a:0"), "aformat=channel_layouts=5.1");
    EXPECT_EQ(ValueOf(aac, "-b:a:0"), "320k");
    EXPECT_EQ(ValueOf(aac, "-ac:a:0"), "");
    EXPECT_EQ(ValueOf(aac, "-ac:a:1"), "2");
    EXPECT_EQ(ValueOf(aac, "-b:a:1"), "128k");
    const ConversionPlan mp3 = Translate("mp3", "none", "libmp3lame", src);
    EXPECT_EQ(ValueOf(mp3, "-ac:a:0"), "2");
    // flac gets neither a channel count nor a bit rate, so the 6-channel track is passed on
    // unchanged.
    const ConversionPlan flac = Translate("flac", "none", "flac", src);
    EXPECT_EQ(ValueOf(flac, "-ac:a:0"), "");
    EXPECT_EQ(ValueOf(flac, "-b:a:0"), "");
}

TEST(ModernTranslate, RefusesWhatTheSourceOrContainerCannotGive)
{
    const AvProbeResult soundOnly = Source({Stream(0, "audio", "mp3")});
    const ConversionPlan p = Translate("mp4", "libx264", "aac", soundOnly);
    EXPECT_FALSE(p.ok);
    // The message names only the input's file name, not its folder.
    EXPECT_EQ(p.error, "my clip.mov holds no video; choose an audio-only profile (To Audio only) for it");
    const AvProbeResult silent = Source({Stream(0, "video", "h264")});
    EXPECT_FALSE(Translate("mp3", "none", "libmp3lame", silent).ok);
    // A silent source is still accepted for a video container; the plan turns audio off with a
    // single "-an".
    const ConversionPlan noAudio = Translate("mp4", "libx264", "aac", silent);
    ASSERT_TRUE(noAudio.ok) << noAudio.error;
    EXPECT_FALSE(noAudio.outAudio);
    EXPECT_EQ(noAudio.audioArgs, std::vector<std::string>{"-an"});
    // The container-versus-codec refusal depends on the source: aac into webm is refused only when
    // there is an audio track to write.
    const ConversionPlan aacInWebm = Translate("webm", "libvpx-vp9", "aac", Source({Stream(0, "video", "h264")}));
    EXPECT_TRUE(aacInWebm.ok) << "no audio to write, so nothing to refuse";
    const ConversionPlan refused =
        Translate("webm", "libvpx-vp9", "aac", Source({Stream(0, "video", "h264"), Stream(1, "audio", "aac")}));
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("cannot hold aac"), std::string::npos) << refused.error;
}

} // namespace
