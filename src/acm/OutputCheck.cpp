#include "OutputCheck.h"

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
