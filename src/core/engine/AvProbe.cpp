#include "engine/AvProbe.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace {

double Seconds(int64_t value, AVRational base)
{
    if (value == AV_NOPTS_VALUE || value <= 0 || base.den == 0)
        return 0.0;
    const double seconds = static_cast<double>(value) * av_q2d(base);
    return std::isfinite(seconds) && seconds <= kMaxPlayLengthSeconds ? seconds : 0.0;
}

double Rate(AVRational r)
{
    return (r.num > 0 && r.den > 0) ? av_q2d(r) : 0.0;
}

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct InputCloser
{
    AVFormatContext* ctx = nullptr;
    ~InputCloser()
    {
        if (ctx)
            avformat_close_input(&ctx);
    }
};

std::atomic<bool> g_cancelled{false};

struct Deadline
{
    std::chrono::steady_clock::time_point at;
    bool passed = false;
};

// libavformat asks this between reads and while it waits; a non-zero answer ends the open or read.
int InterruptAtDeadline(void* opaque)
{
    auto* d = static_cast<Deadline*>(opaque);
    if (!d->passed && std::chrono::steady_clock::now() >= d->at)
        d->passed = true;
    return d->passed || g_cancelled.load(std::memory_order_relaxed) ? 1 : 0;
}

// Every demuxer but those whose file names other files or addresses to open (playlists, manifests,
// session descriptions) or runs a script: a local file that claims to be one of those (a live
// playlist named x.mp4, say) would otherwise keep the probe reloading it, or reach out to the network.
bool IsRefusedFormat(const AVInputFormat* f)
{
    static const char* const kRefused[] = {"hls", "dash", "concat", "imf", "webm_dash_manifest",
                                           "sdp", "rtsp", "rtp",    "sap", "avisynth",
                                           "vapoursynth"};
    bool refused = false;
    for (const char* r : kRefused)
        refused = refused || av_match_name(r, f->name);
    return refused;
}

const std::string& LocalFormatList()
{
    static const std::string list = [] {
        std::string names;
        void* it = nullptr;
        while (const AVInputFormat* f = av_demuxer_iterate(&it)) {
            if (!f->name || IsRefusedFormat(f))
                continue;
            if (!names.empty())
                names += ',';
            names += f->name;
        }
        return names;
    }();
    return list;
}

// After a refused open: whether the file looked like one of the formats left out above, so that the
// message says why rather than libavformat's bare "Invalid argument".
bool LooksLikeRefusedFormat(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::vector<unsigned char> head(4096 + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const size_t n = std::fread(head.data(), 1, 4096, file);
    std::fclose(file);
    AVProbeData pd = {};
    pd.filename = path.c_str();
    pd.buf = head.data();
    pd.buf_size = static_cast<int>(n);
    const AVInputFormat* f = av_probe_input_format(&pd, 1);
    return f && f->name && IsRefusedFormat(f);
}

} // namespace

std::chrono::milliseconds DefaultProbeLimit()
{
    const char* text = std::getenv("ZEM_PROBE_SECONDS");
    if (text && *text) {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        if (*end == '\0' && seconds >= 1 && seconds <= 600)
            return std::chrono::seconds(seconds);
    }
    return std::chrono::seconds(15);
}

void CancelProbes()
{
    g_cancelled = true;
}

bool ProbesCancelled()
{
    return g_cancelled.load();
}

namespace {

// Why `path` cannot be a media file at all, found before libavformat is asked; empty when it may be.
std::string WhyNotAMediaFile(const std::string& path)
{
    struct stat st = {};
    if (path.empty())
        return "no file name given";
    if (::stat(path.c_str(), &st) != 0)
        return std::string("cannot open: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "is a folder, not a media file";
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (st.st_size == 0)
        return "file is empty";
    return {};
}

// The first video stream gives the picture's facts; every one counts and may lengthen the video.
void AddVideoStream(const AVStream* s, AvProbeResult& r)
{
    const AVCodecParameters* par = s->codecpar;
    if (s->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return; // cover art of an audio file
    if (par->width <= 0 || par->height <= 0)
        return; // a stream without a frame size cannot be converted as video
    ++r.videoStreams;
    if (!r.hasVideo) {
        r.hasVideo = true;
        r.width = par->width;
        r.height = par->height;
        r.videoBitrate = par->bit_rate > 0 ? par->bit_rate : 0;
        r.videoCodec = avcodec_get_name(par->codec_id);
        const double avg = Rate(s->avg_frame_rate);
        const double nominal = Rate(s->r_frame_rate);
        r.frameRate = avg > 0 ? avg : nominal;
        r.variableFrameRate = avg > 0 && nominal > 0 && std::abs(avg - nominal) > 0.01 * nominal;
    }
    r.videoDurationSeconds = std::max(r.videoDurationSeconds, Seconds(s->duration, s->time_base));
}

void AddAudioStream(const AVStream* s, AvProbeResult& r)
{
    const AVCodecParameters* par = s->codecpar;
    if (par->sample_rate <= 0)
        return;
    ++r.audioStreams;
    if (!r.hasAudio) {
        r.hasAudio = true;
        r.sampleRate = par->sample_rate;
        r.channels = par->ch_layout.nb_channels;
        r.audioBitrate = par->bit_rate > 0 ? par->bit_rate : 0;
        r.audioCodec = avcodec_get_name(par->codec_id);
    }
    r.audioDurationSeconds = std::max(r.audioDurationSeconds, Seconds(s->duration, s->time_base));
}

std::string Tag(const AVDictionary* tags, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get(tags, key, nullptr, 0);
    return e && e->value ? e->value : "";
}

// A libavutil name, or empty for the "unknown"/"unspecified" values.
std::string Named(const char* name, bool specified)
{
    return specified && name ? name : "";
}

// The turn ffmpeg applies to show the picture upright (and applies itself when it filters the video).
int Rotation(const AVStream* s)
{
    const uint8_t* matrix = av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    const double degrees = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(degrees))
        return 0;
    const int quarter = static_cast<int>(std::lround(degrees / 90.0));
    return ((quarter % 4 + 4) % 4) * 90;
}

AvStreamInfo DescribeStream(const AVStream* s)
{
    const AVCodecParameters* par = s->codecpar;
    AvStreamInfo info;
    info.index = s->index;
    switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        info.kind = "video";
        break;
    case AVMEDIA_TYPE_AUDIO:
        info.kind = "audio";
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        info.kind = "subtitle";
        break;
    case AVMEDIA_TYPE_ATTACHMENT:
        info.kind = "attachment";
        break;
    default:
        info.kind = "data";
        break;
    }
    info.codec = avcodec_get_name(par->codec_id);
    info.language = Tag(s->metadata, "language");
    info.title = Tag(s->metadata, "title");
    info.isDefault = s->disposition & AV_DISPOSITION_DEFAULT;
    info.isForced = s->disposition & AV_DISPOSITION_FORCED;
    info.attachedPicture = s->disposition & AV_DISPOSITION_ATTACHED_PIC;
    if (const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id))
        info.imageSubtitle = par->codec_type == AVMEDIA_TYPE_SUBTITLE && (d->props & AV_CODEC_PROP_BITMAP_SUB);
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        info.channels = par->ch_layout.nb_channels;
        info.sampleRate = par->sample_rate;
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        info.width = par->width;
        info.height = par->height;
        const AVRational sar = s->sample_aspect_ratio.num > 0 ? s->sample_aspect_ratio : par->sample_aspect_ratio;
        if (sar.num > 0 && sar.den > 0) {
            info.sarNum = sar.num;
            info.sarDen = sar.den;
        }
        info.rotation = Rotation(s);
        const auto format = static_cast<AVPixelFormat>(par->format);
        if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format)) {
            info.pixelFormat = d->name;
            info.bitDepth = d->comp[0].depth;
        }
        info.colorPrimaries =
            Named(av_color_primaries_name(par->color_primaries), par->color_primaries != AVCOL_PRI_UNSPECIFIED);
        info.colorTransfer = Named(av_color_transfer_name(par->color_trc), par->color_trc != AVCOL_TRC_UNSPECIFIED);
        info.colorMatrix = Named(av_color_space_name(par->color_space), par->color_space != AVCOL_SPC_UNSPECIFIED);
        info.colorRange = Named(av_color_range_name(par->color_range), par->color_range != AVCOL_RANGE_UNSPECIFIED);
    }
    return info;
}

// The container's length when it has one, else the longest stream's; a stream without a length of
// its own lasts as long as the file.
void SettleDurations(const AVFormatContext* ctx, AvProbeResult& r)
{
    const double containerLength = Seconds(ctx->duration, AV_TIME_BASE_Q);
    if (containerLength > 0)
        r.durationSeconds = containerLength;
    else
        r.durationSeconds = std::max(r.videoDurationSeconds, r.audioDurationSeconds);
    if (r.videoDurationSeconds <= 0 && r.hasVideo)
        r.videoDurationSeconds = r.durationSeconds;
    if (r.audioDurationSeconds <= 0 && r.hasAudio)
        r.audioDurationSeconds = r.durationSeconds;
}

} // namespace

AvProbeResult AvProbeFile(const std::string& path, std::chrono::milliseconds limit)
{
    AvProbeResult r;
    r.error = WhyNotAMediaFile(path);
    if (!r.error.empty())
        return r;

    // libavformat's own console chatter is not ours to show.
    av_log_set_level(AV_LOG_QUIET);

    Deadline deadline{std::chrono::steady_clock::now() + limit};
    auto tooLate = [&](const std::string& otherwise) {
        if (g_cancelled)
            return std::string("probe stopped");
        if (deadline.passed)
            return "not read within " + std::to_string(std::max<long long>(1, limit.count() / 1000)) + " s";
        return otherwise;
    };
    if (g_cancelled) {
        r.error = tooLate({});
        return r;
    }

    InputCloser input;
    input.ctx = avformat_alloc_context();
    if (!input.ctx) {
        r.error = "out of memory";
        return r;
    }
    input.ctx->interrupt_callback.callback = &InterruptAtDeadline;
    input.ctx->interrupt_callback.opaque = &deadline;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", LocalFormatList().c_str(), 0);
    // "file:" keeps a path such as "clip:1.mp4" from being read as a protocol name.
    const std::string url = "file:" + path;
    int rc = avformat_open_input(&input.ctx, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        input.ctx = nullptr; // freed by the failed open
        r.error =
            tooLate(LooksLikeRefusedFormat(path) ? "a playlist or a list of other files or addresses, not a media file"
                                                 : "not a readable media file: " + AvError(rc));
        return r;
    }
    AVFormatContext* ctx = input.ctx;
    rc = avformat_find_stream_info(ctx, nullptr);
    if (rc < 0 || deadline.passed || g_cancelled) {
        r.error = tooLate("cannot read stream information: " + AvError(rc));
        return r;
    }

    r.formatName = ctx->iformat && ctx->iformat->name ? ctx->iformat->name : "";
    r.totalBitrate = ctx->bit_rate > 0 ? ctx->bit_rate : 0;

    r.title = Tag(ctx->metadata, "title");
    r.creationTime = Tag(ctx->metadata, "creation_time");
    r.chapters = static_cast<int>(ctx->nb_chapters);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* s = ctx->streams[i];
        r.streams.push_back(DescribeStream(s));
        switch (s->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO: {
            const bool first = !r.hasVideo;
            AddVideoStream(s, r);
            if (first && r.hasVideo)
                r.mainVideo = static_cast<int>(r.streams.size()) - 1;
            break;
        }
        case AVMEDIA_TYPE_AUDIO:
            AddAudioStream(s, r);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            ++r.subtitleStreams;
            break;
        default:
            break;
        }
    }
    if (!r.hasVideo && !r.hasAudio) {
        r.error = "no video or audio stream";
        return r;
    }
    SettleDurations(ctx, r);
    r.ok = true;
    return r;
}

namespace {

// The last keyframe of `stream` up to `target` read on from where the context stands, or the first
// one after it when none comes before (`found` is what was found earlier). `overshot` tells which.
int64_t LastKeyframeUpTo(AVFormatContext* ctx, int stream, int64_t target, const Deadline& deadline, int64_t found,
                         bool* overshot)
{
    *overshot = false;
    AVPacket* pkt = av_packet_alloc();
    while (pkt && !deadline.passed && av_read_frame(ctx, pkt) >= 0) {
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        const bool key = pkt->stream_index == stream && (pkt->flags & AV_PKT_FLAG_KEY) && ts != AV_NOPTS_VALUE;
        av_packet_unref(pkt);
        if (key && ts > target) {
            if (found == AV_NOPTS_VALUE) {
                found = ts;
                *overshot = true;
            }
            break;
        }
        if (key)
            found = ts;
    }
    av_packet_free(&pkt);
    return found;
}

// ffmpeg's -ss lands at or before the keyframe for files with an index (MP4, Matroska, AVI); a stream
// searched by its timestamps (MPEG-TS) can land after it. Seeking ever further back until the first
// keyframe read is at or before the target, then reading on to the last one, finds it either way.
int64_t KeyframeAtOrBefore(AVFormatContext* ctx, int stream, int64_t target, int64_t fileStart,
                           const Deadline& deadline)
{
    const AVRational base = ctx->streams[stream]->time_base;
    const int64_t targetInStream = av_rescale_q(target, AV_TIME_BASE_Q, base);
    bool overshot = false;
    for (int64_t back = 0; back <= 64 * AV_TIME_BASE && !deadline.passed; back = back ? back * 2 : AV_TIME_BASE) {
        const int64_t at = target - back;
        if (at <= fileStart)
            break;
        if (avformat_seek_file(ctx, -1, INT64_MIN, at, at, 0) < 0)
            break;
        const int64_t key = LastKeyframeUpTo(ctx, stream, targetInStream, deadline, AV_NOPTS_VALUE, &overshot);
        if (key != AV_NOPTS_VALUE && !overshot)
            return key;
    }
    // From the start: the file cannot seek, or the target lies within the first keyframes.
    if (avformat_seek_file(ctx, -1, INT64_MIN, fileStart, fileStart, 0) < 0) {
        if (!ctx->pb || avio_seek(ctx->pb, 0, SEEK_SET) < 0)
            return AV_NOPTS_VALUE;
        avformat_flush(ctx);
    }
    return LastKeyframeUpTo(ctx, stream, targetInStream, deadline, AV_NOPTS_VALUE, &overshot);
}

} // namespace

AvKeyframe AvKeyframeAtOrBefore(const std::string& path, double seconds, std::chrono::milliseconds limit)
{
    AvKeyframe k;
    k.error = WhyNotAMediaFile(path);
    if (!k.error.empty())
        return k;
    av_log_set_level(AV_LOG_QUIET);
    Deadline deadline{std::chrono::steady_clock::now() + limit};
    InputCloser input;
    input.ctx = avformat_alloc_context();
    if (!input.ctx || g_cancelled) {
        k.error = g_cancelled ? "stopped" : "out of memory";
        return k;
    }
    input.ctx->interrupt_callback.callback = &InterruptAtDeadline;
    input.ctx->interrupt_callback.opaque = &deadline;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", LocalFormatList().c_str(), 0);
    const std::string url = "file:" + path;
    int rc = avformat_open_input(&input.ctx, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        input.ctx = nullptr;
        k.error = "not a readable media file: " + AvError(rc);
        return k;
    }
    AVFormatContext* ctx = input.ctx;
    if (avformat_find_stream_info(ctx, nullptr) < 0 || deadline.passed) {
        k.error = deadline.passed ? "not read in time" : "cannot read stream information";
        return k;
    }
    // The stream ffmpeg seeks by: the first moving video, else the first audio.
    const int stream = av_find_default_stream_index(ctx);
    if (stream < 0) {
        k.error = "no stream to cut by";
        return k;
    }
    const AVRational base = ctx->streams[stream]->time_base;
    const int64_t fileStart = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
    const int64_t target = fileStart + static_cast<int64_t>(std::llround(std::max(0.0, seconds) * AV_TIME_BASE));
    const int64_t key = KeyframeAtOrBefore(ctx, stream, target, fileStart, deadline);
    if (deadline.passed) {
        k.error = "not read in time";
        return k;
    }
    if (key == AV_NOPTS_VALUE) {
        k.error = "no keyframe found";
        return k;
    }
    const int64_t at = av_rescale_q_rnd(key, base, AV_TIME_BASE_Q, AV_ROUND_UP) - fileStart;
    k.micros = std::max<int64_t>(0, at);
    k.ok = true;
    return k;
}
