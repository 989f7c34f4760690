#include "StreamCopy.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using Args = std::vector<std::string>;

enum class Holds { Yes, No };

bool IsMp4Family(const std::string& muxer)
{
    return muxer == "mp4" || muxer == "mov" || muxer == "ipod" || muxer == "ismv" || muxer == "3gp" ||
           muxer == "3g2";
}

Holds MuxerHoldsCodec(const AVOutputFormat* muxer, const std::string& codec)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(codec.c_str());
    if (!d)
        return Holds::No;
    // Listed, but refused unless asked for as experimental: TrueHD (which hardly a player reads from
    // MP4) and image subtitles (which MP4 players do not show, and some refuse the file for).
    if (IsMp4Family(muxer->name) && (codec == "truehd" || (d->props & AV_CODEC_PROP_BITMAP_SUB)))
        return Holds::No;
    // libavformat answers -1 for a muxer without a codec list: it takes what it is given.
    return avformat_query_codec(muxer, d->id, FF_COMPLIANCE_NORMAL) != 0 ? Holds::Yes : Holds::No;
}

bool MuxerHoldsEncoder(const AVOutputFormat* muxer, const std::string& encoder)
{
    const AVCodec* c = avcodec_find_encoder_by_name(encoder.c_str());
    return c && avformat_query_codec(muxer, c->id, FF_COMPLIANCE_NORMAL) != 0;
}

bool IsImageSubtitle(const std::string& codec)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(codec.c_str());
    return d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
}

std::string EncoderFor(AVCodecID id)
{
    const AVCodec* c = avcodec_find_encoder(id);
    return c ? c->name : "";
}

// The text subtitle format this container is made for; empty when it takes none.
std::string TextSubtitleEncoder(const AVOutputFormat* muxer, const std::string& sourceCodec)
{
    const std::string name = muxer->name;
    if (IsMp4Family(name))
        return "mov_text";
    if (name == "webm")
        return "webvtt";
    if (name == "matroska")
        return sourceCodec == "ass" || sourceCodec == "ssa" ? "ass" : "srt";
    return muxer->subtitle_codec != AV_CODEC_ID_NONE ? EncoderFor(muxer->subtitle_codec) : "";
}

// The audio codec a container is usually written with, for a track it cannot hold as it is.
std::string FallbackAudioEncoder(const AVOutputFormat* muxer)
{
    const std::string name = muxer->name;
    if (IsMp4Family(name))
        return "aac";
    if (name == "webm" || name == "ogg")
        return "libopus";
    return muxer->audio_codec != AV_CODEC_ID_NONE ? EncoderFor(muxer->audio_codec) : "";
}

long long FallbackAudioBitrate(const std::string& encoder, int channels)
{
    // About what the converter's own profiles give a stereo track, in proportion for more channels.
    const long long perChannel = encoder == "libopus" ? 64000 : 80000;
    return std::min<long long>(perChannel * std::max(2, channels), 512000);
}

std::string Seconds(double seconds)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// -ss takes microseconds; the keyframe's own time, exactly, so that ffmpeg's seek lands on it.
std::string Micros(long long micros)
{
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%06lld", micros / 1000000, micros % 1000000);
    return text;
}

std::string Numbered(const char* kind, int number, const std::string& codec)
{
    return std::string(kind) + " track " + std::to_string(number) + " (" + codec + ")";
}

const AVOutputFormat* MuxerFor(const StreamCopyRequest& r, std::string* why)
{
    if (r.format == "same") {
        const AVOutputFormat* f = av_guess_format(nullptr, r.outputPath.c_str(), nullptr);
        if (!f)
            *why = "no container is known for the output name '" + r.outputPath + "'";
        return f;
    }
    const AVOutputFormat* f = av_guess_format(r.format.c_str(), nullptr, nullptr);
    if (!f)
        *why = "unknown container '" + r.format + "'";
    return f;
}

struct Planner
{
    const StreamCopyRequest& request;
    const AVOutputFormat* muxer;
    StreamCopyPlan& plan;
    Args maps;
    Args codecs;
    int kept = 0;
    bool experimental = false;
    int audioTracks = 0;
    int subtitleTracks = 0;

    void keep(size_t index, const std::string& encoder = {}, long long bitrate = 0)
    {
        maps.insert(maps.end(), {"-map", "0:" + std::to_string(index)});
        if (!encoder.empty()) {
            const std::string spec = ":" + std::to_string(kept);
            codecs.insert(codecs.end(), {"-c" + spec, encoder});
            if (bitrate > 0)
                codecs.insert(codecs.end(), {"-b" + spec, std::to_string(bitrate)});
        }
        ++kept;
    }

    bool video(size_t index, const CopyStream& s)
    {
        if (!request.keepVideo)
            return true;
        if (MuxerHoldsCodec(muxer, s.codec) == Holds::Yes) {
            keep(index);
            plan.outVideo = plan.outVideo || !s.picture;
            return true;
        }
        if (s.picture) {
            plan.notes.push_back("cover picture (" + s.codec + ") left out: the " + std::string(muxer->name) +
                                 " container cannot hold it");
            return true;
        }
        plan.error = request.sourceName + ": its " + s.codec + " video cannot be kept as it is in the " +
                     muxer->name + " container; keep it in MKV, or choose a profile that re-encodes it";
        return false;
    }

    void audio(size_t index, const CopyStream& s)
    {
        ++audioTracks;
        if (request.audio == "none")
            return;
        if (request.audio != "copy") {
            keep(index, request.audio, request.audioBitrate);
        } else if (MuxerHoldsCodec(muxer, s.codec) == Holds::Yes) {
            keep(index);
            // FLAC in MP4 is a published mapping browsers play; this ffmpeg still calls it experimental.
            experimental = experimental || (IsMp4Family(muxer->name) && s.codec == "flac");
        } else {
            // The sound matters more than keeping every track untouched: such a track is re-encoded
            // (cheap next to copying the video) rather than lost.
            const std::string encoder = FallbackAudioEncoder(muxer);
            if (encoder.empty() || !MuxerHoldsEncoder(muxer, encoder)) {
                plan.notes.push_back(Numbered("audio", audioTracks, s.codec) + " left out: the " +
                                     muxer->name + " container cannot hold it");
                return;
            }
            const long long bitrate = FallbackAudioBitrate(encoder, s.channels);
            keep(index, encoder, bitrate);
            plan.notes.push_back(Numbered("audio", audioTracks, s.codec) + " cannot be kept as it is in the " +
                                 muxer->name + " container, re-encoded as " + encoder + " " +
                                 std::to_string(bitrate / 1000) + "k");
        }
        plan.outAudio = true;
    }

    void subtitle(size_t index, const CopyStream& s)
    {
        ++subtitleTracks;
        if (MuxerHoldsCodec(muxer, s.codec) == Holds::Yes) {
            keep(index);
            return;
        }
        const std::string text = IsImageSubtitle(s.codec) ? "" : TextSubtitleEncoder(muxer, s.codec);
        if (text.empty() || !MuxerHoldsEncoder(muxer, text)) {
            plan.notes.push_back(Numbered("subtitle", subtitleTracks, s.codec) + " left out: the " + muxer->name +
                                 " container cannot hold " +
                                 (IsImageSubtitle(s.codec) ? "image subtitles" : "these subtitles"));
            return;
        }
        keep(index, text);
    }

    void other(size_t index, const CopyStream& s)
    {
        // Fonts travel with the subtitles that use them; other data streams (camera telemetry, time
        // codes) rarely survive a change of container and no player needs them.
        if (s.kind == "attachment" && std::string(muxer->name) == "matroska") {
            keep(index);
            return;
        }
        plan.notes.push_back(s.kind + " stream " + std::to_string(index) + " (" + s.codec + ") left out");
    }
};

} // namespace

StreamCopyPlan PlanStreamCopy(const StreamCopyRequest& request)
{
    StreamCopyPlan plan;
    const AVOutputFormat* muxer = MuxerFor(request, &plan.error);
    if (!muxer)
        return plan;
    plan.muxer = muxer->name;
    if (request.audio != "copy" && request.audio != "none") {
        if (!avcodec_find_encoder_by_name(request.audio.c_str())) {
            plan.error = "audio codec '" + request.audio + "' is not available";
            return plan;
        }
        plan.audioEncoder = request.audio;
    }

    Planner p{request, muxer, plan, {}, {}};
    for (size_t i = 0; i < request.streams.size(); ++i) {
        const CopyStream& s = request.streams[i];
        if (s.kind == "video") {
            if (!p.video(i, s))
                return plan;
        } else if (s.kind == "audio") {
            p.audio(i, s);
        } else if (s.kind == "subtitle") {
            p.subtitle(i, s);
        } else {
            p.other(i, s);
        }
    }
    if (!plan.outVideo && !plan.outAudio) {
        plan.error = request.sourceName + " has no stream to keep";
        return plan;
    }
    if (plan.audioEncoder == "copy" && !plan.outAudio)
        plan.audioEncoder.clear();

    Args& out = plan.outputArgs;
    out = p.maps;
    out.insert(out.end(), {"-c", "copy"});
    out.insert(out.end(), p.codecs.begin(), p.codecs.end());

    if (request.cutMicros > 0) {
        plan.cutSeconds = request.cutMicros / 1e6;
        plan.inputArgs = {"-ss", Micros(request.cutMicros)};
        // Packets from before the keyframe (audio read ahead of it, a subtitle still showing) would
        // start the file before its first picture.
        out.insert(out.end(), {"-copypriorss", "0"});
    }
    if (request.lengthSeconds > 0) {
        // The end mark stays where it was; starting earlier makes the copy longer.
        plan.lengthSeconds = request.startSeconds + request.lengthSeconds - plan.cutSeconds;
        out.insert(out.end(), {"-t", Seconds(plan.lengthSeconds)});
    }
    if (IsMp4Family(plan.muxer))
        out.insert(out.end(), {"-movflags", "+faststart"});
    if (p.experimental)
        out.insert(out.end(), {"-strict", "experimental"});
    // Sparse streams (subtitles) can leave the first packets of the others waiting a long while.
    out.insert(out.end(), {"-max_muxing_queue_size", "4096"});
    plan.ok = true;
    return plan;
}

std::string CutTimesLine(double cutSeconds, double startMark, double outputSeconds)
{
    std::string line =
        "streams copied from " + Seconds(cutSeconds) + " s to " + Seconds(cutSeconds + outputSeconds) + " s of the source";
    if (startMark > 0 && cutSeconds < startMark - 1e-6)
        line += " (the copy starts at the keyframe before the start mark " + Seconds(startMark) + " s)";
    return line;
}
