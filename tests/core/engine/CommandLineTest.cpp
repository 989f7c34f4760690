/*
 * Tests BuildCommandLine, which turns a prepared MediaItem into an EncoderCommand: the text form,
 * the argument vector, the extension, a total in seconds, a result flag, and for Flash an HTML
 * player page. A worked DIVX job is checked byte for byte. A table then covers every format tail
 * and variant, and further tests cover unknown formats, video-only and audio-only jobs, range
 * arithmetic, capping of huge lengths, shell characters in paths, script input, player-page
 * escaping, and every profile PrepareJob makes from OutputFormats. Many checks compare args with
 * splitText(text), so the two forms cannot drift apart.
 */
#include "engine/CommandLine.h"
#include "engine/JobPreparation.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The job of the worked example: "DIVX Video" of "To AVI/DIVX/XVID", a 125-second source.
MediaItem divxJob()
{
    MediaItem job;
    job.srcPath = "/home/u/clip.mpg";
    job.outPath = "/home/u/out/clip";
    job.avsPath = "/opt/zem/zem.avs";
    job.formatId = 1;
    job.hasVideo = 1;
    job.hasAudio = 1;
    // A duration of 126 gives P = 126 whole seconds. The 0 to 2:06 range is then capped to -t 125
    // (P − 1), while totalSeconds stays 126.
    job.source.duration = 126.0;
    job.startTime = "00:00:00";
    job.endTime = "00:02:06";
    MediaDesc& o = job.output;
    o.variant = 1;
    o.videoCodec = "divx";
    o.audioCodec = "libmp3lame";
    o.videoBitrate = 1150;
    o.frameRate = 29.97;
    o.width = 320;
    o.height = 240;
    o.audioBitrate = 192;
    o.sampleRate = 44100;
    o.channels = 2;
    o.volume = 256;
    return job;
}

// Splits the text form the way a plain command-line parser would (blanks separate, double quotes
// group). For jobs without quotes inside values this must give exactly the argument vector.
std::vector<std::string> splitText(const std::string& text)
{
    std::vector<std::string> out;
    std::string cur;
    bool inArg = false, inQuote = false;
    for (char c : text) {
        // A quote toggles grouping and also marks an argument as started, so "" on its own yields
        // an empty argument. No escapes are recognised.
        if (c == '"') {
            inQuote = !inQuote;
            inArg = true;
        } else if (c == ' ' && !inQuote) {
            if (inArg)
                out.push_back(cur);
            cur.clear();
            inArg = false;
        } else {
            cur += c;
            inArg = true;
        }
    }
    if (inArg)
        out.push_back(cur);
    return out;
}

} // namespace

TEST(BuildCommandLine, ReproducesTheWorkedExampleByteForByte)
{
    // With false the input is srcPath; with true it is avsPath.
    EncoderCommand cmd = BuildCommandLine(divxJob(), "/opt/zem/", false);
    EXPECT_EQ(cmd.result, 1);
    // The text opens with the quoted program path, which is the base folder plus "acm", and then
    // the fixed kEncoderToken.
    EXPECT_EQ(cmd.text,
              "\"/opt/zem/acm\" yvvqoq-jdzbeykxgwt-fqjc  -async 24 -vsync 24 -i \"/home/u/clip.mpg\" -b 1150k -s "
              "320x240 -r 29.97 -scodec copy  -ab 192.00k  -ac 2 -ar 44100.00 -vol 256 -ss 00:00:00 -t 125 -f avi "
              "-vcodec  mpeg4 -vtag divx  -aspect 4:3  -acodec libmp3lame -y \"/home/u/out/clip.avi\"");
    EXPECT_EQ(cmd.totalSeconds, 126);
    EXPECT_EQ(cmd.extension, ".avi");
    // traceText is the text from the "-i \"" on, without the program path and the token.
    EXPECT_EQ(cmd.traceText(), cmd.text.substr(cmd.text.find("-i \"")));
    EXPECT_EQ(cmd.args, splitText(cmd.text));
}

namespace {

// Each row picks a format and variant and gives the expected tail. "VC" stands where the tail just
// echoes videoCodec. The rows with an aspect show that a set aspect adds nothing to the tail; the
// -aspect 4:3 in the first AVI tails is fixed text.
struct TailCase
{
    const char* name;
    int formatId;
    int variant;
    const char* videoCodec;
    const char* aspect;
    const char* tail; // everything after " -t 9", up to the output path
    const char* extension;
};

// Every format tail and every preset variant, with the output path left out.
const TailCase kTails[] = {
    {"AviXvid", 1, 0, "libxvid", "", " -f avi -vcodec libxvid -vtag xvid  -aspect 4:3  -acodec AC", ".avi"},
    {"AviDivx", 1, 1, "divx", "", " -f avi -vcodec  mpeg4 -vtag divx  -aspect 4:3  -acodec AC", ".avi"},
    {"AviMp43", 1, 2, "msmpeg4", "", " -f avi -vcodec msmpeg4 -vtag MP43  -aspect 4:3  -acodec AC", ".avi"},
    {"AviPlainWithAspect", 1, -1, "libx264", "16:9", " -f avi -vcodec libx264 -acodec AC", ".avi"},
    {"WmvWmv2", 2, 2, "wmv2", "", " -vcodec wmv2 -acodec AC", ".wmv"},
    {"WmvWmv1Asf", 2, 3, "wmv1", "", " -vcodec wmv1 -acodec AC  -f asf ", ".wmv"},
    {"AsfVideo", 2, 4, "msmpeg4v2", "", " -vcodec msmpeg4v2 -acodec AC  -f asf ", ".asf"},
    {"Xbox360", 2, 4, "wmv2", "", " -vcodec wmv2 -acodec AC  -f asf ", ".wmv"},
    {"MpegTarget", 3, 5, "pal-dvd", "", " -target pal-dvd -acodec AC -mbd 2 ", ".mpg"},
    {"MpegPlain2", 3, 0, "mpeg2video", "", " -vcodec mpeg2video -acodec AC -mbd 2 ", ".mpg"},
    {"MpegPlain1", 3, 0, "mpeg1video", "", " -vcodec mpeg1video -acodec AC -mbd 2 ", ".mpg"},
    {"Ipod0", 4, 0, "VC", "", " -f mp4  -vcodec VC -acodec AC -qmin 10 -qmax 31 -maxrate 768k ", ".m4v"},
    {"Ipod1", 4, 1, "VC", "", " -f mp4  -vcodec VC -acodec AC -qmin 10 -qmax 31 -maxrate 768k ", ".m4v"},
    {"Ipod2", 4, 2, "VC", "", " -f mp4  -vcodec VC -acodec AC -qmin 2 -qmax 31 -maxrate 768k  ", ".m4v"},
    {"Ipod3", 4, 3, "VC", "", " -f mp4  -vcodec VC -acodec AC -qmin 2 -qmax 31 -maxrate 768k  ", ".m4v"},
    {"Ipod4", 4, 4, "VC", "",
     " -f mp4  -vcodec VC -acodec AC -qmin 2 -qmax 31 -level 13 -g 250 -coder 0 -maxrate 6000k -bufsize 6M ", ".m4v"},
    {"Ipod5", 4, 5, "VC", "",
     " -f mp4  -vcodec VC -acodec AC -qmin 2 -qmax 31 -level 13 -g 250 -coder 0 -maxrate 6000k -bufsize 6M ", ".m4v"},
    {"Ipod6", 4, 6, "VC", "",
     " -f mp4  -vcodec VC -acodec AC -qmin 10 -qmax 31 -level 21 -g 250 -coder 0 -maxrate 6000k -bufsize 6M ", ".m4v"},
    {"Ipod7", 4, 7, "VC", "",
     " -f mp4  -vcodec VC -acodec AC -qmin 10 -qmax 31 -level 21 -g 250 -coder 0 -maxrate 6000k -bufsize 6M ", ".m4v"},
    {"Ipod8", 4, 8, "VC", "",
     " -f mp4  -vcodec VC -acodec AC -g 250 -coder 0  -level 30 -qmin 10 -qmax 51 -maxrate 10000k -bufsize 10M ",
     ".m4v"},
    {"Ipod9", 4, 9, "VC", "",
     " -f mp4  -vcodec VC -acodec AC -g 250 -coder 0  -level 30 -qmin 10 -qmax 51 -maxrate 10000k -bufsize 10M ",
     ".m4v"},
    {"Ipod10", 4, 10, "VC", "", " -f mp4  -vcodec VC -acodec AC -mbd 2 -cmp 2 -subcmp 2 -g 250 -qmin 10 -qmax 51",
     ".m4v"},
    {"Ipod11", 4, 11, "VC", "", " -f mp4  -vcodec VC -acodec AC -maxrate 5000k -bufsize 5M ", ".m4v"},
    {"Ipod12Mov", 4, 12, "VC", "", " -f mov  -vcodec VC -acodec AC -qmin 10 -qmax 31 -maxrate 768k ", ".mov"},
    {"Ipod13", 4, 13, "VC", "", " -f mp4  -vcodec VC -acodec AC -qmin 10 -qmax 31 -maxrate 768k ", ".m4v"},
    {"IpodNoPreset", 4, 14, "VC", "", " -f mp4  -vcodec VC -acodec AC", ".m4v"},
    {"Mobile3gp", 9, 0, "VC", "", " -vcodec VC -acodec AC -f 3gp ", ".3gp"},
    {"Mobile3g2", 9, 1, "VC", "", " -vcodec VC -acodec AC -f 3g2 ", ".3g2"},
    {"MobileAvi2", 9, 2, "VC", "", " -vcodec VC -acodec AC -f avi ", ".avi"},
    {"MobileAvi3", 9, 3, "VC", "", " -vcodec VC -acodec AC -f avi ", ".avi"},
    {"MobileWmv", 9, 4, "VC", "", " -vcodec VC -acodec AC", ".wmv"},
    {"Mp4Mp4", 5, 5, "VC", "", " -vcodec VC -acodec AC -f mp4 ", ".mp4"},
    {"Mp4Mp4Six", 5, 6, "VC", "", " -vcodec VC -acodec AC -f mp4 ", ".mp4"},
    {"MobileMpg", 9, 7, "VC", "", " -vcodec VC -acodec AC", ".mpg"},
    {"MobileMov", 9, 8, "VC", "", " -vcodec VC -acodec AC", ".mov"},
    {"MobileNoExtension", 9, 9, "VC", "", " -vcodec VC -acodec AC", ""},
    {"FlashSwf", 6, 0, "swf", "", " -g 0 -f swf -acodec AC -sameq ", ".swf"},
    {"FlashFlv", 6, 1, "flv", "", " -f flv -vcodec flv -acodec AC -sameq ", ".flv"},
    {"MovCodec", 7, 2, "libx264", "", " -threads 2  -f mov -vcodec libx264 -acodec AC", ".mov"},
    {"MovMpeg4", 7, 1, "divx", "", " -threads 2  -f mov -vcodec  mpeg4  -acodec AC", ".mov"},
    {"Psp0", 8, 0, "VC", "", " -vcodec VC -acodec AC -f psp ", ".mp4"},
    {"Psp1", 8, 1, "VC", "", " -vcodec VC -acodec AC -maxrate 1500k -g 250 -coder 1   -f psp ", ".mp4"},
    {"Psp2", 8, 2, "VC", "", " -vcodec VC -acodec AC -maxrate 1500k -g 250 -coder 1   -f psp ", ".mp4"},
    {"Psp3", 8, 3, "VC", "",
     " -vcodec VC -acodec AC -flags +loop -cmp +chroma -partitions +parti4x4+partp8x8+partb8x8 -flags2 "
     "+mixed_refs+brdo -me umh -subq 7 -trellis 2 -bidir_refine 1 -refs 2 -bf 1 -b_strategy 1 -coder 1 -me_range 16 "
     "-g 300 -keyint_min 25 -sc_threshold 40 -i_qfactor 0.71 -bt 48k -maxrate 768k -bufsize 10M -rc_eq "
     "\"blurCplx^(1-qComp)\" -qcomp 0.6 -qmin 10 -qmax 51 -qdiff 4 -level 21  -f psp ",
     ".mp4"},
    {"Psp4", 8, 4, "VC", "",
     " -vcodec VC -acodec AC -g 250 -coder 1 -bufsize 10M -qmin 10 -qmax 51 -sameq -maxrate 6000k -f psp ", ".mp4"},
    {"Psp5", 8, 5, "VC", "", " -vcodec VC -acodec AC -maxrate 768k  -f psp ", ".mp4"},
    {"Psp6", 8, 6, "VC", "", " -vcodec VC -acodec AC -qscale 4 -bitexact -maxrate 768k  -f psp ", ".mp4"},
    {"Psp7", 8, 7, "VC", "", " -vcodec VC -acodec AC -qscale 7 -bitexact -maxrate 768k  -f psp ", ".mp4"},
    {"Psp8", 8, 8, "VC", "", " -vcodec VC -acodec AC -qscale 10 -bitexact -maxrate 768k  -f psp ", ".mp4"},
    {"Psp9", 8, 9, "VC", "", " -vcodec VC -acodec AC -maxrate 1500k -g 250 -coder 1 -qscale 25 -bitexact  -f psp ",
     ".mp4"},
    {"Psp10", 8, 10, "VC", "", " -vcodec VC -acodec AC -f psp ", ".mp4"},
    {"Psp11", 8, 11, "VC", "",
     " -vcodec VC -acodec AC -mbd rd -flags 4mv+trell+aic+qprd+mv0 -cmp 2 -subcmp 2 -flags2 dct8x8+skiprd -level 41 "
     "-bf 3 -f mp4 ",
     ".mp4"},
    {"Psp12", 8, 12, "VC", "", " -vcodec VC -acodec AC -g 250 -coder 1 -bufsize 6M -sameq  -f mp4 ", ".mp4"},
    {"Psp13", 8, 13, "VC", "", " -vcodec VC -acodec AC -g 250 -coder 1 -bufsize 6M -sameq  -f mp4 ", ".mp4"},
    {"WiiFlv", 22, 1, "mjpeg", "", " -vcodec mjpeg -acodec AC -f flv ", ".flv"},
    {"WiiAvi", 22, 2, "mjpeg", "", " -vcodec mjpeg -acodec AC -f avi -sameq ", ".avi"},
    {"WiiMov", 22, 3, "mjpeg", "", " -vcodec mjpeg -acodec AC -sameq ", ".mov"},
    {"WiiOther", 22, 0, "mjpeg", "", " -vcodec mjpeg -acodec AC", ""},
};

class FormatTail : public ::testing::TestWithParam<TailCase>
{
};

} // namespace

TEST_P(FormatTail, WritesTheTailAndExtensionOfItsVariant)
{
    const TailCase& c = GetParam();
    MediaItem job = divxJob();
    job.hasVideo = 0; // keeps the head short: only the audio part and the range precede the tail
    // With no video, audioDuration sets P = 10, giving -t 9 and a total of 10. Clearing the marks
    // drops -ss.
    job.source.audioDuration = 10.0;
    job.startTime.clear();
    job.endTime.clear();
    job.formatId = c.formatId;
    job.output.variant = c.variant;
    job.output.videoCodec = c.videoCodec;
    job.output.audioCodec = "AC";
    job.output.aspect = c.aspect;

    EncoderCommand cmd = BuildCommandLine(job, "/p/", false);
    ASSERT_EQ(cmd.result, 1);
    const std::string head = "\"/p/acm\" yvvqoq-jdzbeykxgwt-fqjc  -async 24 -vsync 24 -i \"/home/u/clip.mpg\" -ab "
                             "192.00k  -ac 2 -ar 44100.00 -vol 256 -t 9";
    // The tail is followed by -y and the quoted output path plus the extension; rows with an empty
    // extension leave the path bare.
    EXPECT_EQ(cmd.text, head + c.tail + " -y \"/home/u/out/clip" + c.extension + "\"");
    EXPECT_EQ(cmd.extension, c.extension);
    EXPECT_EQ(cmd.totalSeconds, 10);
    EXPECT_EQ(cmd.args, splitText(cmd.text));
}

INSTANTIATE_TEST_SUITE_P(AllFormats, FormatTail, ::testing::ValuesIn(kTails),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuildCommandLine, FailsForFormatNumbersAndFlashVariantsWithoutATail)
{
    // Formats with no tail give result 0, no extension, and no " -y " output part, yet the head
    // built so far, with -t 125, still reaches traceText. Flash variant 2 fails the same way.
    for (int formatId : {0, 10, 11, 21, 23, -1}) {
        MediaItem job = divxJob();
        job.formatId = formatId;
        EncoderCommand cmd = BuildCommandLine(job, "/p/", false);
        EXPECT_EQ(cmd.result, 0) << formatId;
        EXPECT_EQ(cmd.extension, "");
        EXPECT_EQ(cmd.text.find(" -y "), std::string::npos);
        EXPECT_NE(cmd.traceText().find("-t 125"), std::string::npos) << "what was built is still traced";
    }
    MediaItem flash = divxJob();
    flash.formatId = 6;
    flash.output.variant = 2;
    EXPECT_EQ(BuildCommandLine(flash, "/p/", false).result, 0);
}

TEST(BuildCommandLine, VideoOnlyAudioOnlyTagsAndRangeRules)
{
    // Video only: the aspect follows -r, the title is quoted after -scodec copy, and no -ab part
    // appears.
    MediaItem job = divxJob();
    job.hasAudio = 0;
    job.output.title = "T";
    job.output.aspect = "16:9";
    EncoderCommand v = BuildCommandLine(job, "/p/", false);
    EXPECT_NE(v.text.find(" -r 29.97 -aspect 16:9 -scodec copy  -title \"T\"  -vol 256"), std::string::npos) << v.text;
    EXPECT_EQ(v.text.find(" -ab "), std::string::npos);

    // Audio only: author and comment are quoted after -ar, and neither -b nor -scodec appears.
    job = divxJob();
    job.hasVideo = 0;
    job.source.audioDuration = 61.7; // P = 61
    job.output.author = "A b";
    job.output.comment = "C";
    job.startTime.clear();
    job.endTime.clear();
    EncoderCommand a = BuildCommandLine(job, "/p/", false);
    EXPECT_NE(a.text.find(" -ar 44100.00 -author \"A b\" -comment \"C\" -vol 256 -t 60 -f avi"), std::string::npos)
        << a.text;
    EXPECT_EQ(a.text.find(" -b "), std::string::npos);
    EXPECT_EQ(a.text.find(" -scodec "), std::string::npos);
    EXPECT_EQ(a.totalSeconds, 61);
    EXPECT_EQ(a.args, splitText(a.text));

    struct Range
    {
        const char* start;
        const char* end;
        const char* lengthOption;
        int total;
    };
    // -t is end minus start, capped at P − 1 (125 here), and is P − 1 when there is no end mark.
    // totalSeconds is the end mark when one is set, else P. So 1:00 to 1:30 gives -t 30 and a
    // total of 90, and 0:05 with no end gives -t 125 and 126.
    const Range ranges[] = {
        {"00:00:10", "00:00:10", " -ss 00:00:10 -t 0 ", 10},     // equal marks: length 0
        {"00:00:00", "01:00:00", " -ss 00:00:00 -t 125 ", 3600}, // end past the play length
        {"00:01:00", "00:01:30", " -ss 00:01:00 -t 30 ", 90},
        {"", "00:00:20", " -t 20 ", 20}, // unreadable start counts as 0
        {"00:00:05", "", " -ss 00:00:05 -t 125 ", 126},
    };
    for (const Range& r : ranges) {
        job = divxJob();
        job.startTime = r.start;
        job.endTime = r.end;
        EncoderCommand c = BuildCommandLine(job, "/p/", false);
        // Each length option must sit just before the "-f avi" of this format's tail.
        EXPECT_NE(c.text.find(std::string(r.lengthOption) + "-f avi"), std::string::npos) << c.text;
        EXPECT_EQ(c.totalSeconds, r.total) << r.start << " " << r.end;
    }
}

TEST(BuildCommandLine, LengthsBeyondAHundredHoursAreCapped)
{
    // Such a record never comes from the probe, but the length arithmetic must stay in range.
    for (const double stored : {1e15 + 1, 1e300}) {
        // Both stored values exceed 100 hours, so P is capped at 360001, giving -t 360000 and a
        // total of 360001.
        MediaItem job = divxJob();
        job.startTime.clear();
        job.endTime.clear();
        job.source.duration = stored;
        const EncoderCommand c = BuildCommandLine(job, "/p/", false);
        EXPECT_NE(c.text.find(" -t 360000 -f avi"), std::string::npos) << c.text;
        EXPECT_EQ(c.totalSeconds, 360001);
    }
}

TEST(BuildCommandLine, FileNamesWithShellCharactersStayOneArgument)
{
    MediaItem job = divxJob();
    // The path mixes quotes, $, *, a backslash, apostrophes and spaces, and each must reach args
    // untouched.
    job.srcPath = "/tmp/my \"odd\" $HOME *.mp4 back\\slash 'q'.avi";
    job.outPath = "/tmp/out dir/it's $x*";
    EncoderCommand cmd = BuildCommandLine(job, "/opt/z em/", false);
    ASSERT_EQ(cmd.result, 1);
    // args[0] is the program path even with a space in it, args[1] is the token, and the last two
    // are -y and the output path with its extension.
    EXPECT_EQ(cmd.args.front(), "/opt/z em/acm");
    EXPECT_EQ(cmd.args[1], kEncoderToken);
    auto input = std::find(cmd.args.begin(), cmd.args.end(), "-i");
    ASSERT_NE(input, cmd.args.end());
    EXPECT_EQ(*(input + 1), job.srcPath);
    EXPECT_EQ(cmd.args.back(), "/tmp/out dir/it's $x*.avi");
    EXPECT_EQ(cmd.args[cmd.args.size() - 2], "-y");
    // The text form keeps the path verbatim, as the trace shows it.
    EXPECT_NE(cmd.text.find("-i \"" + job.srcPath + "\""), std::string::npos);
}

TEST(BuildCommandLine, ScriptInputAndTraceStartAfterTheProgramPath)
{
    MediaItem job = divxJob();
    // true makes avsPath the input, and the trace still starts at -i whatever the base folder is
    // called.
    EncoderCommand cmd = BuildCommandLine(job, "/srv/my-items/", true);
    // rfind(…, 0) == 0 is a starts-with test.
    EXPECT_EQ(cmd.traceText().rfind("-i \"/opt/zem/zem.avs\" -b 1150k", 0), 0u) << cmd.traceText();
}

TEST(BuildCommandLine, FlashPlayerPageEscapesWhatItInserts)
{
    MediaItem job = divxJob();
    // Flash variant 1 with flv builds a player page whose path is outPath plus "-player.html".
    job.formatId = 6;
    job.output.variant = 1;
    job.output.videoCodec = "flv";
    job.outPath = "/o/a\"b<c>&'d";
    EncoderCommand cmd = BuildCommandLine(job, "/p/", false);
    ASSERT_EQ(cmd.result, 1);
    EXPECT_EQ(cmd.playerPagePath, "/o/a\"b<c>&'d-player.html");
    const std::string& page = cmd.playerPage;
    EXPECT_NE(page.find("<title>Zem Video Converter Pro-file:///p/index.html</title>"), std::string::npos) << page;
    // The output is named by its file name beside the page: an address with every odd byte as %XX,
    // and a text with the HTML characters escaped.
    EXPECT_NE(page.find("<a href=\"a%22b%3Cc%3E%26%27d.flv\">a&quot;b&lt;c&gt;&amp;&#39;d.flv</a>"), std::string::npos)
        << page;
    EXPECT_NE(page.find("<video id=\"player\" src=\"a%22b%3Cc%3E%26%27d.flv\""), std::string::npos) << page;
    // No raw "<c>" and no "/o/" appear: every inserted name is escaped, and only the bare file
    // name is used.
    EXPECT_EQ(page.find("<c>"), std::string::npos);
    EXPECT_EQ(page.find("/o/"), std::string::npos) << "the page names no folder";
}

TEST(BuildCommandLine, EveryProfileOfTheTableBuildsWithAnExtension)
{
    // Only the fields PrepareJob does not fill are set; each profile then sets the rest.
    MediaItem source;
    source.srcPath = "/in/clip.mkv";
    source.hasVideo = 1;
    source.hasAudio = 1;
    source.source.width = 160;
    source.source.height = 120;
    source.source.duration = 4.0;
    int count = 0;
    for (int f = 0; f < static_cast<int>(OutputFormats().size()); ++f) {
        for (const OutputProfile& p : OutputFormats()[f].rows) {
            MediaItem job = source;
            // FormatIdOf maps the table index f to the formatId that BuildCommandLine reads.
            PrepareJob(job, {"/out/", "00:00:00", "00:00:04", p, FormatIdOf(f), "/d/"});
            EncoderCommand cmd = BuildCommandLine(job, "/p/", false);
            EXPECT_EQ(cmd.result, 1) << p.name;
            EXPECT_FALSE(cmd.extension.empty()) << p.name;
            EXPECT_EQ(cmd.args, splitText(cmd.text)) << p.name;
            ++count;
        }
    }
    // 81 is the number of profile rows across all formats, so adding or removing a row changes it.
    EXPECT_EQ(count, 81);
}
