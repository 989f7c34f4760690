// The legacy option dialect: splitting, parsing, and each translation onto ffmpeg 5.1.

#include "Translate.h"
#include "AacTrial.h"
#include "AudioPieces.h"
#include "AvsScript.h"
#include "CodecMapping.h"
#include "ConcurrentAudio.h"
#include "LegacyCommand.h"
#include "LegacyOptions.h"
#include "Progress.h"

#include "AcmTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>

namespace {

// Builds the probe result most plans are translated against: one video and one audio stream,
// 160x120, lasting 10 s. The 10 s length is what lets RefusedRanges reject a start at 30 s, and
// OddSourceSizes edits the width and height of a copy of it.
AvProbeResult VideoAndAudio()
{
    AvProbeResult r;
    r.ok = true;
    r.hasVideo = r.hasAudio = true;
    r.videoStreams = r.audioStreams = 1;
    r.width = 160;
    r.height = 120;
    r.durationSeconds = 10;
    return r;
}

// Starts from VideoAndAudio and clears only the video fields, so the 10 s length and the single
// audio stream stay. The PSP fallback to plain MP4 and the concurrency cases use it.
AvProbeResult AudioOnly()
{
    AvProbeResult r = VideoAndAudio();
    r.hasVideo = false;
    r.videoStreams = 0;
    r.width = r.height = 0;
    return r;
}

// Takes a whole legacy command line as one string, the way a profile writes it, splits it into
// words, parses them and translates the result. The parse check is EXPECT, not ASSERT, so a failed
// parse is reported but translation still runs. The refusal tests rely on parsing succeeding and
// TranslateLegacy setting ok to false. Only ScriptConversionToConstantRateComesFirst passes
// convertFps as true.
ConversionPlan Plan(const std::string& options, const AvProbeResult& src = VideoAndAudio(), bool convertFps = false)
{
    const LegacyParseResult p = ParseLegacyArguments(SplitLegacyCommandLine(options));
    EXPECT_TRUE(p.ok) << p.error;
    // The parsed -i path is passed as the media input, which HeadAndRangeOptions reads back as
    // mediaInput.
    return TranslateLegacy(p.command, src, p.command.input, convertFps);
}

// Joins the plan's argument groups in a fixed order: input, target, video, audio, then common.
// Because ValueOf keeps the last occurrence, a value in a later group hides the same option in an
// earlier one.
std::vector<std::string> AllArgs(const ConversionPlan& p)
{
    std::vector<std::string> a = p.inputArgs;
    // Iterating over pointers to the five vectors lets one loop append them all without copying
    // each group first.
    for (const auto* part : {&p.targetArgs, &p.videoArgs, &p.audioArgs, &p.commonArgs})
        a.insert(a.end(), part->begin(), part->end());
    return a;
}

// The value that follows `option` in the arguments ("" when absent; the last one wins).
std::string ValueOf(const std::vector<std::string>& args, const std::string& option)
{
    // Starts empty, so an option that never appears reads as "" and the tests can compare against
    // "".
    std::string v;
    // Stopping at i + 1 < size means an option that is the very last word has no value and is
    // ignored. With an empty vector the test is 1 < 0, so nothing underflows.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option)
            v = args[i + 1];
    return v;
}

// Matches whole words only, so Has(a, "-s") is not fooled by "-ss" or "-scodec", which
// TargetAfterFrameSizeWins depends on.
bool Has(const std::vector<std::string>& args, const std::string& word)
{
    return std::find(args.begin(), args.end(), word) != args.end();
}

// True when any note contains the text anywhere, so a test can name just the option or codec a
// note is about.
bool NoteMentions(const ConversionPlan& p, const std::string& text)
{
    return std::any_of(p.notes.begin(), p.notes.end(),
                       [&](const std::string& n) { return n.find(text) != std::string::npos; });
}

// The common head of the legacy profiles. It starts and ends with a blank so options can be
// appended straight after it. The quoted input path contains a space, which must survive splitting
// as a single word.
const std::string kHead = " -async 24 -vsync 24 -i \"/in/my clip.mp4\" ";

TEST(LegacyCommand, SplitsQuotedPathsAndDoubledBlanks)
{
    // Leading and doubled blanks vanish. In the first path, quotes toggle: "/a b/c " then an empty
    // quoted run then d.mp4 join into one word, "/a b/c d.mp4", so a doubled quote adds no literal
    // quote character.
    const auto w = SplitLegacyCommandLine("  -i \"/a b/c \"\"d.mp4\"  -rc_eq \"blurCplx^(1-qComp)\" -y \"/o/x y.avi\"");
    const std::vector<std::string> expected = {"-i", "/a b/c d.mp4", "-rc_eq", "blurCplx^(1-qComp)",
                                               "-y", "/o/x y.avi"};
    EXPECT_EQ(w, expected);
}

TEST(LegacyCommand, ParsesInputOutputAndOrderedOptions)
{
    // -i, -y and the output path are taken out of the option list, leaving three options in
    // command-line order with the dash stripped: async, b, then sameq, which is a flag with no
    // value.
    const auto p = ParseLegacyArguments({"-async", "24", "-i", "/in.mp4", "-b", "1150k", "-sameq", "-y", "/out.avi"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.command.input, "/in.mp4");
    EXPECT_EQ(p.command.output, "/out.avi");
    EXPECT_TRUE(p.command.overwrite);
    ASSERT_EQ(p.command.options.size(), 3u);
    EXPECT_EQ(p.command.options[1], (std::pair<std::string, std::string>{"b", "1150k"}));
    EXPECT_EQ(p.command.options[2].first, "sameq");
}

TEST(LegacyCommand, RefusesBadLinesNamingTheCulprit)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string mentions;
    };
    // Each case must name its culprit in the error. The cases are an unknown option, a second
    // output path, an option with no value at the end, no -i, no output, and a value that is
    // itself an option (-vcodec followed by -acodec).
    const Case cases[] = {
        {{"-i", "/in.mp4", "-frobnicate", "3", "-y", "/o.avi"}, "-frobnicate"},
        {{"-i", "/in.mp4", "-y", "/o.avi", "/extra.avi"}, "/extra.avi"},
        {{"-i", "/in.mp4", "-b"}, "-b"},
        {{"-b", "100k", "-y", "/o.avi"}, "input"},
        {{"-i", "/in.mp4", "-b", "100k"}, "output"},
        {{"-i", "/in.mp4", "-vcodec", "-acodec", "aac", "-y", "/o.avi"}, "-vcodec"},
    };
    for (const auto& c : cases) {
        const auto p = ParseLegacyArguments(c.args);
        EXPECT_FALSE(p.ok);
        EXPECT_NE(p.error.find(c.mentions), std::string::npos) << p.error;
    }
}

TEST(LegacyValues, TimesAndBitrates)
{
    // Times are hh:mm:ss or plain seconds, with fractions allowed. Anything else gives a negative
    // value instead of throwing.
    EXPECT_DOUBLE_EQ(ParseLegacyTime("00:01:05"), 65);
    EXPECT_DOUBLE_EQ(ParseLegacyTime("01:00:00"), 3600);
    EXPECT_DOUBLE_EQ(ParseLegacyTime("125"), 125);
    EXPECT_DOUBLE_EQ(ParseLegacyTime("2.5"), 2.5);
    EXPECT_LT(ParseLegacyTime("ab:cd"), 0);
    // Bitrates scale k by 1000 and M by 1,000,000 and accept decimals: "12.20k" is 12.2 × 1000 =
    // 12200, and "192.00k" is 192000.
    EXPECT_EQ(ParseLegacyBitrate("1150k"), 1150000);
    EXPECT_EQ(ParseLegacyBitrate("192.00k"), 192000);
    EXPECT_EQ(ParseLegacyBitrate("12.20k"), 12200);
    EXPECT_EQ(ParseLegacyBitrate("6M"), 6000000);
    EXPECT_EQ(ParseLegacyBitrate("10000k"), 10000000);
    EXPECT_LT(ParseLegacyBitrate("fast"), 0);
    // These three checks fix the AMR mode numbers chosen for 12.2, 4.75 and 7.9 kbit/s.
    EXPECT_EQ(AmrModeForBitrate(12200), 7);
    EXPECT_EQ(AmrModeForBitrate(4750), 0);
    EXPECT_EQ(AmrModeForBitrate(7900), 5);
}

TEST(Translate, HeadAndRangeOptions)
{
    // Uses the profile's own spelling: doubled blanks, "44100.00", "192.00k", -vol 256, plus
    // -scodec, which must disappear.
    const auto p = Plan(kHead + "-b 1150k -s 320x240 -r 29.97 -scodec copy  -ab 192.00k  -ac 2 -ar 44100.00 "
                                "-vol 256 -ss 00:00:03 -t 5 -f avi -vcodec  mpeg4 -vtag divx  -aspect 4:3  "
                                "-acodec libmp3lame -y \"/out/a b.avi\"");
    ASSERT_TRUE(p.ok) << p.error;
    const auto a = AllArgs(p);
    EXPECT_EQ(p.mediaInput, "/in/my clip.mp4");
    EXPECT_EQ(p.outputPath, "/out/a b.avi");
    EXPECT_EQ(p.muxer, "avi");
    // -ss goes into inputArgs, ahead of -i, while -t stays with the output options.
    EXPECT_EQ(p.inputArgs, (std::vector<std::string>{"-ss", "3"})); // seek before reading
    EXPECT_EQ(ValueOf(a, "-t"), "5");
    EXPECT_EQ(ValueOf(a, "-fps_mode"), "cfr");          // -vsync 24 is out of range now
    EXPECT_EQ(ValueOf(a, "-af"), "aresample=async=24"); // -async, no volume filter at 256
    // 29.97 is written as the exact NTSC fraction 30000/1001 rather than as a decimal.
    EXPECT_EQ(ValueOf(a, "-r"), "30000/1001");
    EXPECT_EQ(ValueOf(a, "-s"), "320x240");
    EXPECT_EQ(ValueOf(a, "-b:v"), "1150000");
    EXPECT_EQ(ValueOf(a, "-b:a"), "192000");
    EXPECT_EQ(ValueOf(a, "-ar"), "44100");
    EXPECT_EQ(ValueOf(a, "-ac"), "2");
    EXPECT_EQ(ValueOf(a, "-c:v"), "mpeg4");
    EXPECT_EQ(ValueOf(a, "-tag:v"), "divx");
    EXPECT_EQ(ValueOf(a, "-aspect"), "4:3");
    EXPECT_EQ(ValueOf(a, "-c:a"), "libmp3lame");
    EXPECT_FALSE(Has(a, "-scodec")); // subtitles are never carried over
    // ValueOf returns the last -map, which is the audio one. The video map 0:V:0 comes before it;
    // in ffmpeg, capital V skips attached pictures.
    EXPECT_EQ(ValueOf(a, "-map"), "0:a:0");
    EXPECT_TRUE(Has(a, "0:V:0"));
}

TEST(Translate, VolumeBecomesAFilterWhere256IsUnity)
{
    // The filter's factor is vol / 256: 512 gives 2, 128 gives 0.5 and 0 gives 0. When -async is
    // also given, both go into the single -af chain with aresample first.
    EXPECT_EQ(ValueOf(AllArgs(Plan(" -i /in.mp4 -vol 512 -y /o.avi")), "-af"), "volume=2");
    EXPECT_EQ(ValueOf(AllArgs(Plan(" -i /in.mp4 -vol 128 -y /o.avi")), "-af"), "volume=0.5");
    EXPECT_EQ(ValueOf(AllArgs(Plan(" -i /in.mp4 -async 24 -vol 0 -y /o.avi")), "-af"), "aresample=async=24,volume=0");
}

TEST(Translate, TagsBecomeMetadata)
{
    // Each tag turns into a key=value word. The quoted title keeps its space, so "title=My film"
    // must be one argument.
    const auto a = AllArgs(Plan(" -i /in.mp4 -title \"My film\" -author A -album B -copyright C -comment D -y /o.avi"));
    for (const char* kv : {"title=My film", "author=A", "album=B", "copyright=C", "comment=D"})
        EXPECT_TRUE(Has(a, kv)) << kv;
    EXPECT_FALSE(Has(a, "-title"));
}

TEST(Translate, SameqIsDroppedWithANote)
{
    // The .mov output is there to show that -sameq is dropped with a note even when the container
    // is chosen by extension.
    const auto p = Plan(" -i /in.mp4 -vcodec mpeg4 -acodec libfaac -sameq -y /o.mov");
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(Has(AllArgs(p), "-sameq"));
    EXPECT_TRUE(NoteMentions(p, "-sameq"));
    EXPECT_EQ(ValueOf(AllArgs(p), "-c:a"), "aac"); // libfaac is not in Debian
    EXPECT_TRUE(NoteMentions(p, "libfaac"));
}

TEST(Translate, PspHighQualityPresetForX264AndForMpeg4)
{
    // The PSP high-quality option set, written once and fed to two encoders. It ends with a blank
    // so "-f psp" can follow it directly.
    const std::string preset =
        " -flags +loop -cmp +chroma -partitions +parti4x4+partp8x8+partb8x8 -flags2 +mixed_refs+brdo -me umh "
        "-subq 7 -trellis 2 -bidir_refine 1 -refs 2 -bf 1 -b_strategy 1 -coder 1 -me_range 16 -g 300 "
        "-keyint_min 25 -sc_threshold 40 -i_qfactor 0.71 -bt 48k -maxrate 768k -bufsize 10M -rc_eq "
        "\"blurCplx^(1-qComp)\" -qcomp 0.6 -qmin 10 -qmax 51 -qdiff 4 -level 21 ";
    const auto x = Plan(" -i /in.mp4 -b 768k -vcodec libx264 -acodec libfaac" + preset + "-f psp -y /o.mp4");
    ASSERT_TRUE(x.ok) << x.error;
    const auto xa = AllArgs(x);
    // For libx264, +parti4x4+partp8x8+partb8x8 becomes a comma list without the plus signs. The
    // +mixed_refs in -flags2 becomes its own -mixed-refs 1. -rc_eq is dropped, and brdo is dropped
    // with a note.
    EXPECT_EQ(ValueOf(xa, "-partitions:v"), "i4x4,p8x8,b8x8");
    EXPECT_EQ(ValueOf(xa, "-mixed-refs:v"), "1");
    EXPECT_EQ(ValueOf(xa, "-motion-est:v"), "umh");
    EXPECT_EQ(ValueOf(xa, "-level:v"), "21");
    EXPECT_EQ(ValueOf(xa, "-coder:v"), "1");
    EXPECT_EQ(ValueOf(xa, "-qmax:v"), "51");
    EXPECT_EQ(ValueOf(xa, "-flags:v"), "+loop");
    EXPECT_FALSE(Has(xa, "-rc_eq"));
    EXPECT_TRUE(NoteMentions(x, "brdo"));
    EXPECT_EQ(x.muxer, "psp");

    const auto m = Plan(" -i /in.mp4 -b 768k -vcodec mpeg4 -acodec libfaac" + preset + "-f psp -y /o.mp4");
    ASSERT_TRUE(m.ok) << m.error;
    const auto ma = AllArgs(m);
    // For mpeg4, the x264-only options are left out, each with a note. -qmax 51 is brought down to
    // 31, the top of the MPEG-4 Part 2 quantiser range, while -cmp +chroma carries over.
    EXPECT_FALSE(Has(ma, "-partitions:v"));
    EXPECT_FALSE(Has(ma, "-motion-est:v"));
    EXPECT_FALSE(Has(ma, "-level:v")); // H.264 level numbers mean nothing to MPEG-4 Part 2
    EXPECT_FALSE(Has(ma, "-coder:v"));
    EXPECT_EQ(ValueOf(ma, "-qmax:v"), "31");
    EXPECT_EQ(ValueOf(ma, "-cmp:v"), "+chroma");
    EXPECT_TRUE(NoteMentions(m, "-me umh"));
    EXPECT_TRUE(NoteMentions(m, "-partitions"));
}

TEST(Translate, Ps3FlagsMapOntoModernSwitches)
{
    // The PS3 option set mixes old -flags and -flags2 bits that now belong to different modern
    // options, so each encoder must pick only the bits it has.
    const std::string preset = " -mbd rd -flags 4mv+trell+aic+qprd+mv0 -cmp 2 -subcmp 2 -flags2 dct8x8+skiprd "
                               "-level 41 -bf 3";
    const auto m = AllArgs(Plan(" -i /in.mp4 -vcodec mpeg4 -acodec libfaac" + preset + " -f mp4 -y /o.mp4"));
    // For mpeg4, 4mv becomes +mv4 and trell becomes -trellis 1. qprd and mv0 from -flags and
    // skiprd from -flags2 gather into one -mpv_flags value, in that order.
    EXPECT_EQ(ValueOf(m, "-flags:v"), "+mv4");
    EXPECT_EQ(ValueOf(m, "-trellis:v"), "1");
    EXPECT_EQ(ValueOf(m, "-mpv_flags:v"), "+qp_rd+mv0+skip_rd");
    EXPECT_EQ(ValueOf(m, "-mbd:v"), "rd");
    EXPECT_EQ(ValueOf(m, "-bf:v"), "3");

    const auto xp = Plan(" -i /in.mp4 -vcodec libx264 -acodec libfaac" + preset + " -f mp4 -y /o.mp4");
    const auto x = AllArgs(xp);
    // For libx264, dct8x8 becomes -8x8dct 1 and trell becomes -trellis 1, and the level is kept.
    // The MPEG-video-only -mpv_flags and -mbd are left out, and skiprd gets a note.
    EXPECT_EQ(ValueOf(x, "-8x8dct:v"), "1");
    EXPECT_EQ(ValueOf(x, "-trellis:v"), "1");
    EXPECT_EQ(ValueOf(x, "-level:v"), "41");
    EXPECT_FALSE(Has(x, "-mpv_flags:v"));
    EXPECT_FALSE(Has(x, "-mbd:v"));
    EXPECT_TRUE(NoteMentions(xp, "skiprd"));
}

TEST(Translate, RateControlThatFfmpegRefuses)
{
    // iPod Video2 (Normal Quality): 1200k asked under a 768k ceiling.
    const auto capped = Plan(" -i /in.mp4 -b 1200k -f mp4 -vcodec mpeg4 -acodec libfaac -qmin 10 -qmax 31 "
                             "-maxrate 768k -y /o.m4v");
    // The 1200k asked for is lowered to the 768k ceiling, and both values are written in plain
    // bits per second.
    EXPECT_EQ(ValueOf(AllArgs(capped), "-b:v"), "768000");
    EXPECT_EQ(ValueOf(AllArgs(capped), "-maxrate:v"), "768000");
    EXPECT_TRUE(NoteMentions(capped, "capped"));
    // PS3 (Good Quality): a buffer size with no ceiling.
    const auto nobuf = Plan(" -i /in.mp4 -b 3072k -vcodec mpeg4 -acodec libfaac -g 250 -coder 1 -bufsize 6M -sameq "
                            "-f mp4 -y /o.mp4");
    EXPECT_FALSE(Has(AllArgs(nobuf), "-bufsize:v"));
    EXPECT_TRUE(NoteMentions(nobuf, "-bufsize"));
    const auto both = Plan(" -i /in.mp4 -b 768k -vcodec mpeg4 -maxrate 6000k -bufsize 6M -y /o.mp4");
    EXPECT_EQ(ValueOf(AllArgs(both), "-bufsize:v"), "6000000");
}

TEST(Translate, TargetAfterFrameSizeWins)
{
    const auto p = Plan(kHead + "-b 6000k -s 720x480 -r 25.00 -aspect 4:3 -ab 448.00k -ac 2 -ar 44100.00 -vol 256 "
                                "-t 3 -target pal-dvd -acodec ac3 -mbd 2 -y /o.mpg");
    ASSERT_TRUE(p.ok) << p.error;
    const auto a = AllArgs(p);
    // -target goes into its own group. Options written before it that the target sets itself, such
    // as -s and -ar here, are dropped, while options it leaves alone, such as -aspect and -acodec,
    // stay. pal-dvd selects the dvd muxer.
    EXPECT_EQ(p.targetArgs, (std::vector<std::string>{"-target", "pal-dvd"}));
    EXPECT_FALSE(Has(a, "-s"));  // the target's own size stands
    EXPECT_FALSE(Has(a, "-ar")); // and its sample rate
    EXPECT_EQ(ValueOf(a, "-aspect"), "4:3");
    EXPECT_EQ(ValueOf(a, "-c:a"), "ac3");
    EXPECT_EQ(p.muxer, "dvd");
    // An option written after the target still overrides it.
    const auto later = AllArgs(Plan(" -i /in.mp4 -target ntsc-vcd -s 176x144 -y /o.mpg"));
    // Here -s 176x144 is written after -target ntsc-vcd, so it replaces the target's own size.
    EXPECT_EQ(ValueOf(later, "-s"), "176x144");
}

TEST(Translate, ContainersThatNeedCare)
{
    // PSP needs both streams; an audio-only source gets plain MP4.
    const auto psp = Plan(" -i /in.mp3 -vcodec mpeg4 -acodec libfaac -f psp -y /o.mp4", AudioOnly());
    ASSERT_TRUE(psp.ok);
    EXPECT_EQ(psp.muxer, "mp4");
    EXPECT_TRUE(Has(AllArgs(psp), "-vn"));
    EXPECT_EQ(Plan(" -i /in.mp4 -vcodec mpeg4 -acodec libfaac -f psp -y /o.mp4").muxer, "psp");
    // SWF: the codec comes from the muxer, -g 0 means intra frames only.
    const auto swf = Plan(" -i /in.mp4 -g 0 -f swf -acodec libmp3lame -sameq  -y /o.swf");
    ASSERT_TRUE(swf.ok);
    // -g 0 is carried over as -g:v 0 rather than dropped, and no -c:v is written, so the muxer's
    // default video encoder is used.
    EXPECT_EQ(ValueOf(AllArgs(swf), "-g:v"), "0");
    EXPECT_FALSE(Has(AllArgs(swf), "-c:v"));
    // No -f: the extension decides, as before.
    EXPECT_EQ(Plan(" -i /in.mp4 -vcodec wmv2 -acodec wmav2 -y /o.wmv").muxer, "asf");
    // The output /o has no extension and there is no -f, so no muxer can be chosen and the plan is
    // refused.
    EXPECT_FALSE(Plan(" -i /in.mp4 -vcodec mjpeg -acodec aac -y /o").ok);
}

TEST(Translate, PictureAndMultiFileOutputsAreRefused)
{
    // The first three outputs are refused by extension. The last three use an .avi name but are
    // refused by their -f, so -f takes precedence over the extension here.
    for (const char* tail : {"-y /o.png", "-y /o.jpg", "-y /o.bmp", "-f image2 -y /o.avi", "-f image2pipe -y /o.avi",
                             "-f segment -y /o.avi"}) {
        const auto p = Plan(std::string(" -i /in.mp4 ") + tail);
        EXPECT_FALSE(p.ok) << tail;
        EXPECT_NE(p.error.find("does not write"), std::string::npos) << tail << ": " << p.error;
    }
}

TEST(Translate, CodecsTheContainerOrEncoderCannotTakeAsWritten)
{
    // MP2 has fixed rates: 448k (a DVD row's rate, or the DVD target's own) becomes 384k.
    const auto dvd = Plan(" -i /in.mp4 -ab 448.00k -ar 44100.00 -target pal-dvd -acodec mp2 -mbd 2 -y /o.mpg");
    EXPECT_EQ(ValueOf(AllArgs(dvd), "-b:a"), "384000");
    EXPECT_TRUE(NoteMentions(dvd, "MP2"));
    EXPECT_EQ(ValueOf(AllArgs(Plan(" -i /in.mp4 -ab 100k -ar 22050 -acodec mp2 -y /o.mpg")), "-b:a"), "96000");
    EXPECT_EQ(ValueOf(AllArgs(Plan(" -i /in.mp4 -ab 224k -acodec mp2 -y /o.mpg")), "-b:a"), "224000");
    // AVI's PCM is little-endian.
    EXPECT_EQ(ValueOf(AllArgs(Plan(" -i /in.mp4 -f avi -acodec pcm_s16be -y /o.avi")), "-c:a"), "pcm_s16le");
    // 3GPP brands hold no MP3: the MP4 flavour does (and QuickTime's, when the video is H.263).
    EXPECT_EQ(Plan(" -i /in.mp4 -vcodec mpeg4 -acodec libmp3lame -f 3gp -y /o.3gp").muxer, "mp4");
    EXPECT_EQ(Plan(" -i /in.mp4 -vcodec h263 -acodec libmp3lame -f 3gp -y /o.3gp").muxer, "mov");
    EXPECT_EQ(Plan(" -i /in.mp4 -vcodec h263 -acodec libfaac -f 3gp -y /o.3gp").muxer, "3gp");
}

TEST(Translate, AmrAudioIsEncodedByAcm)
{
    // -ab 12.20k parses to 12200 bits per second, which maps to mode 7 as in TimesAndBitrates.
    const auto p = Plan(" -i /in.mp4 -ab 12.20k  -ac 1 -ar 8000.00 -vcodec h263 -acodec libamr_nb -f 3gp -y /o.3gp");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.amrAudio);
    EXPECT_EQ(p.amrMode, 7);
    // No -c:a is written, because the AMR audio is encoded outside ffmpeg. The rate and channel
    // count are still passed on.
    EXPECT_FALSE(Has(p.audioArgs, "-c:a"));
    EXPECT_EQ(ValueOf(p.audioArgs, "-ar"), "8000");
    EXPECT_EQ(ValueOf(p.audioArgs, "-ac"), "1");
}

TEST(ConcurrentCommands, OnlyConversionsWithBothStreamsAndAnFfmpegAudioEncoder)
{
    // A source with video only, made by clearing the audio fields of the usual fixture.
    AvProbeResult videoOnly = VideoAndAudio();
    videoOnly.hasAudio = false;
    videoOnly.audioStreams = 0;
    struct Case
    {
        std::string options;
        AvProbeResult source;
        bool apart;
    };
    // The audio is split off only for libfaac, mapped to aac, or for the MP4 default encoder, and
    // only on a source with both streams. Every other case stays in one command: a cheaper
    // encoder, a DVD target, WMA, a missing stream, -an, or AMR.
    const std::vector<Case> cases = {
        {"-i a.mp4 -acodec libfaac -y o.avi", VideoAndAudio(), true},
        {"-i a.mp4 -y o.mp4", VideoAndAudio(), true}, // the container's default encoder
        // Cheaper audio encoders stay in the one ffmpeg: a second costs more than it saves.
        {"-i a.mp4 -acodec libmp3lame -y o.avi", VideoAndAudio(), false},
        {"-i a.mp4 -target pal-dvd -y o.mpg", VideoAndAudio(), false},
        {"-i a.mp4 -acodec wmav2 -y o.wmv", VideoAndAudio(), false},
        {"-i a.mp4 -acodec libfaac -y o.avi", videoOnly, false},
        {"-i a.mp4 -acodec libfaac -y o.avi", AudioOnly(), false},
        {"-i a.mp4 -an -y o.avi", VideoAndAudio(), false},
        {"-i a.mp4 -vcodec h263 -acodec amr_nb -y o.3gp", VideoAndAudio(), false}, // acm encodes AMR itself
    };
    for (const auto& c : cases) {
        const ConversionPlan p = Plan(c.options, c.source);
        ASSERT_TRUE(p.ok) << c.options << ": " << p.error;
        EXPECT_EQ(EncodesAudioConcurrently(p, false), c.apart) << c.options;
        // With the second argument true, none of these plans is split, even those that would be
        // with false.
        EXPECT_FALSE(EncodesAudioConcurrently(p, true)) << c.options;
    }
}

TEST(Translate, AacIsWrittenWithTheFastCoderOnEveryPath)
{
    struct Case
    {
        std::string options;
        AvProbeResult source;
        std::string coder; // "" when no AAC coder may be named
    };
    // "fast" is expected both for an explicit libfaac and for the container's default AAC encoder,
    // in one command or two.
    const std::vector<Case> cases = {
        {"-i a.mp4 -acodec libfaac -ab 128k -y o.mp4", VideoAndAudio(), "fast"},
        {"-i a.mp4 -y o.mp4", VideoAndAudio(), "fast"},                  // the container's default encoder
        {"-i a.mp3 -acodec aac -y o.m4a", AudioOnly(), "fast"},          // one ffmpeg, no video
        {"-i a.mp4 -acodec libmp3lame -y o.avi", VideoAndAudio(), ""},   // another encoder has no such option
        {"-i a.mp4 -vcodec h263 -acodec amr_nb -y o.3gp", VideoAndAudio(), ""},
    };
    for (const auto& c : cases) {
        const ConversionPlan p = Plan(c.options, c.source);
        ASSERT_TRUE(p.ok) << c.options << ": " << p.error;
        EXPECT_EQ(ValueOf(AllArgs(p), "-aac_coder"), c.coder) << c.options;
        if (EncodesAudioConcurrently(p, false)) {
            // The concurrent pair is built here only for plans that would be split. The writer's
            // tail is just -f with the muxer and the output.
            const ConcurrentCommands two = BuildConcurrentCommands(p, {}, {"-f", p.muxer, "o"});
            EXPECT_EQ(ValueOf(two.audio, "-aac_coder"), c.coder) << c.options;
            // The writer receives already-encoded audio, so naming an AAC coder there would be
            // meaningless and must not happen.
            EXPECT_EQ(ValueOf(two.main, "-aac_coder"), "") << c.options; // the writer only copies
        }
    }
}

TEST(AudioPieces, LongSoundSplitsOnThePacketGridWithOverlapsShortSoundDoesNot)
{
    struct Case
    {
        double seconds;
        int rate;
        unsigned cores;
        size_t pieces;
    };
    // Each case gives the sound's seconds, output rate and core count, and the expected number of
    // pieces. At 120 s, 8 cores give 4 pieces, not 8, so the count is not simply the core count. A
    // rate of 0 or a length of -1 always gives a single piece.
    const std::vector<Case> cases = {
        {120, 44100, 2, 2}, {120, 48000, 8, 4}, {30, 22050, 2, 2},
        {19, 44100, 2, 1},  // too short for a second encoder to pay
        {600, 44100, 1, 1}, // no processor to spare
        {600, 0, 2, 1},     // the output rate is not known
        {-1, 44100, 2, 1},  // nor the length
    };
    for (const auto& c : cases) {
        const auto p = PlanAudioPieces(c.seconds, c.rate, c.cores);
        ASSERT_EQ(p.size(), c.pieces) << c.seconds << " s over " << c.cores;
        // Piece positions are in samples, as the division by the rate below shows. The first piece
        // starts at 0, and the last has keepTo and end of -1, meaning it runs to the end.
        EXPECT_EQ(p.front().start, 0);
        EXPECT_EQ(p.back().keepTo, -1);
        EXPECT_EQ(p.back().end, -1);
        for (size_t k = 1; k < p.size(); ++k) {
            // Each piece keeps exactly from where the previous one stops keeping, so no sample is
            // kept twice or lost. Both its start and its keepFrom fall on the AAC packet grid of
            // kAacFrameSamples samples.
            EXPECT_EQ(p[k].keepFrom, p[k - 1].keepTo);
            EXPECT_EQ(p[k].keepFrom % kAacFrameSamples, 0);
            EXPECT_EQ(p[k].start % kAacFrameSamples, 0);
            EXPECT_LT(p[k].start, p[k].keepFrom);  // settles before it gives
            EXPECT_GT(p[k - 1].end, p[k - 1].keepTo); // never gives its closing packets
        }
    }
    // A piece encodes its stretch from the whole's position, and the last one ends where a length
    // given for the whole ends.
    const std::vector<std::string> audio = {"-ss", "5", "-i", "in", "-c:a", "aac", "-t", "60",
                                            "-output_ts_offset", "10", "-f", "nut", "pipe:1"};
    const auto p = PlanAudioPieces(60, 44100, 2);
    ASSERT_EQ(p.size(), 2u);
    // PieceCommand turns the whole's audio command into one piece's command. For the first piece,
    // -t becomes end / 44100. For the last, an -ss of start / 44100 is added after -i. So a last
    // piece starting at 1,323,000 samples would get -ss 30, -t 30 (60 − 30) and an offset of 40
    // (10 + 30).
    const auto first = PieceCommand(audio, p[0], 44100), last = PieceCommand(audio, p[1], 44100);
    EXPECT_NEAR(std::stod(ValueOf(first, "-t")), p[0].end / 44100.0, 1e-6);
    EXPECT_NEAR(std::stod(ValueOf(last, "-ss")), p[1].start / 44100.0, 1e-6);
    EXPECT_NEAR(std::stod(ValueOf(last, "-t")), 60 - p[1].start / 44100.0, 1e-6);
    EXPECT_NEAR(std::stod(ValueOf(last, "-output_ts_offset")), 10 + p[1].start / 44100.0, 1e-6);
    // The original -ss 5 stays before -i and the piece's own -ss comes after it, so ValueOf above
    // reads the piece's value.
    EXPECT_EQ(std::count(last.begin(), last.end(), "-ss"), 2); // the source's start stays before -i
    EXPECT_EQ(last.back(), "pipe:1");
}

TEST(AacTrial, SlicesComeFromTheStretchConvertedAndAreEncodedAloneAsAdts)
{
    // PlanAacTrial takes the stretch's start and length. At 19 s or with an unknown length it
    // plans no trial.
    EXPECT_TRUE(PlanAacTrial(5, 19).empty()); // too short for the trial to pay
    EXPECT_TRUE(PlanAacTrial(0, -1).empty()); // length unknown
    const auto slices = PlanAacTrial(5, 60);
    ASSERT_EQ(slices.size(), 2u);
    for (const auto& s : slices) {
        // The slices are source times inside the converted stretch, from 5 s to 5 + 60 s, not
        // times relative to its start.
        EXPECT_GE(s.start, 5);
        EXPECT_LE(s.start + s.seconds, 65);
    }
    EXPECT_LT(slices[0].start + slices[0].seconds, slices[1].start); // two places, so one pause cannot decide

    const std::vector<std::string> audio = {"-nostdin", "-ss", "5", "-i", "file:in", "-c:a", "aac", "-ac", "2",
                                            "-vn", "-t", "60", "-output_ts_offset", "10", "-f", "nut", "pipe:1"};
    const auto c = AacTrialCommand(audio, slices[1]);
    ASSERT_FALSE(c.empty());
    // The whole's -ss 5 and -t 60 are replaced, not added to. One -ss equal to the slice's
    // absolute start stays before -i, and one -t equal to the slice's length remains.
    EXPECT_EQ(std::count(c.begin(), c.end(), "-ss"), 1);
    EXPECT_LT(std::find(c.begin(), c.end(), "-ss"), std::find(c.begin(), c.end(), "-i")); // sought, not decoded to
    EXPECT_NEAR(std::stod(ValueOf(c, "-ss")), slices[1].start, 1e-6);
    EXPECT_EQ(std::count(c.begin(), c.end(), "-t"), 1);
    EXPECT_NEAR(std::stod(ValueOf(c, "-t")), slices[1].seconds, 1e-6);
    // The whole's timestamp shift is dropped, -ac is kept, and the output switches from NUT to raw
    // ADTS on the same pipe.
    EXPECT_EQ(ValueOf(c, "-output_ts_offset"), "");
    EXPECT_EQ(ValueOf(c, "-ac"), "2");
    EXPECT_EQ(ValueOf(c, "-f"), "adts");
    EXPECT_EQ(c.back(), "pipe:1");
    // A command that names no encoder, no start and no length gives an empty trial command.
    EXPECT_TRUE(AacTrialCommand({"-i", "file:in", "-f", "nut", "pipe:1"}, slices[0]).empty());
}

TEST(ConcurrentCommands, BothCommandsReadTheSameStretchAndOnlyTheWriterTagsAndMuxes)
{
    // The -ss and -t must reach both commands, the tag must reach only the writer, and libfaac
    // must be mapped to aac in the audio command.
    const ConversionPlan p =
        Plan("-i a.mp4 -ss 00:00:02 -t 5 -atag XYZW -acodec libfaac -vcodec mpeg4 -title Clip -f avi -y o.avi");
    ASSERT_TRUE(p.ok) << p.error;
    const ConcurrentCommands c = BuildConcurrentCommands(p, {"-nostdin"}, {"-f", "avi", "out.avi"});
    // The prefix passed to BuildConcurrentCommands starts both commands, and both read the same 2
    // s to 7 s stretch.
    for (const auto* cmd : {&c.audio, &c.main}) {
        EXPECT_EQ(ValueOf(*cmd, "-ss"), "2");
        EXPECT_EQ(ValueOf(*cmd, "-t"), "5");
        EXPECT_EQ((*cmd)[0], "-nostdin");
    }
    // The audio command encodes to NUT on stdout with no tag. The main command copies that audio,
    // sets the tag, encodes the video and writes out.avi.
    EXPECT_EQ(ValueOf(c.audio, "-c:a"), "aac");
    EXPECT_EQ(ValueOf(c.audio, "-tag:a"), "");
    EXPECT_EQ(ValueOf(c.audio, "-f"), "nut");
    EXPECT_EQ(c.audio.back(), "pipe:1");
    EXPECT_EQ(ValueOf(c.main, "-c:a"), "copy");
    EXPECT_EQ(ValueOf(c.main, "-tag:a"), "XYZW");
    EXPECT_EQ(ValueOf(c.main, "-c:v"), "mpeg4");
    EXPECT_EQ(c.main.back(), "out.avi");
    // The shift that carries the encoder's priming through NUT is taken back by the reader.
    EXPECT_EQ(std::stod(ValueOf(c.audio, "-output_ts_offset")), -std::stod(ValueOf(c.main, "-itsoffset")));
}

TEST(Translate, ScriptConversionToConstantRateComesFirst)
{
    // With convertFps true, the fps filter comes first and the -r 25 the command asks for is
    // applied after it.
    const auto a = AllArgs(Plan(" -i /in.avs -r 25.00 -s 320x240 -y /o.avi", VideoAndAudio(), true));
    EXPECT_EQ(ValueOf(a, "-vf"), "fps=24000/1001");
    EXPECT_EQ(ValueOf(a, "-r"), "25");
}

TEST(Translate, OddSourceSizesAreMadeEven)
{
    AvProbeResult odd = VideoAndAudio();
    odd.width = 161;
    odd.height = 121;
    const auto p = Plan(" -i /in.mp4 -vcodec libx264 -y /o.avi", odd);
    EXPECT_EQ(ValueOf(AllArgs(p), "-s"), "160x120");
    EXPECT_EQ(ValueOf(AllArgs(Plan(" -i /in.mp4 -s 721x405 -y /o.avi")), "-s"), "720x404");
}

TEST(Translate, RefusedRanges)
{
    // The refused cases are a zero length, a negative length, a start at 30 s past the 10 s
    // source, a size that is not WxH, and an unknown codec.
    EXPECT_FALSE(Plan(" -i /in.mp4 -ss 00:00:05 -t 0 -y /o.avi").ok);
    EXPECT_FALSE(Plan(" -i /in.mp4 -ss 00:00:05 -t -3 -y /o.avi").ok);
    EXPECT_FALSE(Plan(" -i /in.mp4 -ss 00:00:30 -t 5 -y /o.avi").ok); // the source lasts 10 s
    EXPECT_FALSE(Plan(" -i /in.mp4 -s big -y /o.avi").ok);
    EXPECT_FALSE(Plan(" -i /in.mp4 -vcodec nosuchcodec -y /o.avi").ok);
}

TEST(AvsScript, AcceptsTheThreeFormsTheConverterWrites)
{
    // The path keeps its inner quotes: everything between the first and last quote inside
    // DirectShowSource(...) is taken as the path.
    const auto plain =
        ParseAvsScript("LoadPlugin(\"DirectShowSource.dll\")\nDirectShowSource(\"/v/a \"b\".mkv\")\nreturn last");
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(plain.path, "/v/a \"b\".mkv");
    EXPECT_FALSE(plain.convertFps);
    // This form uses CRLF line ends and extra blanks. convertfps=true is what turns on the fps
    // conversion that Plan's last argument carries.
    const auto cfr = ParseAvsScript("LoadPlugin(\"DirectShowSource.dll\")\r\nDirectShowSource(\"/v/c.wmv\", "
                                    "fps=23.976, convertfps=true )\r\nreturn last");
    ASSERT_TRUE(cfr.ok) << cfr.error;
    EXPECT_EQ(cfr.path, "/v/c.wmv");
    EXPECT_TRUE(cfr.convertFps);
    const auto vfr = ParseAvsScript("LoadPlugin(\"DirectShowSource.dll\")\nDirectShowSource(\"/v/d.mov\", fps=23.976, "
                                    "convertfps=false )\nreturn last\n");
    ASSERT_TRUE(vfr.ok) << vfr.error;
    EXPECT_FALSE(vfr.convertFps);
}

TEST(AvsScript, RefusesEverythingElse)
{
    // The refused scripts are an empty one, no LoadPlugin, another source function, another
    // plugin, fps without convertfps, an empty path, and an extra line between the source and
    // return.
    for (const char* text :
         {"", "DirectShowSource(\"/v/a.mkv\")",
          "LoadPlugin(\"DirectShowSource.dll\")\nAVISource(\"/v/a.avi\")\nreturn last",
          "LoadPlugin(\"evil.dll\")\nDirectShowSource(\"/v/a.mkv\")\nreturn last",
          "LoadPlugin(\"DirectShowSource.dll\")\nDirectShowSource(\"/v/a.mkv\", fps=30)\nreturn last",
          "LoadPlugin(\"DirectShowSource.dll\")\nDirectShowSource(\"\")\nreturn last",
          "LoadPlugin(\"DirectShowSource.dll\")\nDirectShowSource(\"/v/a.mkv\")\nTrim(0,10)\nreturn last"})
        EXPECT_FALSE(ParseAvsScript(text).ok) << text;
}

TEST(AvsScript, MediaFileNamedLikeAScriptIsNotReadWhole)
{
    // A sparse 512 MB file costs no disk; reading it whole would show in the peak memory.
    acmtest::TempDir dir;
    const std::string path = dir.file("film.avs");
    // resize_file needs an existing file, so an empty one is created first and then extended to
    // 512 MB.
    std::ofstream(path).close();
    std::filesystem::resize_file(path, 512ull << 20);
    // ru_maxrss is a peak, so it can only grow. On Linux it is in kilobytes, so the check below
    // allows a 32 MB rise, far less than the 512 MB that reading the whole file would take.
    rusage before = {}, after = {};
    ::getrusage(RUSAGE_SELF, &before);
    const AvsSource r = ReadAvsScript(path);
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("too large"), std::string::npos) << r.error;
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "kilobytes";
}

TEST(Progress, ParsesFfmpegBlocksAndPrintsBothLayouts)
{
    ProgressParser parser;
    const char* block[] = {"frame=120",
                           "fps=60.0",
                           "stream_0_0_q=2.0",
                           "bitrate= 873.8kbits/s",
                           "total_size=524288",
                           "out_time_us=4800000",
                           "out_time_ms=4800000",
                           "out_time=00:00:04.800000",
                           "speed=2x"};
    // Only the progress= line closes a block, so feedLine returns false for every field before it.
    for (const char* line : block)
        EXPECT_FALSE(parser.feedLine(line));
    EXPECT_TRUE(parser.feedLine("progress=continue"));
    EXPECT_FALSE(parser.state().end);
    // The time printed is the value passed in, 10 + 4.8 = 14.80, not the parsed 4.8. total_size of
    // 524288 bytes prints as 512kB.
    const std::string v = FormatProgressLine(parser.state(), true, 10 + parser.state().outTimeSeconds);
    EXPECT_EQ(v, "frame= 120 fps= 60 q=2.0 size=512kB time=14.80 bitrate=873.8kbits/s\n");
    int seconds = -1;
    // The blank after "frame=" and "fps=" splits each of those fields into two words, so time= is
    // always the seventh word. A reader that skips six words finds it, and here reads 14.
    EXPECT_EQ(std::sscanf(v.c_str(), "%*s %*s %*s %*s %*s %*s time=%d", &seconds), 1);
    EXPECT_EQ(seconds, 14);
    const std::string a = FormatProgressLine(parser.state(), false, 4.8);
    // The audio layout has only the size, time and bitrate fields. "size= 512kB" is two words, so
    // time= is the third.
    EXPECT_EQ(a, "size= 512kB time=4.80 bitrate=873.8kbits/s\n");
    EXPECT_EQ(std::sscanf(a.c_str(), "%*s %*s time=%d", &seconds), 1);
    EXPECT_EQ(seconds, 4);
}

} // namespace

TEST(Translate, TwoPassesWhereTheEncoderHasThem)
{
    struct Case
    {
        const char* options;
        int passes;
        const char* note; // empty: none about passes
    };
    // MPEG-4, H.264 and the DVD target get two passes; wmv2 falls back to one with a note. -passes
    // 1 and a missing -passes both give one. -passes itself never reaches the arguments; only
    // p.passes carries it.
    for (const Case& c : {Case{" -i /in.mp4 -b 900k -vcodec mpeg4 -passes 2 -y /o.avi", 2, ""},
                          Case{" -i /in.mp4 -b 900k -vcodec h264 -passes 2 -y /o.mp4", 2, ""},
                          Case{" -i /in.mp4 -b 900k -target pal-dvd -passes 2 -y /o.mpg", 2, ""},
                          Case{" -i /in.mp4 -b 900k -vcodec wmv2 -passes 2 -y /o.wmv", 1, "wmv2 has no second pass"},
                          Case{" -i /in.mp4 -b 900k -vcodec mpeg4 -passes 1 -y /o.avi", 1, ""},
                          Case{" -i /in.mp4 -b 900k -vcodec mpeg4 -y /o.avi", 1, ""}}) {
        SCOPED_TRACE(c.options);
        const auto p = Plan(c.options);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.passes, c.passes);
        EXPECT_FALSE(Has(AllArgs(p), "-passes"));
        // An empty note means the case checks no note about passes.
        if (*c.note)
            EXPECT_TRUE(NoteMentions(p, c.note));
    }
    // libx264 takes -pass and -passlogfile with the prefix as given. libx265 takes both through
    // -x265-params, with ".log" appended to the prefix.
    EXPECT_EQ(TwoPassArgs("libx264", 1, "/d/pass"), (std::vector<std::string>{"-pass", "1", "-passlogfile", "/d/pass"}));
    EXPECT_EQ(TwoPassArgs("libx265", 2, "/d/pass"),
              (std::vector<std::string>{"-x265-params", "pass=2:stats=/d/pass.log"}));
    // Three passes is refused, and the error names the allowed values.
    const auto bad = Plan(" -i /in.mp4 -vcodec mpeg4 -passes 3 -y /o.avi");
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("-passes takes 1 or 2"), std::string::npos) << bad.error;
}
