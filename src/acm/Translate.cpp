#include "Translate.h"

#include "CodecMapping.h"
#include "ContainerRules.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using Args = std::vector<std::string>;

// Appends `-<option> a,b,c` when there is any filter at all.
void appendFilterChain(Args& args, const char* option, const std::vector<std::string>& filters)
{
    if (filters.empty())
        return;
    std::string chain;
    for (const auto& f : filters)
        chain += (chain.empty() ? "" : ",") + f;
    args.insert(args.end(), {option, chain});
}

// Chooses the muxer and which streams the output gets.
bool planContainer(const LegacySettings& s, const LegacyCommand& command, const AvProbeResult& source,
                   ConversionPlan& plan, std::string* why)
{
    std::string muxer = ChooseMuxer(s, command.output, why);
    if (muxer.empty())
        return false;

    plan.outVideo = source.hasVideo && !s.noVideo;
    plan.outAudio = source.hasAudio && !s.noAudio;
    if (!plan.outVideo && !plan.outAudio) {
        *why = "the source has no stream to convert";
        return false;
    }
    if (muxer == "psp" && !(plan.outVideo && plan.outAudio)) {
        // The PSP muxer insists on one video and one audio stream; its container is MP4.
        plan.notes.push_back("PSP container needs both video and audio; writing plain MP4 for this source");
        muxer = "mp4";
    }
    plan.muxer = muxer;
    return true;
}

} // namespace

bool PlanRange(const std::string& startText, const std::string& lengthText, const AvProbeResult& source,
               ConversionPlan& plan, std::string* why)
{
    if (!startText.empty()) {
        const double start = ParseLegacyTime(startText);
        if (start < 0) {
            *why = "start time '" + startText + "' for -ss is not valid";
            return false;
        }
        plan.startSeconds = start;
        if (start > 0)
            plan.inputArgs = {"-ss", FormatLegacyNumber(start)};
    }
    if (!lengthText.empty()) {
        const double len = ParseLegacyTime(lengthText);
        if (len < 0 && lengthText.find('-') == std::string::npos) {
            *why = "length '" + lengthText + "' for -t is not valid";
            return false;
        }
        if (len <= 0) {
            *why = "nothing to convert: the length given with -t is " + lengthText + " seconds";
            return false;
        }
        plan.lengthSeconds = len;
        plan.commonArgs.insert(plan.commonArgs.end(), {"-t", FormatLegacyNumber(len)});
    }
    if (source.durationSeconds > 0 && plan.startSeconds >= source.durationSeconds) {
        *why = "start time " + FormatLegacyNumber(plan.startSeconds) + " s lies beyond the end of the source (" +
               FormatLegacyNumber(source.durationSeconds) + " s)";
        return false;
    }
    return true;
}

namespace {

// The frame size asked for, or the source's rounded down to even sizes where the codec needs them.
void appendFrameSize(const LegacySettings& s, const AvProbeResult& source, const TargetInfo* target,
                     const std::string& encoder, Args& v, std::vector<std::string>& notes)
{
    if (s.width > 0) {
        int w = s.width, h = s.height;
        if (encoder != "rawvideo" && ((w & 1) || (h & 1))) {
            w &= ~1;
            h &= ~1;
            notes.push_back("frame size " + std::to_string(s.width) + "x" + std::to_string(s.height) + " rounded to " +
                            std::to_string(w) + "x" + std::to_string(h) + " (the codec needs even sizes)");
        }
        v.insert(v.end(), {"-s", std::to_string(w) + "x" + std::to_string(h)});
    } else if (!target && (source.width & 1 || source.height & 1) && encoder != "rawvideo") {
        const std::string size =
            std::to_string(std::max(2, source.width & ~1)) + "x" + std::to_string(std::max(2, source.height & ~1));
        notes.push_back("source frame size rounded to " + size + " (the codec needs even sizes)");
        v.insert(v.end(), {"-s", size});
    }
}

// Frame rate, its timing mode, aspect and the stream's tags.
void appendFrameTiming(const LegacySettings& s, Args& v)
{
    if (!s.rate.empty())
        v.insert(v.end(), {"-r", FrameRateArg(s.rate)});
    if (s.vsync != -99) {
        // 0 passed frames through, 2 kept variable timing; any other non-negative value made
        // old encoders duplicate and drop frames to a constant rate.
        const char* mode = s.vsync == 0 ? "passthrough" : s.vsync == 2 ? "vfr" : s.vsync < 0 ? "auto" : "cfr";
        v.insert(v.end(), {"-fps_mode", mode});
    }
    if (!s.aspect.empty())
        v.insert(v.end(), {"-aspect", s.aspect});
    if (!s.vtag.empty())
        v.insert(v.end(), {"-tag:v", s.vtag});
    if (!s.pixFmt.empty())
        v.insert(v.end(), {"-pix_fmt", s.pixFmt});
}

// Bit rate, maximum, minimum and buffer, made consistent where ffmpeg would refuse them.
void appendVideoRateControl(const LegacySettings& s, Args& v, std::vector<std::string>& notes)
{
    long long vb = s.vbitrate;
    long long maxrate = s.maxrate;
    long long bufsize = s.bufsize;
    if (bufsize > 0 && maxrate <= 0) {
        notes.push_back("-bufsize without -maxrate is refused by ffmpeg; dropped");
        bufsize = -1;
    }
    if (vb > 0 && maxrate > 0 && vb > maxrate) {
        notes.push_back("video bit rate " + FormatLegacyNumber(vb / 1000.0) + "k lies above the maximum rate " +
                        FormatLegacyNumber(maxrate / 1000.0) + "k; capped at the maximum rate");
        vb = maxrate;
    }
    if (vb > 0)
        v.insert(v.end(), {"-b:v", std::to_string(vb)});
    if (maxrate > 0)
        v.insert(v.end(), {"-maxrate:v", std::to_string(maxrate)});
    if (s.minrate > 0)
        v.insert(v.end(), {"-minrate:v", std::to_string(s.minrate)});
    if (bufsize > 0)
        v.insert(v.end(), {"-bufsize:v", std::to_string(bufsize)});
    if (s.sameq)
        notes.push_back("-sameq (reuse the source's quantiser) has no modern equivalent; the bit rate "
                        "settings apply");
}

// The video stream's arguments; `videoEncoder` gets the encoder as ffmpeg will name it.
bool planVideo(const LegacySettings& s, const AvProbeResult& source, const TargetInfo* target, bool convertFps,
               ConversionPlan& plan, std::string* videoEncoder, std::string* why)
{
    Args& v = plan.videoArgs;
    v.insert(v.end(), {"-map", "0:V:0"});
    std::string encoder;
    if (!s.vcodec.empty())
        encoder = VideoEncoderName(s.vcodec, plan.notes);
    else if (target)
        encoder = target->videoEncoder;
    else
        encoder = DefaultEncoder(plan.muxer, true);
    if (!s.vcodec.empty()) {
        if (!avcodec_find_encoder_by_name(encoder.c_str())) {
            *why = "video codec '" + s.vcodec + "' is not available";
            return false;
        }
        v.insert(v.end(), {"-c:v", encoder});
    }
    *videoEncoder = encoder;

    std::vector<std::string> filters;
    if (convertFps)
        filters.push_back("fps=24000/1001");
    appendFilterChain(v, "-vf", filters);
    appendFrameSize(s, source, target, encoder, v, plan.notes);
    appendFrameTiming(s, v);
    appendVideoRateControl(s, v, plan.notes);
    AppendVideoQuality(s, encoder, v, plan.commonArgs, plan.notes);
    return true;
}

// The audio encoder asked for, under the name ffmpeg knows it by; AMR-NB is encoded by acm itself.
bool chooseAudioEncoder(const LegacySettings& s, ConversionPlan& plan, std::string* encoder, std::string* why)
{
    *encoder = s.acodec;
    if (*encoder == "libfaac" || *encoder == "faac") {
        plan.notes.push_back("audio codec libfaac is written with ffmpeg's AAC encoder");
        *encoder = "aac";
    } else if (*encoder == "mp3") {
        *encoder = "libmp3lame";
    }
    if (*encoder == "libamr_nb" || *encoder == "amr_nb" || *encoder == "libopencore_amrnb") {
        plan.amrAudio = true;
        if (s.abitrate > 0)
            plan.amrMode = AmrModeForBitrate(s.abitrate);
        if ((s.channels > 0 && s.channels != 1) || (s.sampleRate > 0 && s.sampleRate != 8000))
            plan.notes.push_back("AMR-NB audio is always 8000 Hz mono");
    } else if (!encoder->empty() && !avcodec_find_encoder_by_name(encoder->c_str())) {
        *why = "audio codec '" + s.acodec + "' is not available";
        return false;
    }
    return true;
}

// The 3GPP brands list only a few audio codecs; a wider flavour of the same ISO/QuickTime container
// holds the codecs asked for.
void widenThreeGppBrand(ConversionPlan& plan, const std::string& audioEncoder, const std::string& videoEncoder)
{
    if ((plan.muxer != "3gp" && plan.muxer != "3g2") || plan.amrAudio || audioEncoder.empty() ||
        MuxerHolds(plan.muxer, audioEncoder))
        return;
    for (const char* wider : {"mp4", "mov"}) {
        if (MuxerHolds(wider, audioEncoder) && (videoEncoder.empty() || MuxerHolds(wider, videoEncoder))) {
            plan.notes.push_back("the " + plan.muxer + " brand cannot hold " + audioEncoder + " audio; writing the " +
                                 wider + " flavour of the container");
            plan.muxer = wider;
            return;
        }
    }
}

// The audio stream's arguments, after the encoder, its bit rate and the container have been settled.
void appendAudioOutput(const LegacySettings& s, const std::string& encoder, long long abitrate, ConversionPlan& plan)
{
    Args& a = plan.audioArgs;
    a.insert(a.end(), {"-map", "0:a:0"});
    std::vector<std::string> filters;
    if (s.async > 0)
        filters.push_back("aresample=async=" + std::to_string(s.async));
    if (s.volume != 256)
        filters.push_back("volume=" + FormatLegacyNumber(s.volume / 256.0));
    appendFilterChain(a, "-af", filters);
    if (plan.amrAudio) {
        a.insert(a.end(), {"-ac", "1", "-ar", "8000"});
        return;
    }
    if (!encoder.empty())
        a.insert(a.end(), {"-c:a", encoder});
    if (abitrate > 0)
        a.insert(a.end(), {"-b:a", std::to_string(abitrate)});
    if (s.channels > 0)
        a.insert(a.end(), {"-ac", std::to_string(s.channels)});
    if (s.sampleRate > 0)
        a.insert(a.end(), {"-ar", std::to_string(s.sampleRate)});
    if (!s.atag.empty())
        a.insert(a.end(), {"-tag:a", s.atag});
}

bool planAudio(const LegacySettings& s, const AvProbeResult& source, const TargetInfo* target,
               const std::string& videoEncoder, ConversionPlan& plan, std::string* why)
{
    std::string encoder;
    if (!chooseAudioEncoder(s, plan, &encoder, why))
        return false;
    long long abitrate = s.abitrate;
    const std::string effective = !encoder.empty() ? encoder : target ? target->audioEncoder : "";
    if (effective == "mp2") {
        const long long asked = abitrate > 0 ? abitrate : target ? target->audioBitrate : -1;
        const int rate = s.sampleRate > 0 ? s.sampleRate : target ? target->sampleRate : source.sampleRate;
        if (asked > 0 && NearestMp2Bitrate(asked, rate) != asked) {
            abitrate = NearestMp2Bitrate(asked, rate);
            plan.notes.push_back("MP2 audio has no " + FormatLegacyNumber(asked / 1000.0) + "k rate; using " +
                                 FormatLegacyNumber(abitrate / 1000.0) + "k");
        }
    }
    if (effective == "pcm_s16be" && plan.muxer == "avi") {
        // AVI's PCM is little-endian by definition; the samples are the same.
        plan.notes.push_back("AVI stores 16-bit PCM little-endian; writing pcm_s16le");
        encoder = "pcm_s16le";
    }
    widenThreeGppBrand(plan, effective, videoEncoder);
    appendAudioOutput(s, encoder, abitrate, plan);

    plan.audioEncoder = !encoder.empty() ? encoder : !effective.empty() ? effective : DefaultEncoder(plan.muxer, false);
    // ffmpeg's default AAC coder searches its quantisers in two loops and takes twice the time of
    // the fast one on speech, music or tones, which made the audio the slowest part of a conversion.
    // The fast coder is what other converters ship by default; at these bit rates it is as clean.
    // One place for every path, so a profile's output does not depend on which ffmpeg encoded it.
    if (plan.audioEncoder == "aac" && !plan.amrAudio)
        plan.audioArgs.insert(plan.audioArgs.end(), {"-aac_coder", "fast"});
    return true;
}

} // namespace

bool EncoderHasTwoPasses(const std::string& encoder)
{
    for (const char* known : {"libx264", "libx265", "mpeg4", "libxvid", "mpeg2video", "mpeg1video"})
        if (encoder == known)
            return true;
    return false;
}

std::vector<std::string> TwoPassArgs(const std::string& encoder, int pass, const std::string& logBase)
{
    // ffmpeg's x265 wrapper takes the pass through the encoder's own parameters.
    if (encoder == "libx265")
        return {"-x265-params", "pass=" + std::to_string(pass) + ":stats=" + logBase + ".log"};
    return {"-pass", std::to_string(pass), "-passlogfile", logBase};
}

ConversionPlan TranslateLegacy(const LegacyCommand& command, const AvProbeResult& source, const std::string& mediaInput,
                               bool convertFps)
{
    ConversionPlan plan;
    plan.mediaInput = mediaInput;
    plan.outputPath = command.output;

    // Every option applies in order into the effective settings; the groups then read those alone.
    LegacySettings s;
    TargetInfo targetInfo;
    std::string why;
    if (!ApplyLegacyOptions(command, &s, &why) || !planContainer(s, command, source, plan, &why) ||
        !PlanRange(s.start, s.length, source, plan, &why)) {
        plan.error = why;
        return plan;
    }
    const TargetInfo* target = !s.target.empty() && LookupTarget(s.target, &targetInfo) ? &targetInfo : nullptr;
    if (target)
        plan.targetArgs = {"-target", s.target};

    std::string videoEncoder; // as ffmpeg will name it; empty when no video is written
    if (!plan.outVideo)
        plan.videoArgs = {"-vn"};
    else if (!planVideo(s, source, target, convertFps, plan, &videoEncoder, &why)) {
        plan.error = why;
        return plan;
    }
    plan.videoEncoder = videoEncoder;
    if (plan.outVideo && s.passes == 2) {
        if (EncoderHasTwoPasses(videoEncoder))
            plan.passes = 2;
        else
            plan.notes.push_back("video encoder " + videoEncoder + " has no second pass; encoded in one");
    }
    if (!plan.outAudio)
        plan.audioArgs = {"-an"};
    else if (!planAudio(s, source, target, videoEncoder, plan, &why)) {
        plan.error = why;
        return plan;
    }

    for (const auto& [key, value] : s.metadata)
        plan.commonArgs.insert(plan.commonArgs.end(), {"-metadata", key + "=" + value});
    plan.ok = true;
    return plan;
}
