#include "ModernTranslate.h"

#include "ContainerRules.h"
#include "FfmpegRun.h"
#include "HdrColour.h"
#include "LegacyOptions.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using Args = std::vector<std::string>;

int EvenFloor(double v)
{
    return std::max(2, static_cast<int>(std::floor(v / 2.0)) * 2);
}

int EvenRound(double v)
{
    return std::max(2, static_cast<int>(std::lround(v / 2.0)) * 2);
}

// What a stream is called in a note: its number among its kind, codec and language.
std::string Describe(const AvStreamInfo& s, int number)
{
    std::string text = s.kind + " track " + std::to_string(number + 1) + " (" + s.codec;
    if (!s.language.empty())
        text += ", " + s.language;
    return text + ")";
}

// Whether libavformat says the muxer can store the codec; true when the muxer cannot tell, false
// for a codec libavcodec does not know (nothing can be said to hold it).
bool MuxerHoldsCodec(const std::string& muxer, const std::string& codec)
{
    const AVOutputFormat* fmt = av_guess_format(muxer.c_str(), nullptr, nullptr);
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(codec.c_str());
    if (!d)
        return false;
    return !fmt || avformat_query_codec(fmt, d->id, FF_COMPLIANCE_NORMAL) != 0;
}

std::string MuxerFor(const ModernRecipe& r, const std::string& output, std::string* why)
{
    if (r.format == "same") {
        // The output's name says which: the engine gives it the source's extension.
        LegacySettings byName;
        return ChooseMuxer(byName, output, why);
    }
    // The M4A flavour of the ISO container: brands that audio players take for sound.
    if (r.format == "m4a")
        return "ipod";
    return r.format;
}

bool IsIsoMuxer(const std::string& muxer)
{
    return muxer == "mp4" || muxer == "ipod" || muxer == "mov";
}

// --- video -----------------------------------------------------------------------------------

// The picture's size and shape. Upright for display (ffmpeg turns the frames itself when it filters
// them, and then drops the turn from the output), fitted into the box, even.
void AppendGeometry(const ModernRecipe& r, const AvStreamInfo& video, std::vector<std::string>& filters,
                    std::vector<std::string>& notes)
{
    const bool turned = video.rotation == 90 || video.rotation == 270;
    const int uprightW = turned ? video.height : video.width;
    const int uprightH = turned ? video.width : video.height;
    const FrameSize out = OutputFrameSize(video.width, video.height, video.rotation, r.boxWidth, r.boxHeight);
    if (video.rotation != 0)
        notes.push_back("the source is turned by " + std::to_string(video.rotation) + " degrees; written upright");
    if (out.width == uprightW && out.height == uprightH)
        return;
    if (out.width >= uprightW - 1 && out.height >= uprightH - 1) {
        // Only an odd row or column too many: cut it rather than resample the whole picture.
        filters.push_back("crop=" + std::to_string(out.width) + ":" + std::to_string(out.height) + ":0:0");
        notes.push_back("frame size " + std::to_string(uprightW) + "x" + std::to_string(uprightH) + " cut to " +
                        std::to_string(out.width) + "x" + std::to_string(out.height) +
                        " (the encoders need even sizes)");
        return;
    }
    filters.push_back("scale=" + std::to_string(out.width) + ":" + std::to_string(out.height) + ":flags=lanczos");
    // The scaler would bend the pixel shape to absorb the rounding to even sizes; the source's own
    // pixel shape is what the picture should keep.
    // (A picture turned by a quarter has its pixels turned too.)
    const int sarW = turned ? video.sarDen : video.sarNum;
    const int sarH = turned ? video.sarNum : video.sarDen;
    const std::string sar = video.sarNum > 0 ? std::to_string(sarW) + "/" + std::to_string(sarH) : std::string("1");
    filters.push_back("setsar=" + sar);
}

// The colour step and the pixel format the encoder is handed: 4:2:0 at the asked depth, which every
// player of these codecs takes; an HDR source tone-mapped for 8 bits, its tags kept for 10.
void AppendColour(const ModernRecipe& r, const AvStreamInfo& video, std::vector<std::string>& filters, Args& videoArgs,
                  std::vector<std::string>& notes)
{
    const SourceColour source{video.colorPrimaries, video.colorTransfer, video.colorMatrix, video.colorRange,
                              video.bitDepth};
    const ColourPlan colour = PlanOutputColour(source, r.depth);
    if (colour.filters.empty())
        filters.push_back("format=" + colour.pixFmt);
    filters.insert(filters.end(), colour.filters.begin(), colour.filters.end());
    videoArgs.insert(videoArgs.end(), colour.outputArgs.begin(), colour.outputArgs.end());
    notes.insert(notes.end(), colour.notes.begin(), colour.notes.end());
}

std::string JoinParams(const std::vector<std::string>& params)
{
    std::string text;
    for (const auto& p : params)
        text += (text.empty() ? "" : ":") + p;
    return text;
}

// The encoder, its constant quality and its speed preset. A 10-bit output keeps the source's HDR10
// metadata (a player tone-maps by it); an 8-bit one is already tone-mapped and carries none.
void AppendEncoder(const ModernRecipe& r, const std::string& muxer, const AvStreamInfo& video, Args& v)
{
    const std::string crf = std::to_string(r.crf);
    const std::vector<std::string> hdr10 =
        r.depth >= 10 ? Hdr10EncoderParams(r.video, video.masteringDisplay, video.contentLight)
                      : std::vector<std::string>{};
    v.insert(v.end(), {"-c:v", r.video});
    if (r.video == "libx264") {
        v.insert(v.end(), {"-crf", crf, "-preset", r.preset});
    } else if (r.video == "libx265") {
        // x265 reports every setting on the error output, where only errors belong.
        std::vector<std::string> params = {"log-level=error"};
        params.insert(params.end(), hdr10.begin(), hdr10.end());
        v.insert(v.end(), {"-crf", crf, "-preset", r.preset, "-x265-params", JoinParams(params)});
        // Players of the ISO container (browsers, phones) take HEVC only under this tag.
        if (IsIsoMuxer(muxer))
            v.insert(v.end(), {"-tag:v", "hvc1"});
    } else if (r.video == "libsvtav1") {
        v.insert(v.end(), {"-crf", crf, "-preset", r.preset});
        if (!hdr10.empty())
            v.insert(v.end(), {"-svtav1-params", JoinParams(hdr10)});
    } else if (r.video == "libvpx-vp9") {
        // Constant quality in VP9 needs the bit rate set to 0; rows in parallel use both cores.
        v.insert(v.end(), {"-crf", crf, "-b:v", "0", "-deadline", "good", "-cpu-used", r.preset, "-row-mt", "1"});
    }
}

bool PlanVideo(const ModernRecipe& r, const AvProbeResult& source, bool convertFps, ConversionPlan& plan,
               std::string* why)
{
    const AvStreamInfo* video = source.video();
    Args& v = plan.videoArgs;
    v.insert(v.end(), {"-map", "0:" + std::to_string(video->index)});
    if (source.videoStreams > 1)
        plan.notes.push_back("the source holds " + std::to_string(source.videoStreams) +
                             " video streams; the first is written");
    if (r.video == "copy") {
        // The streams as they are: no filter, no encoder.
        v.insert(v.end(), {"-c:v", "copy"});
        return true;
    }
    if (!MuxerHolds(plan.muxer, r.video)) {
        *why = "the " + plan.muxer + " container cannot hold " + r.video + " video";
        return false;
    }
    std::vector<std::string> filters;
    if (convertFps)
        filters.push_back("fps=24000/1001");
    AppendGeometry(r, *video, filters, plan.notes);
    AppendColour(r, *video, filters, v, plan.notes);
    std::string chain;
    for (const auto& f : filters)
        chain += (chain.empty() ? "" : ",") + f;
    v.insert(v.end(), {"-vf", chain});
    // Every frame at its own time: a variable rate stays variable, a constant one constant.
    if (!convertFps)
        v.insert(v.end(), {"-fps_mode", "passthrough"});
    AppendEncoder(r, plan.muxer, *video, v);
    return true;
}

// --- audio -----------------------------------------------------------------------------------

// The channels an encoder writes for a source track: 5.1 and 7.1 stay where the encoder takes them,
// other layouts of more than two channels are mixed down to stereo.
int OutputChannels(const std::string& encoder, int channels)
{
    if (channels <= 2 || encoder == "pcm_s16le" || (encoder == "flac" && channels <= 8))
        return channels;
    if (encoder == "libmp3lame")
        return 2;
    return channels == 6 || channels == 8 ? channels : 2;
}

// The source's sound tracks, in order (a track without a sample rate holds nothing to decode).
std::vector<const AvStreamInfo*> AudioTracks(const AvProbeResult& source)
{
    std::vector<const AvStreamInfo*> tracks;
    for (const auto& s : source.streams)
        if (s.kind == "audio" && s.sampleRate > 0)
            tracks.push_back(&s);
    return tracks;
}

bool PlanAudio(const ModernRecipe& r, const AvProbeResult& source, ConversionPlan& plan, std::string* why)
{
    std::vector<const AvStreamInfo*> tracks = AudioTracks(source);
    if (IsSingleAudioFormat(r.format) && tracks.size() > 1) {
        plan.notes.push_back("the " + r.format + " container holds one audio track: the first of the source's " +
                             std::to_string(tracks.size()) + " is written");
        tracks.resize(1);
    }
    Args& a = plan.audioArgs;
    if (r.audio != "copy" && !MuxerHolds(plan.muxer, r.audio)) {
        *why = "the " + plan.muxer + " container cannot hold " + r.audio + " audio";
        return false;
    }
    for (const AvStreamInfo* t : tracks)
        a.insert(a.end(), {"-map", "0:" + std::to_string(t->index)});
    a.insert(a.end(), {"-c:a", r.audio});
    plan.audioEncoder = r.audio;
    if (r.audio == "copy")
        return true;
    for (size_t k = 0; k < tracks.size(); ++k) {
        const std::string out = ":" + std::to_string(k);
        const int channels = OutputChannels(r.audio, tracks[k]->channels);
        if (channels != tracks[k]->channels) {
            a.insert(a.end(), {"-ac:a" + out, std::to_string(channels)});
            plan.notes.push_back(Describe(*tracks[k], static_cast<int>(k)) + " has " +
                                 std::to_string(tracks[k]->channels) + " channels; mixed down to " +
                                 std::to_string(channels));
        } else if (channels == 6 || channels == 8) {
            // The encoders take the surround layouts in one arrangement only ("side" or "back"
            // speakers differ by source); the resampler moves the channels over.
            a.insert(a.end(), {"-filter:a" + out,
                               channels == 6 ? "aformat=channel_layouts=5.1" : "aformat=channel_layouts=7.1"});
        }
        if (r.audioKbps > 0 && r.audio != "flac" && r.audio != "pcm_s16le")
            a.insert(a.end(), {"-b:a" + out, std::to_string(AudioTrackKbps(r.audioKbps, channels)) + "k"});
    }
    // ffmpeg's default AAC coder takes twice the time of the fast one for no audible gain at these
    // rates; the legacy rows use the fast one for the same reason.
    if (r.audio == "aac")
        a.insert(a.end(), {"-aac_coder", "fast"});
    // The audio may be encoded beside the video only as the one track a second ffmpeg hands over.
    plan.serialOnly = plan.serialOnly || tracks.size() != 1;
    return true;
}

// --- subtitles, attachments, chapters, tags --------------------------------------------------

// The codec a subtitle track is written in, or empty when the container cannot take it.
std::string SubtitleCodecFor(const std::string& muxer, const AvStreamInfo& s)
{
    if (muxer != "mp4" && muxer != "webm" && MuxerHoldsCodec(muxer, s.codec))
        return "copy";
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(s.codec.c_str());
    if (s.imageSubtitle || !d || !avcodec_find_decoder(d->id))
        return {}; // text that ffmpeg cannot read cannot be rewritten either
    if (IsIsoMuxer(muxer))
        return "mov_text";
    if (muxer == "webm")
        return "webvtt";
    if (muxer == "matroska")
        return s.codec == "ass" || s.codec == "ssa" ? "ass" : "srt";
    const AVOutputFormat* fmt = av_guess_format(muxer.c_str(), nullptr, nullptr);
    if (fmt && fmt->subtitle_codec != AV_CODEC_ID_NONE)
        if (const AVCodec* enc = avcodec_find_encoder(fmt->subtitle_codec))
            return enc->name;
    return {};
}

void PlanSubtitles(const AvProbeResult& source, bool videoCopied, ConversionPlan& plan)
{
    Args& w = plan.writerArgs;
    int number = 0;
    int written = 0;
    for (const auto& s : source.streams) {
        if (s.kind != "subtitle")
            continue;
        const std::string codec = SubtitleCodecFor(plan.muxer, s);
        if (codec.empty()) {
            plan.notes.push_back(Describe(s, number) +
                                 " left out: " + (s.imageSubtitle ? "subtitles made of pictures" : "these subtitles") +
                                 " cannot go into the " + plan.muxer + " container");
        } else {
            w.insert(w.end(), {"-map", "0:" + std::to_string(s.index), "-c:s:" + std::to_string(written++), codec});
        }
        ++number;
    }
    // A subtitle copied from before the start mark would come out at a negative time, and the
    // container would move every stream later to make room for it; from the output's zero on, only
    // what lies within the stretch is written. (Copied video starts at the keyframe before the mark,
    // at a negative time of its own, and must keep it.)
    if (written > 0 && plan.startSeconds > 0 && !videoCopied)
        w.insert(w.end(), {"-ss", "0"});
    // Fonts an ASS subtitle is drawn with travel as attachments, which only Matroska has.
    if (plan.muxer == "matroska") {
        for (const auto& s : source.streams)
            if (s.kind == "attachment")
                w.insert(w.end(), {"-map", "0:" + std::to_string(s.index)});
        if (std::any_of(source.streams.begin(), source.streams.end(),
                        [](const AvStreamInfo& s) { return s.kind == "attachment"; }))
            w.insert(w.end(), {"-c:t", "copy"});
    }
}

// The cover picture of a song, kept by the sound containers that store one (ID3 in MP3, the
// ISO container's cover, FLAC's picture block); the others leave it out with a note. True when it is
// written: the explicit maps then select the streams, as -vn would drop the picture too.
bool PlanCoverPicture(const ModernRecipe& r, const AvProbeResult& source, ConversionPlan& plan)
{
    const auto cover = std::find_if(source.streams.begin(), source.streams.end(), [](const AvStreamInfo& s) {
        return s.kind == "video" && s.attachedPicture && (s.codec == "mjpeg" || s.codec == "png");
    });
    if (cover == source.streams.end() || !IsAudioOnlyFormat(r.format))
        return false;
    if (r.format != "mp3" && r.format != "m4a" && r.format != "flac") {
        plan.notes.push_back("the cover picture is left out: the " + r.format + " container holds none");
        return false;
    }
    plan.videoArgs.clear();
    plan.writerArgs.insert(plan.writerArgs.end(), {"-map", "0:" + std::to_string(cover->index), "-c:v", "copy",
                                                   "-disposition:v:0", "attached_pic", "-sn"});
    return true;
}

} // namespace

FrameSize OutputFrameSize(int width, int height, int rotation, int boxWidth, int boxHeight)
{
    const bool turned = rotation == 90 || rotation == 270;
    const double w = std::max(1, turned ? height : width);
    const double h = std::max(1, turned ? width : height);
    double scale = 1.0;
    if (boxWidth > 0 && boxHeight > 0) {
        if ((w < h) != (boxWidth < boxHeight))
            std::swap(boxWidth, boxHeight);
        scale = std::min({1.0, boxWidth / w, boxHeight / h});
    }
    if (scale >= 1.0)
        return {EvenFloor(w), EvenFloor(h)};
    FrameSize out{EvenRound(w * scale), EvenRound(h * scale)};
    out.width = std::min(out.width, EvenFloor(boxWidth));
    out.height = std::min(out.height, EvenFloor(boxHeight));
    return out;
}

int AudioTrackKbps(int stereoKbps, int channels)
{
    const int fullRange = channels == 6 || channels == 8 ? channels - 1 : std::max(1, channels);
    return std::max(1, stereoKbps * fullRange / 2);
}

ConversionPlan TranslateModern(const ModernRecipe& recipe, const LegacyCommand& command, const AvProbeResult& source,
                               const std::string& mediaInput, bool convertFps)
{
    ConversionPlan plan;
    plan.mediaInput = mediaInput;
    plan.outputPath = command.output;
    plan.keepSourceTime = true;
    std::string why;
    auto fail = [&plan](const std::string& reason) {
        plan.error = reason;
        return plan;
    };

    plan.muxer = MuxerFor(recipe, command.output, &why);
    if (plan.muxer.empty())
        return fail(why);
    const bool hasVideo = source.video() != nullptr;
    const bool hasAudio = !AudioTracks(source).empty();
    if (recipe.encodesVideo() && !hasVideo)
        return fail(BaseName(command.input) + " holds no video; choose an audio-only profile (To Audio only) for it");
    if (recipe.video == "none" && !hasAudio)
        return fail(BaseName(command.input) + " holds no audio to write");
    plan.outVideo = recipe.video != "none" && hasVideo;
    plan.outAudio = recipe.audio != "none" && hasAudio;
    if (!plan.outVideo && !plan.outAudio)
        return fail(BaseName(command.input) + " holds no video or audio to write");
    if (!PlanRange(recipe.start, recipe.length, source, plan, &why))
        return fail(why);

    if (!plan.outVideo)
        plan.videoArgs = {"-vn"};
    else if (!PlanVideo(recipe, source, convertFps, plan, &why))
        return fail(why);
    if (!plan.outAudio) {
        plan.audioArgs = {"-an"};
        if (recipe.audio != "none")
            plan.notes.push_back("the source has no audio; the output has none");
    } else if (!PlanAudio(recipe, source, plan, &why)) {
        return fail(why);
    }
    if (plan.outVideo)
        PlanSubtitles(source, recipe.video == "copy", plan);
    else if (!PlanCoverPicture(recipe, source, plan))
        plan.writerArgs.push_back("-sn");

    Args& w = plan.writerArgs;
    // The title, the creation time and the other tags of the container, and its chapters.
    w.insert(w.end(), {"-map_metadata", "0", "-map_chapters", "0"});
    // The index before the media, so a player on the web can start before the whole file is there.
    if (IsIsoMuxer(plan.muxer))
        w.insert(w.end(), {"-movflags", "+faststart"});
    plan.ok = true;
    return plan;
}

std::string SubtitleCodecForMuxer(const std::string& muxer, const AvStreamInfo& subtitle)
{
    return SubtitleCodecFor(muxer, subtitle);
}
