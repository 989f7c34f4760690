/*
 * Describes each stream of an open libavformat context for the probe. AddStream appends a
 * description of every stream to the result and folds video and audio streams into the file-level
 * facts: the first counted stream of each kind sets the picture, rate and sound fields, and every
 * counted stream may lengthen its kind's duration. Lengths pass through PlaySeconds, which turns
 * unset, non-positive, non-finite or over-long values into 0. HDR10 static metadata is read first
 * from stream side data. ReadFirstPictureHdrMetadata can then fill in what is missing by decoding
 * the main video's first picture, which reads packets from the context, so it runs after every
 * stream has been added.
 */
#include "engine/AvStreams.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

double PlaySeconds(int64_t value, AVRational base)
{
    // A zero denominator would divide by zero in av_q2d. A zero or negative value counts as
    // unknown. Example: 900000 in 1/90000 is 10 s.
    if (value == AV_NOPTS_VALUE || value <= 0 || base.den == 0)
        return 0.0;
    const double seconds = static_cast<double>(value) * av_q2d(base);
    // A huge numerator over a tiny denominator can give infinity, and that is dropped. Example:
    // 400 hours is beyond 100 × 3600 s, so it gives 0.
    return std::isfinite(seconds) && seconds <= kMaxPlayLengthSeconds ? seconds : 0.0;
}

std::string AvTag(const AVDictionary* tags, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get(tags, key, nullptr, 0);
    // An entry with a null value reads the same as a missing tag.
    return e && e->value ? e->value : "";
}

namespace {

double Rate(AVRational r)
{
    // Example: 30000/1001 gives about 29.97. A rate with a zero or negative part, such as 0/0,
    // counts as unknown.
    return (r.num > 0 && r.den > 0) ? av_q2d(r) : 0.0;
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
    // av_display_rotation_get gives the counterclockwise angle, or NaN for a singular matrix, so
    // the sign is flipped to get a clockwise angle and NaN falls back to 0.
    const double degrees = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(degrees))
        return 0;
    const int quarter = static_cast<int>(std::lround(degrees / 90.0));
    // This rounds to the nearest quarter turn and folds negative turns into 0..3. Example: -90°
    // gives quarter -1, and (-1 % 4 + 4) % 4 = 3, so the result is 270.
    return ((quarter % 4 + 4) % 4) * 90;
}

const char* KindName(AVMediaType type)
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        return "video";
    case AVMEDIA_TYPE_AUDIO:
        return "audio";
    case AVMEDIA_TYPE_SUBTITLE:
        return "subtitle";
    case AVMEDIA_TYPE_ATTACHMENT:
        return "attachment";
    default:
        return "data";
    }
}

AvFraction Fraction(AVRational r)
{
    return {r.num, r.den};
}

void ReadMasteringDisplay(const AVMasteringDisplayMetadata& m, AvMasteringDisplay& out)
{
    if (!m.has_primaries || !m.has_luminance)
        return; // half a colour volume is of no use to a player
    out.present = true;
    // libavutil stores the primaries as [red, green, blue][x, y].
    out.redX = Fraction(m.display_primaries[0][0]);
    out.redY = Fraction(m.display_primaries[0][1]);
    out.greenX = Fraction(m.display_primaries[1][0]);
    out.greenY = Fraction(m.display_primaries[1][1]);
    out.blueX = Fraction(m.display_primaries[2][0]);
    out.blueY = Fraction(m.display_primaries[2][1]);
    out.whiteX = Fraction(m.white_point[0]);
    out.whiteY = Fraction(m.white_point[1]);
    out.maxLuminance = Fraction(m.max_luminance);
    out.minLuminance = Fraction(m.min_luminance);
}

void ReadContentLight(const AVContentLightMetadata& c, AvContentLight& out)
{
    out.present = true;
    out.maxCll = c.MaxCLL;
    out.maxFall = c.MaxFALL;
}

// HDR10's static metadata as the container states it (MP4's mdcv and clli boxes, Matroska's
// MasteringMetadata).
void ReadStreamHdrMetadata(const AVStream* s, AvStreamInfo& info)
{
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(s, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size);
    // The struct is read only when the side data holds at least a whole struct's worth of bytes.
    if (data && size >= sizeof(AVMasteringDisplayMetadata))
        ReadMasteringDisplay(*reinterpret_cast<const AVMasteringDisplayMetadata*>(data), info.masteringDisplay);
    data = av_stream_get_side_data(s, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size);
    if (data && size >= sizeof(AVContentLightMetadata))
        ReadContentLight(*reinterpret_cast<const AVContentLightMetadata*>(data), info.contentLight);
}

// The picture's geometry and colour as the stream states them.
void DescribePicture(const AVStream* s, AvStreamInfo& info)
{
    const AVCodecParameters* par = s->codecpar;
    info.width = par->width;
    info.height = par->height;
    // The stream's own aspect comes first, and the codec parameters' aspect is used when the
    // stream leaves it at 0.
    const AVRational sar = s->sample_aspect_ratio.num > 0 ? s->sample_aspect_ratio : par->sample_aspect_ratio;
    if (sar.num > 0 && sar.den > 0) {
        info.sarNum = sar.num;
        info.sarDen = sar.den;
    }
    info.rotation = Rotation(s);
    const auto format = static_cast<AVPixelFormat>(par->format);
    if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format)) {
        info.pixelFormat = d->name;
        // The depth of the first component stands for the format. Example: yuv420p10le gives 10.
        info.bitDepth = d->comp[0].depth;
    }
    info.colorPrimaries =
        Named(av_color_primaries_name(par->color_primaries), par->color_primaries != AVCOL_PRI_UNSPECIFIED);
    info.colorTransfer = Named(av_color_transfer_name(par->color_trc), par->color_trc != AVCOL_TRC_UNSPECIFIED);
    info.colorMatrix = Named(av_color_space_name(par->color_space), par->color_space != AVCOL_SPC_UNSPECIFIED);
    info.colorRange = Named(av_color_range_name(par->color_range), par->color_range != AVCOL_RANGE_UNSPECIFIED);
    ReadStreamHdrMetadata(s, info);
}

AvStreamInfo DescribeStream(const AVStream* s)
{
    const AVCodecParameters* par = s->codecpar;
    AvStreamInfo info;
    info.index = s->index;
    info.kind = KindName(par->codec_type);
    info.codec = avcodec_get_name(par->codec_id);
    info.language = AvTag(s->metadata, "language");
    info.title = AvTag(s->metadata, "title");
    info.isDefault = s->disposition & AV_DISPOSITION_DEFAULT;
    info.isForced = s->disposition & AV_DISPOSITION_FORCED;
    info.attachedPicture = s->disposition & AV_DISPOSITION_ATTACHED_PIC;
    // Only subtitle streams whose codec descriptor carries the bitmap property are marked as
    // picture subtitles.
    if (const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id))
        info.imageSubtitle = par->codec_type == AVMEDIA_TYPE_SUBTITLE && (d->props & AV_CODEC_PROP_BITMAP_SUB);
    info.frames = s->nb_frames > 0 ? s->nb_frames : 0;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        info.channels = par->ch_layout.nb_channels;
        info.sampleRate = par->sample_rate;
        info.frameSamples = par->frame_size > 0 ? par->frame_size : 0;
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        DescribePicture(s, info);
        // Only the average rate is kept per stream. The file-level rate in AddVideoStream falls
        // back to the nominal rate.
        info.frameRate = Rate(s->avg_frame_rate);
    }
    return info;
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
    // Only the first counted video stream fills the picture fields. Later ones only add to the
    // count and the length.
    if (!r.hasVideo) {
        r.hasVideo = true;
        r.width = par->width;
        r.height = par->height;
        r.videoBitrate = par->bit_rate > 0 ? par->bit_rate : 0;
        r.videoCodec = avcodec_get_name(par->codec_id);
        const double avg = Rate(s->avg_frame_rate);
        const double nominal = Rate(s->r_frame_rate);
        r.frameRate = avg > 0 ? avg : nominal;
        // The rate is variable when the average is more than 1% away from the nominal rate.
        // Example: nominal 30 and average 29.5 differ by 0.5, which is more than 0.3, so the rate
        // is variable. An average of 29.97 differs by 0.03, so it is not.
        r.variableFrameRate = avg > 0 && nominal > 0 && std::abs(avg - nominal) > 0.01 * nominal;
    }
    r.videoDurationSeconds = std::max(r.videoDurationSeconds, PlaySeconds(s->duration, s->time_base));
}

void AddAudioStream(const AVStream* s, AvProbeResult& r)
{
    const AVCodecParameters* par = s->codecpar;
    // A stream with no sample rate is neither counted nor used for the sound fields.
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
    r.audioDurationSeconds = std::max(r.audioDurationSeconds, PlaySeconds(s->duration, s->time_base));
}

} // namespace

void AddStream(const AVStream* s, AvProbeResult& r)
{
    // Every stream is described here, including cover art and streams that the checks below leave
    // uncounted.
    r.streams.push_back(DescribeStream(s));
    switch (s->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO: {
        // A stream becomes the main video only if it is the one that first set hasVideo. Its
        // description was just appended, so its position is the last one in streams.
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

namespace {

// Packets read at most (of every stream, the others skipped) to find the video's first picture: a
// file whose first picture needs more is not worth the wait (its metadata is then taken as absent).
constexpr int kFirstPicturePackets = 256;

struct DecoderFree
{
    // Each deleter lets a unique_ptr call libavutil's free function, which takes a pointer to the
    // pointer.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Decodes the first picture of stream `index` (one thread, a bounded number of packets); null when
// none came.
std::unique_ptr<AVFrame, FrameFree> FirstPicture(AVFormatContext* ctx, int index)
{
    const AVCodecParameters* par = ctx->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return nullptr;
    std::unique_ptr<AVCodecContext, DecoderFree> dec(avcodec_alloc_context3(codec));
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!dec || !packet || !frame || avcodec_parameters_to_context(dec.get(), par) < 0)
        return nullptr;
    // With a single thread the decoder does not hold frames back for other threads, so the first
    // picture can come out within the packet bound.
    dec->thread_count = 1;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0)
        return nullptr;
    bool flushed = false;
    // Skipped packets of other streams also count, because continue still advances read.
    for (int read = 0; read < kFirstPicturePackets && !flushed; ++read) {
        const int rc = av_read_frame(ctx, packet.get());
        if (rc < 0) {
            flushed = true; // the end, a read error or the deadline: let the decoder give what it holds
            avcodec_send_packet(dec.get(), nullptr);
        } else if (packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        } else {
            const int sent = avcodec_send_packet(dec.get(), packet.get());
            av_packet_unref(packet.get());
            // EAGAIN means the decoder wants its output taken first. That is done by the receive
            // call below, so only other errors give up.
            if (sent < 0 && sent != AVERROR(EAGAIN))
                return nullptr;
        }
        // One frame is asked for after each sent packet. After the flush there is one last try,
        // and then the loop ends.
        if (avcodec_receive_frame(dec.get(), frame.get()) == 0)
            return frame;
    }
    // The packet bound ran out, or the flush gave nothing. Either way the metadata is treated as
    // absent.
    return nullptr;
}

} // namespace

void ReadFirstPictureHdrMetadata(AVFormatContext* ctx, AvProbeResult& r)
{
    if (r.mainVideo < 0)
        return;
    AvStreamInfo& video = r.streams[static_cast<size_t>(r.mainVideo)];
    // The decode runs only for a PQ or HLG main video and only when at least one of the two pieces
    // is missing.
    if (!IsHdrTransfer(video.colorTransfer) || (video.masteringDisplay.present && video.contentLight.present))
        return;
    // video.index is the container's stream number, which is what packets carry in stream_index.
    const auto frame = FirstPicture(ctx, video.index);
    if (!frame)
        return;
    // Only pieces the container left out are filled, so values the container gave are kept.
    if (!video.masteringDisplay.present)
        if (const AVFrameSideData* d = av_frame_get_side_data(frame.get(), AV_FRAME_DATA_MASTERING_DISPLAY_METADATA))
            if (d->size >= sizeof(AVMasteringDisplayMetadata))
                ReadMasteringDisplay(*reinterpret_cast<const AVMasteringDisplayMetadata*>(d->data),
                                     video.masteringDisplay);
    if (!video.contentLight.present)
        if (const AVFrameSideData* d = av_frame_get_side_data(frame.get(), AV_FRAME_DATA_CONTENT_LIGHT_LEVEL))
            if (d->size >= sizeof(AVContentLightMetadata))
                ReadContentLight(*reinterpret_cast<const AVContentLightMetadata*>(d->data), video.contentLight);
}
