#include "OutputCheck.h"

#include <algorithm>

extern "C" {
#include <libavformat/avformat.h>
}

OutputPackets ReadOutputPackets(const std::string& path, bool wantVideo, bool wantAudio)
{
    OutputPackets r;
    AVFormatContext* ctx = nullptr;
    const std::string url = "file:" + path;
    if (avformat_open_input(&ctx, url.c_str(), nullptr, nullptr) < 0)
        return r;
    r.readable = true;
    AVPacket* pkt = av_packet_alloc();
    // Some containers (MPEG program streams) announce their streams only as packets arrive, so the
    // kind is taken from each packet's stream rather than from the header.
    while (pkt && ((wantVideo && !r.video) || (wantAudio && !r.audio)) && av_read_frame(ctx, pkt) >= 0) {
        const AVMediaType type = ctx->streams[pkt->stream_index]->codecpar->codec_type;
        const bool cover = ctx->streams[pkt->stream_index]->disposition & AV_DISPOSITION_ATTACHED_PIC;
        r.video = r.video || (type == AVMEDIA_TYPE_VIDEO && !cover && pkt->size > 0);
        r.audio = r.audio || (type == AVMEDIA_TYPE_AUDIO && pkt->size > 0);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return r;
}

double MediaEndSeconds(const std::string& path)
{
    AVFormatContext* ctx = nullptr;
    const std::string url = "file:" + path;
    if (avformat_open_input(&ctx, url.c_str(), nullptr, nullptr) < 0)
        return 0;
    // MPEG-TS learns where it starts only from its packets.
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        return 0;
    }
    const int64_t start = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
    if (ctx->duration > 0) {
        // The last frames lie within the last seconds; a GOP or an audio packet is far shorter.
        const int64_t near = start + std::max<int64_t>(0, ctx->duration - 10 * int64_t(AV_TIME_BASE));
        avformat_seek_file(ctx, -1, INT64_MIN, near, near, 0);
    }
    double end = 0;
    AVPacket* pkt = av_packet_alloc();
    while (pkt && av_read_frame(ctx, pkt) >= 0) {
        const AVStream* s = ctx->streams[pkt->stream_index];
        const AVMediaType type = s->codecpar->codec_type;
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) && ts != AV_NOPTS_VALUE) {
            const double at = (ts + std::max<int64_t>(0, pkt->duration)) * av_q2d(s->time_base) -
                              static_cast<double>(start) / AV_TIME_BASE;
            end = std::max(end, at);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return end;
}
