#include "ConcurrentAudio.h"

#include "ContainerRules.h"
#include "FfmpegRun.h"

namespace {

using Args = std::vector<std::string>;

// NUT cannot store a negative time, yet an encoder's first packets start before zero (its priming
// samples, which the output container keeps as an edit or a shift). The audio ffmpeg moves every
// time forward by kConcurrentCarrySeconds and the reading ffmpeg moves it back, so each packet
// arrives at the time the encoder gave it. Far beyond any encoder's delay.
const std::string kCarryOffset = std::to_string(static_cast<int>(kConcurrentCarrySeconds));

} // namespace

bool EncodesAudioConcurrently(const ConversionPlan& plan, bool serialOnly)
{
    // Starting a second ffmpeg costs about a tenth of a second of processor time, and one ffmpeg already
    // overlaps some audio work with its threaded video decoder. Only ffmpeg's AAC encoder, which takes
    // over a core-second for half a minute of stereo (about what the video takes), gains from its own
    // process; MP3 at half that cost converts no faster, and AC-3, MP2, WMA or PCM cost a fifth of it.
    if (serialOnly || !plan.outVideo || !plan.outAudio || plan.amrAudio || plan.audioEncoder != "aac")
        return false;
    return MuxerHolds("nut", plan.audioEncoder);
}

ConcurrentCommands BuildConcurrentCommands(const ConversionPlan& plan, const Args& head, const Args& outputArgs)
{
    Args source = head;
    AppendArgs(source, plan.inputArgs);
    source.insert(source.end(), {"-i", "file:" + plan.mediaInput});

    // A codec tag names the stream in the output container; NUT has tags of its own.
    Args encode;
    Args tag;
    for (size_t i = 0; i < plan.audioArgs.size(); ++i) {
        if (plan.audioArgs[i] == "-tag:a" && i + 1 < plan.audioArgs.size()) {
            tag = {"-tag:a", plan.audioArgs[++i]};
            continue;
        }
        encode.push_back(plan.audioArgs[i]);
    }

    ConcurrentCommands c;
    c.audio = source;
    AppendArgs(c.audio, plan.targetArgs);
    AppendArgs(c.audio, encode);
    c.audio.push_back("-vn");
    AppendArgs(c.audio, plan.commonArgs);
    c.audio.insert(c.audio.end(), {"-output_ts_offset", kCarryOffset, "-f", "nut", "pipe:1"});

    c.main = source;
    // Taken by time, not from the start of what arrives: the pipe's first packet is not time zero.
    c.main.insert(c.main.end(),
                  {"-itsoffset", "-" + kCarryOffset, "-seek_timestamp", "1", "-f", "nut", "-i", "pipe:0"});
    AppendArgs(c.main, plan.targetArgs);
    AppendArgs(c.main, plan.videoArgs);
    // The priming packets lie before zero; a copy drops them unless told otherwise.
    c.main.insert(c.main.end(), {"-map", "1:a:0", "-c:a", "copy", "-copypriorss:a", "1"});
    AppendArgs(c.main, tag);
    AppendArgs(c.main, plan.writerArgs);
    AppendArgs(c.main, plan.commonArgs);
    AppendArgs(c.main, outputArgs);
    return c;
}
