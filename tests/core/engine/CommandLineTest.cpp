#include "engine/CommandLine.h"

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
    EncoderCommand cmd = BuildCommandLine(divxJob(), "/opt/zem/", false);
    EXPECT_EQ(cmd.result, 1);
    EXPECT_EQ(cmd.text,
              "\"/opt/zem/acm\" yvvqoq-jdzbeykxgwt-fqjc  -async 24 -vsync 24 -i \"/home/u/clip.mpg\" -b 1150k -s "
              "320x240 -r 29.97 -scodec copy  -ab 192.00k  -ac 2 -ar 44100.00 -vol 256 -ss 00:00:00 -t 125 -f avi "
              "-vcodec  mpeg4 -vtag divx  -aspect 4:3  -acodec libmp3lame -y \"/home/u/out/clip.avi\"");
    EXPECT_EQ(cmd.totalSeconds, 126);
    EXPECT_EQ(cmd.extension, ".avi");
    EXPECT_EQ(cmd.traceText(), cmd.text.substr(cmd.text.find("-i \"")));
    EXPECT_EQ(cmd.args, splitText(cmd.text));
}
