#include "StreamCopy.h"

#include "FfmpegRun.h"
#include "ModernTranslate.h"
#include "engine/AvKeyframe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using Args = std::vector<std::string>;

bool IsMp4Family(const std::string& muxer)
{
    return muxer == "mp4" || muxer == "mov" || muxer == "ipod" || muxer == "ismv" || muxer == "3gp" ||
           muxer == "3g2";
}

// Stricter than a re-encoding's test: a copied stream the muxer turns down fails the whole output.
bool MuxerHoldsCodec(const AVOutputFormat* muxer, const std::string& codec)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(codec.c_str());
    if (!d)
        return false;
    // Listed, but refused unless asked for as experimental: TrueHD (which hardly a player reads from
    // MP4) and image subtitles (which MP4 players do not show, and some refuse the file for).
    if (IsMp4Family(muxer->name) && (codec == "truehd" || (d->props & AV_CODEC_PROP_BITMAP_SUB)))
        return false;
    // libavformat answers -1 for a muxer without a codec list: it takes what it is given.
    return avformat_query_codec(muxer, d->id, FF_COMPLIANCE_NORMAL) != 0;
}

bool MuxerHoldsEncoder(const AVOutputFormat* muxer, const std::string& encoder)
{
    const AVCodec* c = avcodec_find_encoder_by_name(encoder.c_str());
    return c && avformat_query_codec(muxer, c->id, FF_COMPLIANCE_NORMAL) != 0;
}

std::string EncoderFor(AVCodecID id)
{
    const AVCodec* c = avcodec_find_encoder(id);
    return c ? c->name : "";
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
    bool aac = false; // an audio track is encoded with ffmpeg's AAC encoder
    int audioTracks = 0;
    int subtitleTracks = 0;
    std::vector<AvStreamInfo> keptStreams; // as the output holds them, for the size of its index

    void keep(const AvStreamInfo& s, const std::string& encoder = {}, int kbps = 0)
    {
        maps.insert(maps.end(), {"-map", "0:" + std::to_string(s.index)});
        keptStreams.push_back(s);
        if (!encoder.empty() && encoder != "copy" && s.kind == "audio") {
            // Re-encoded, the track has the encoder's packets, not the source's.
            keptStreams.back().frames = 0;
            keptStreams.back().frameSamples = encoder == "aac" ? 1024 : 0;
        }
        if (!encoder.empty() && encoder != "copy") {
            aac = aac || encoder == "aac";
            const std::string stream = ":" + std::to_string(kept);
            codecs.insert(codecs.end(), {"-c" + stream, encoder});
            if (kbps > 0)
                codecs.insert(codecs.end(), {"-b" + stream, std::to_string(kbps) + "k"});
        }
        ++kept;
    }

    bool video(const AvStreamInfo& s)
    {
        if (MuxerHoldsCodec(muxer, s.codec)) {
            keep(s);
            plan.outVideo = plan.outVideo || !s.attachedPicture;
            return true;
        }
        if (s.attachedPicture) {
            plan.notes.push_back("cover picture (" + s.codec + ") left out: the " + std::string(muxer->name) +
                                 " container cannot hold it");
            return true;
        }
        plan.error = request.sourceName + ": its " + s.codec + " video cannot be kept as it is in the " +
                     muxer->name + " container; keep it in MKV, or choose a profile that re-encodes it";
        return false;
    }

    void audio(const AvStreamInfo& s)
    {
        ++audioTracks;
        if (request.audio == "none")
            return;
        if (request.audio != "copy") {
            keep(s, request.audio, AudioTrackKbps(request.audioKbps, s.channels));
        } else if (MuxerHoldsCodec(muxer, s.codec)) {
            keep(s);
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
            // The rate the converter's own profiles give such a track.
            const int kbps = AudioTrackKbps(encoder == "libopus" ? 128 : 160, s.channels);
            keep(s, encoder, kbps);
            plan.notes.push_back(Numbered("audio", audioTracks, s.codec) + " cannot be kept as it is in the " +
                                 muxer->name + " container, re-encoded as " + encoder + " " + std::to_string(kbps) +
                                 "k");
        }
        plan.outAudio = true;
    }

    void subtitle(const AvStreamInfo& s)
    {
        ++subtitleTracks;
        const std::string codec = SubtitleCodecForMuxer(muxer->name, s);
        if (codec.empty()) {
            plan.notes.push_back(Numbered("subtitle", subtitleTracks, s.codec) + " left out: the " + muxer->name +
                                 " container cannot hold " + (s.imageSubtitle ? "image subtitles" : "these subtitles"));
            return;
        }
        if (codec != "copy" && request.cutMicros > 0) {
            // Re-encoded subtitles are not held to the cut like copied packets: a cue from before
            // the keyframe would come out at a negative time and push every stream later.
            codecs.insert(codecs.end(), {"-bsf:" + std::to_string(kept), "noise=drop=lt(pts\\,0)"});
        }
        keep(s, codec);
    }

    void other(const AvStreamInfo& s)
    {
        // Fonts travel with the subtitles that use them; other data streams (camera telemetry, time
        // codes) rarely survive a change of container and no player needs them.
        if (s.kind == "attachment" && std::string(muxer->name) == "matroska") {
            keep(s);
            return;
        }
        plan.notes.push_back(s.kind + " stream " + std::to_string(s.index) + " (" + s.codec + ") left out");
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
    }

    Planner p{request, muxer, plan, {}, {}, 0, false, false, 0, 0, {}};
    for (const AvStreamInfo& s : request.streams) {
        if (s.kind == "video") {
            if (!p.video(s))
                return plan;
        } else if (s.kind == "audio") {
            p.audio(s);
        } else if (s.kind == "subtitle") {
            p.subtitle(s);
        } else {
            p.other(s);
        }
    }
    if (!plan.outVideo && !plan.outAudio) {
        plan.error = request.sourceName + " has no stream to keep";
        return plan;
    }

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
    if (IsMp4Family(plan.muxer)) {
        const double kept = request.lengthSeconds > 0 ? plan.lengthSeconds : request.sourceSeconds - plan.cutSeconds;
        // A short copy is read again in a moment and is better without padding; a film is worth
        // writing once.
        constexpr double kRoomFromSeconds = 300;
        const long long room =
            kept >= kRoomFromSeconds ? MoovReserveBytes(p.keptStreams, request.sourceSeconds, kept, request.chapters) : 0;
        if (room > 0)
            out.insert(out.end(), {"-moov_size", std::to_string(room)});
        else
            out.insert(out.end(), {"-movflags", "+faststart"});
    }
    if (p.experimental)
        out.insert(out.end(), {"-strict", "experimental"});
    // The coder every AAC track of the converter is made with, for the reason the re-encodings give.
    if (p.aac)
        out.insert(out.end(), {"-aac_coder", "fast"});
    // Sparse streams (subtitles) can leave the first packets of the others waiting a long while.
    out.insert(out.end(), {"-max_muxing_queue_size", "4096"});
    plan.ok = true;
    return plan;
}

long long MoovReserveBytes(const std::vector<AvStreamInfo>& kept, double sourceSeconds, double keptSeconds,
                           int chapters)
{
    if (!(sourceSeconds > 0) || !(keptSeconds > 0))
        return 0;
    // A stretch can be denser than the whole (variable frame rate), and counts from rates are
    // averages: both get a quarter more.
    const double share = std::min(1.0, 1.25 * (keptSeconds + 2) / sourceSeconds);
    const double span = 1.25 * std::min(sourceSeconds, keptSeconds + 2);
    // Bytes a packet can take in the index at most: its size, time, display offset, keyframe mark
    // and, in the worst interleaving, a chunk of its own with a 64-bit offset.
    constexpr double kVideoBytes = 40;
    constexpr double kAudioBytes = 28;
    constexpr double kTextBytes = 40;
    double bytes = 64 * 1024 + 512.0 * chapters;
    for (const AvStreamInfo& s : kept) {
        if (s.attachedPicture)
            return 0; // MP4 keeps a cover picture inside the index itself
        double packets = 0;
        double each = 0;
        if (s.kind == "video") {
            each = kVideoBytes;
            packets = s.frames > 0 ? s.frames * share : s.frameRate * span;
        } else if (s.kind == "audio") {
            each = kAudioBytes;
            packets = s.frames > 0 ? s.frames * share
                      : s.frameSamples > 0 ? s.sampleRate * span / s.frameSamples
                                           : 0;
        } else if (s.kind == "subtitle") {
            // A text track holds an empty cue between two cues.
            each = kTextBytes;
            packets = s.frames > 0 ? (2.0 * s.frames + 1) * share : 0;
        }
        if (!(packets > 0))
            return 0;
        bytes += 4096 + packets * each;
    }
    // Beyond this a film's index is better moved than padded for.
    constexpr double kMostRoom = 64.0 * 1024 * 1024;
    return bytes <= kMostRoom ? static_cast<long long>(bytes) : 0;
}

bool MoveIndexAfterTheCopy(std::vector<std::string>* args)
{
    const auto at = std::find(args->begin(), args->end(), "-moov_size");
    if (at == args->end() || at + 1 == args->end())
        return false;
    *at = "-movflags";
    *(at + 1) = "+faststart";
    return true;
}

bool IndexOutgrewItsRoom(const std::string& errorText)
{
    return errorText.find("reserved_moov_size is too small") != std::string::npos;
}

std::string CutTimesLine(double cutSeconds, double startMark, double outputSeconds)
{
    std::string line =
        "streams copied from " + Seconds(cutSeconds) + " s to " + Seconds(cutSeconds + outputSeconds) + " s of the source";
    if (startMark > 0 && cutSeconds < startMark - 1e-6)
        line += " (the copy starts at the keyframe before the start mark " + Seconds(startMark) + " s)";
    return line;
}

ConversionPlan TranslateStreamCopy(const ModernRecipe& recipe, const LegacyCommand& command,
                                   const AvProbeResult& source, const std::string& mediaInput)
{
    ConversionPlan plan;
    plan.mediaInput = mediaInput;
    plan.outputPath = command.output;
    plan.keepSourceTime = true;
    std::string why;
    if (!PlanRange(recipe.start, recipe.length, source, plan, &why)) {
        plan.error = why;
        return plan;
    }
    StreamCopyRequest request;
    request.format = recipe.format;
    request.outputPath = command.output;
    request.sourceName = BaseName(command.input);
    request.streams = source.streams;
    request.audio = recipe.audio;
    request.audioKbps = recipe.audioKbps;
    request.startSeconds = plan.startSeconds;
    request.lengthSeconds = plan.lengthSeconds;
    request.sourceSeconds = source.durationSeconds;
    request.chapters = source.chapters;
    if (plan.startSeconds > 0) {
        const AvKeyframe key = AvKeyframeAtOrBefore(mediaInput, plan.startSeconds);
        if (!key.ok) {
            plan.error = "cannot find where to cut '" + mediaInput + "': " + key.error;
            return plan;
        }
        request.cutMicros = key.micros;
    }
    const StreamCopyPlan copy = PlanStreamCopy(request);
    if (!copy.ok) {
        plan.error = copy.error;
        return plan;
    }
    plan.notes = copy.notes;
    plan.muxer = copy.muxer;
    plan.writerArgs = copy.outputArgs;
    // ZEM_ACM_INDEX_ROOM keeps that much room for an MP4's index, however short the copy: for the
    // tests, on clips of seconds, and with room too small.
    if (const char* room = std::getenv("ZEM_ACM_INDEX_ROOM"); room && *room) {
        for (auto at = plan.writerArgs.begin(); at != plan.writerArgs.end() && at + 1 != plan.writerArgs.end(); ++at) {
            if (*at == "-moov_size" || (*at == "-movflags" && *(at + 1) == "+faststart")) {
                *at = "-moov_size";
                *(at + 1) = room;
                break;
            }
        }
    }
    plan.inputArgs = copy.inputArgs;
    plan.videoArgs.clear();
    plan.audioArgs.clear();
    plan.commonArgs.clear(); // the length is the copy's own
    plan.writerArgs.insert(plan.writerArgs.end(), {"-map_metadata", "0", "-map_chapters", "0"});
    plan.outVideo = copy.outVideo;
    plan.outAudio = copy.outAudio;
    plan.audioEncoder = "copy";
    plan.serialOnly = true; // every track in the one ffmpeg that copies
    plan.startMark = plan.startSeconds;
    plan.startSeconds = copy.cutSeconds;
    plan.lengthSeconds = copy.lengthSeconds;
    plan.reportsCut = true;
    plan.ok = true;
    return plan;
}
