#include "Translate.h"

#include "CodecMapping.h"
#include "ContainerRules.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using Args = std::vector<std::string>;

} // namespace

ConversionPlan TranslateLegacy(const LegacyCommand& command, const AvProbeResult& source, const std::string& mediaInput,
                               bool convertFps)
{
    ConversionPlan plan;
    plan.mediaInput = mediaInput;
    plan.outputPath = command.output;
    auto& notes = plan.notes;
    auto fail = [&plan](const std::string& why) {
        plan.ok = false;
        plan.error = why;
        return plan;
    };

    // 1. Apply every option in order into the effective settings.
    LegacySettings s;
    std::string why;
    if (!ApplyLegacyOptions(command, &s, &why))
        return fail(why);

    // 2. Container.
    TargetInfo target;
    const bool hasTarget = !s.target.empty() && LookupTarget(s.target, &target);
    std::string muxer = ChooseMuxer(s, command.output, &why);
    if (muxer.empty())
        return fail(why);

    plan.outVideo = source.hasVideo && !s.noVideo;
    plan.outAudio = source.hasAudio && !s.noAudio;
    if (!plan.outVideo && !plan.outAudio)
        return fail("the source has no stream to convert");
    if (muxer == "psp" && !(plan.outVideo && plan.outAudio)) {
        // The PSP muxer insists on one video and one audio stream; its container is MP4.
        notes.push_back("PSP container needs both video and audio; writing plain MP4 for this source");
        muxer = "mp4";
    }
    plan.muxer = muxer;

    // 3. Range.
    if (!s.start.empty()) {
        const double start = ParseLegacyTime(s.start);
        if (start < 0)
            return fail("start time '" + s.start + "' for -ss is not valid");
        plan.startSeconds = start;
        if (start > 0)
            plan.inputArgs = {"-ss", FormatLegacyNumber(start)};
    }
    if (!s.length.empty()) {
        const double len = ParseLegacyTime(s.length);
        if (len < 0 && s.length.find('-') == std::string::npos)
            return fail("length '" + s.length + "' for -t is not valid");
        if (len <= 0)
            return fail("nothing to convert: the length given with -t is " + s.length + " seconds");
        plan.lengthSeconds = len;
        plan.commonArgs.insert(plan.commonArgs.end(), {"-t", FormatLegacyNumber(len)});
    }
    if (source.durationSeconds > 0 && plan.startSeconds >= source.durationSeconds)
        return fail("start time " + FormatLegacyNumber(plan.startSeconds) + " s lies beyond the end of the source (" +
                    FormatLegacyNumber(source.durationSeconds) + " s)");

    if (hasTarget)
        plan.targetArgs = {"-target", s.target};

    // 4. Video.
    std::string videoEncoder; // as ffmpeg will name it; empty when no video is written
    if (plan.outVideo) {
        Args& v = plan.videoArgs;
        v.insert(v.end(), {"-map", "0:V:0"});
        std::string encoder;
        if (!s.vcodec.empty())
            encoder = VideoEncoderName(s.vcodec, notes);
        else if (hasTarget)
            encoder = target.videoEncoder;
        else
            encoder = DefaultEncoder(muxer, true);
        if (!s.vcodec.empty()) {
            if (!avcodec_find_encoder_by_name(encoder.c_str()))
                return fail("video codec '" + s.vcodec + "' is not available");
            v.insert(v.end(), {"-c:v", encoder});
        }
        videoEncoder = encoder;

        std::vector<std::string> filters;
        if (convertFps)
            filters.push_back("fps=24000/1001");
        if (!filters.empty()) {
            std::string chain;
            for (const auto& f : filters)
                chain += (chain.empty() ? "" : ",") + f;
            v.insert(v.end(), {"-vf", chain});
        }
        if (s.width > 0) {
            int w = s.width, h = s.height;
            if (encoder != "rawvideo" && ((w & 1) || (h & 1))) {
                w &= ~1;
                h &= ~1;
                notes.push_back("frame size " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                                " rounded to " + std::to_string(w) + "x" + std::to_string(h) +
                                " (the codec needs even sizes)");
            }
            v.insert(v.end(), {"-s", std::to_string(w) + "x" + std::to_string(h)});
        } else if (!hasTarget && (source.width & 1 || source.height & 1) && encoder != "rawvideo") {
            const std::string size =
                std::to_string(std::max(2, source.width & ~1)) + "x" + std::to_string(std::max(2, source.height & ~1));
            notes.push_back("source frame size rounded to " + size + " (the codec needs even sizes)");
            v.insert(v.end(), {"-s", size});
        }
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

        // Rate control.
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

        AppendVideoQuality(s, encoder, v, plan.commonArgs, notes);
    } else {
        plan.videoArgs = {"-vn"};
    }

    // 5. Audio.
    if (plan.outAudio) {
        Args& a = plan.audioArgs;
        std::string encoder = s.acodec;
        if (encoder == "libfaac" || encoder == "faac") {
            notes.push_back("audio codec libfaac is written with ffmpeg's AAC encoder");
            encoder = "aac";
        } else if (encoder == "mp3") {
            encoder = "libmp3lame";
        }
        if (encoder == "libamr_nb" || encoder == "amr_nb" || encoder == "libopencore_amrnb") {
            plan.amrAudio = true;
            if (s.abitrate > 0)
                plan.amrMode = AmrModeForBitrate(s.abitrate);
            if ((s.channels > 0 && s.channels != 1) || (s.sampleRate > 0 && s.sampleRate != 8000))
                notes.push_back("AMR-NB audio is always 8000 Hz mono");
        } else if (!encoder.empty()) {
            if (!avcodec_find_encoder_by_name(encoder.c_str()))
                return fail("audio codec '" + s.acodec + "' is not available");
        }
        long long abitrate = s.abitrate;
        const std::string effective = !encoder.empty() ? encoder : hasTarget ? target.audioEncoder : "";
        if (effective == "mp2") {
            const long long asked = abitrate > 0 ? abitrate : hasTarget ? target.audioBitrate : -1;
            const int rate = s.sampleRate > 0 ? s.sampleRate : hasTarget ? target.sampleRate : source.sampleRate;
            if (asked > 0 && NearestMp2Bitrate(asked, rate) != asked) {
                abitrate = NearestMp2Bitrate(asked, rate);
                notes.push_back("MP2 audio has no " + FormatLegacyNumber(asked / 1000.0) + "k rate; using " +
                                FormatLegacyNumber(abitrate / 1000.0) + "k");
            }
        }
        if (effective == "pcm_s16be" && plan.muxer == "avi") {
            // AVI's PCM is little-endian by definition; the samples are the same.
            notes.push_back("AVI stores 16-bit PCM little-endian; writing pcm_s16le");
            encoder = "pcm_s16le";
        }
        if ((plan.muxer == "3gp" || plan.muxer == "3g2") && !plan.amrAudio && !effective.empty() &&
            !MuxerHolds(plan.muxer, effective)) {
            // The 3GPP brands list only a few audio codecs; a wider flavour of the same ISO/QuickTime
            // container holds the codecs asked for.
            for (const char* wider : {"mp4", "mov"}) {
                if (MuxerHolds(wider, effective) && (videoEncoder.empty() || MuxerHolds(wider, videoEncoder))) {
                    notes.push_back("the " + plan.muxer + " brand cannot hold " + effective + " audio; writing the " +
                                    wider + " flavour of the container");
                    plan.muxer = wider;
                    break;
                }
            }
        }
        a.insert(a.end(), {"-map", "0:a:0"});
        std::vector<std::string> filters;
        if (s.async > 0)
            filters.push_back("aresample=async=" + std::to_string(s.async));
        if (s.volume != 256)
            filters.push_back("volume=" + FormatLegacyNumber(s.volume / 256.0));
        if (!filters.empty()) {
            std::string chain;
            for (const auto& f : filters)
                chain += (chain.empty() ? "" : ",") + f;
            a.insert(a.end(), {"-af", chain});
        }
        if (plan.amrAudio) {
            a.insert(a.end(), {"-ac", "1", "-ar", "8000"});
        } else {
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
        plan.audioEncoder = !encoder.empty()     ? encoder
                            : !effective.empty() ? effective
                                                 : DefaultEncoder(plan.muxer, false);
        // ffmpeg's default AAC coder searches its quantisers in two loops and takes twice the time of
        // the fast one on speech, music or tones, which made the audio the slowest part of a conversion.
        // The fast coder is what other converters ship by default; at these bit rates it is as clean.
        // One place for every path, so a profile's output does not depend on which ffmpeg encoded it.
        if (plan.audioEncoder == "aac" && !plan.amrAudio)
            a.insert(a.end(), {"-aac_coder", "fast"});
    } else {
        plan.audioArgs = {"-an"};
    }

    // 6. Tags.
    for (const auto& [key, value] : s.metadata)
        plan.commonArgs.insert(plan.commonArgs.end(), {"-metadata", key + "=" + value});

    plan.ok = true;
    return plan;
}
