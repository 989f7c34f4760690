#include "engine/AvProbe.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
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

} // namespace

AvProbeResult AvProbeFile(const std::string& path)
{
    AvProbeResult r;
    struct stat st = {};
    if (path.empty()) {
        r.error = "no file name given";
        return r;
    }
    if (::stat(path.c_str(), &st) != 0) {
        r.error = std::string("cannot open: ") + std::strerror(errno);
        return r;
    }
    if (S_ISDIR(st.st_mode)) {
        r.error = "is a folder, not a media file";
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.error = "not a regular file";
        return r;
    }
    if (st.st_size == 0) {
        r.error = "file is empty";
        return r;
    }

    // libavformat's own console chatter is not ours to show.
    av_log_set_level(AV_LOG_QUIET);

    InputCloser input;
    // "file:" keeps a path such as "clip:1.mp4" from being read as a protocol name.
    const std::string url = "file:" + path;
    int rc = avformat_open_input(&input.ctx, url.c_str(), nullptr, nullptr);
    if (rc < 0) {
        input.ctx = nullptr;
        r.error = "not a readable media file: " + AvError(rc);
        return r;
    }
    AVFormatContext* ctx = input.ctx;
    rc = avformat_find_stream_info(ctx, nullptr);
    if (rc < 0) {
        r.error = "cannot read stream information: " + AvError(rc);
        return r;
    }

    r.formatName = ctx->iformat && ctx->iformat->name ? ctx->iformat->name : "";
    r.totalBitrate = ctx->bit_rate > 0 ? ctx->bit_rate : 0;

    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* s = ctx->streams[i];
        const AVCodecParameters* par = s->codecpar;
        const double len = Seconds(s->duration, s->time_base);
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (s->disposition & AV_DISPOSITION_ATTACHED_PIC)
                continue; // cover art of an audio file
            if (par->width <= 0 || par->height <= 0)
                continue; // a stream without a frame size cannot be converted as video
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
            if (len > r.videoDurationSeconds)
                r.videoDurationSeconds = len;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (par->sample_rate <= 0)
                continue;
            ++r.audioStreams;
            if (!r.hasAudio) {
                r.hasAudio = true;
                r.sampleRate = par->sample_rate;
                r.channels = par->ch_layout.nb_channels;
                r.audioBitrate = par->bit_rate > 0 ? par->bit_rate : 0;
                r.audioCodec = avcodec_get_name(par->codec_id);
            }
            if (len > r.audioDurationSeconds)
                r.audioDurationSeconds = len;
        } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            ++r.subtitleStreams;
        }
    }

    if (!r.hasVideo && !r.hasAudio) {
        r.error = "no video or audio stream";
        return r;
    }

    const double containerLength = Seconds(ctx->duration, AV_TIME_BASE_Q);
    if (containerLength > 0)
        r.durationSeconds = containerLength;
    else
        r.durationSeconds = std::max(r.videoDurationSeconds, r.audioDurationSeconds);
    if (r.videoDurationSeconds <= 0 && r.hasVideo)
        r.videoDurationSeconds = r.durationSeconds;
    if (r.audioDurationSeconds <= 0 && r.hasAudio)
        r.audioDurationSeconds = r.durationSeconds;

    r.ok = true;
    return r;
}
