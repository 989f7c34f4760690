#include "engine/AvKeyframe.h"

#include "engine/AvInput.h"

#include <algorithm>
#include <cmath>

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
    LocalInput input(limit);
    const Deadline& deadline = input.deadline();
    if (!input.allocate() || ProbesCancelled()) {
        k.error = ProbesCancelled() ? "stopped" : "out of memory";
        return k;
    }
    if (const int rc = input.open(path); rc < 0) {
        k.error = "not a readable media file: " + AvError(rc);
        return k;
    }
    AVFormatContext* ctx = input.context();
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
