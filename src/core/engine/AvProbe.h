#pragma once
// Reads a media file's streams with libavformat, in process, without decoding more than the
// stream headers need. Used by the media probe and by the encoder's information mode. The file is
// opened as AvInput.h says (a local file only, within a deadline); each stream is described as
// AvStreams.h says. Any thread; each call opens and closes its own context.

#include <chrono>
#include <string>
#include <vector>

// A play length beyond this is a damaged or hostile header, not a recording: it counts as unknown.
inline constexpr double kMaxPlayLengthSeconds = 100.0 * 3600.0;

// A fraction as libavutil stores it (num/den); den 0 when unset.
struct AvFraction
{
    int num = 0;
    int den = 0;
};

// The mastering display colour volume of HDR10 (SMPTE ST 2086): the CIE 1931 xy chromaticities of
// the display's primaries and white point, and its luminance range in cd/m2, exactly as stored.
struct AvMasteringDisplay
{
    bool present = false; // primaries and luminance both given
    AvFraction redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
    AvFraction maxLuminance, minLuminance;
};

// The content light level of HDR10 (CTA-861.3), in cd/m2.
struct AvContentLight
{
    bool present = false;
    unsigned maxCll = 0;  // the brightest pixel
    unsigned maxFall = 0; // the brightest frame's average
};

// True for a PQ (SMPTE ST 2084) or HLG (ARIB STD-B67) transfer, by libavutil's names.
inline bool IsHdrTransfer(const std::string& transfer)
{
    return transfer == "smpte2084" || transfer == "arib-std-b67";
}

// One stream of the container, as a conversion that keeps every track needs to know it.
struct AvStreamInfo
{
    int index = -1;       // the stream's number in the container (ffmpeg's "-map 0:<index>")
    std::string kind;     // "video", "audio", "subtitle", "attachment", "data"
    std::string codec;    // libavcodec's name, e.g. "h264", "aac", "mov_text", "hdmv_pgs_subtitle"
    std::string language; // the language tag as stored (ISO 639-2, e.g. "eng"); empty when untagged
    std::string title;
    bool isDefault = false;
    bool isForced = false;
    bool attachedPicture = false; // cover art: a picture, not a video
    bool imageSubtitle = false;   // a subtitle made of pictures (DVD, Blu-ray, DVB), not of text
    long long frames = 0;         // packets the container says the stream holds (MP4 does); 0: unknown

    // Audio.
    int channels = 0;
    int sampleRate = 0;
    int frameSamples = 0; // samples in each packet, for codecs whose packets are all alike; else 0

    // Video. Names are libavutil's ("bt709", "smpte2084", "arib-std-b67", "bt2020nc", "tv"); empty
    // when the stream does not say.
    int width = 0;
    int height = 0;
    double frameRate = 0; // average frames per second; 0 when unknown
    int sarNum = 0; // pixel aspect; 0 when unknown (square)
    int sarDen = 0;
    int rotation = 0; // clockwise degrees the picture is turned for display: 0, 90, 180 or 270
    std::string pixelFormat;
    int bitDepth = 0;
    std::string colorPrimaries;
    std::string colorTransfer;
    std::string colorMatrix;
    std::string colorRange;
    // HDR10's static metadata: the container's, else (for an HDR source, when asked) its first
    // picture's.
    AvMasteringDisplay masteringDisplay;
    AvContentLight contentLight;
};

struct AvProbeResult
{
    bool ok = false;   // the file was opened as media and its stream info was read
    std::string error; // why not, when !ok

    double durationSeconds = 0.0; // play length (container, else the longest stream); 0 when unknown
                                  // (or beyond kMaxPlayLengthSeconds)
    double videoDurationSeconds = 0.0;
    double audioDurationSeconds = 0.0;

    bool hasVideo = false; // a real video stream (cover art pictures do not count)
    bool hasAudio = false;
    int videoStreams = 0;
    int audioStreams = 0;
    int subtitleStreams = 0;

    int width = 0;
    int height = 0;
    double frameRate = 0.0;         // average frames per second of the first video stream, else 0
    bool variableFrameRate = false; // average and nominal rates differ

    long long videoBitrate = 0; // bits per second; 0 when unknown
    long long audioBitrate = 0;
    long long totalBitrate = 0;

    int sampleRate = 0;
    int channels = 0;

    std::string videoCodec; // libavcodec names, e.g. "h264", "mpeg4", "aac"
    std::string audioCodec;
    std::string formatName; // libavformat's short name list, e.g. "mov,mp4,m4a,3gp,3g2,mj2"

    std::vector<AvStreamInfo> streams; // every stream, in container order
    int mainVideo = -1;                // position in `streams` of the video the fields above describe; -1 without
    int chapters = 0;
    std::string title;        // the container's title tag
    std::string creationTime; // its creation_time tag, as stored

    const AvStreamInfo* video() const { return mainVideo >= 0 ? &streams[static_cast<size_t>(mainVideo)] : nullptr; }
};

// How long one probe may read before it gives up: ZEM_PROBE_SECONDS when set (1 to 600), else 15 s.
std::chrono::milliseconds DefaultProbeLimit();

// Probes `path` as a local file only: no other protocol, and no playlist or reference format that
// would have libavformat open further files or addresses named inside it. A missing file, a folder or
// a 0-byte file fails at once without opening it; a probe still reading after `limit` fails.
// With `pictureMetadata` FromFirstPicture, an HDR video whose container leaves out HDR10's static
// metadata has it read from its first picture (decoding that one picture), for a conversion that keeps
// it; otherwise only the container's is read.
enum class AvPictureMetadata { ContainerOnly, FromFirstPicture };
AvProbeResult AvProbeFile(const std::string& path, std::chrono::milliseconds limit = DefaultProbeLimit(),
                          AvPictureMetadata pictureMetadata = AvPictureMetadata::ContainerOnly);

// Ends every probe of this process now and fails every later one: for a program that is quitting.
void CancelProbes();
bool ProbesCancelled();
