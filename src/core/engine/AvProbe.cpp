#include "engine/AvProbe.h"

#include "engine/AvInput.h"
#include "engine/AvStreams.h"

#include <algorithm>
#include <cstdlib>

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

namespace {

// Opens `path` in `input` and reads its stream information within the limit. Empty when that
// worked; else why not, a probe cut short by its deadline or a cancel saying so.
std::string OpenForProbe(const std::string& path, std::chrono::milliseconds limit, LocalInput& input)
{
    auto tooLate = [&](const std::string& otherwise) {
        if (ProbesCancelled())
            return std::string("probe stopped");
        if (input.deadline().passed)
            return "not read within " + std::to_string(std::max<long long>(1, limit.count() / 1000)) + " s";
        return otherwise;
    };
    if (ProbesCancelled())
        return tooLate({});
    if (!input.allocate())
        return "out of memory";
    int rc = input.open(path);
    if (rc < 0)
        return tooLate(LooksLikeRefusedFormat(path)
                           ? "a playlist or a list of other files or addresses, not a media file"
                           : "not a readable media file: " + AvError(rc));
    rc = avformat_find_stream_info(input.context(), nullptr);
    if (rc < 0 || input.deadline().passed || ProbesCancelled())
        return tooLate("cannot read stream information: " + AvError(rc));
    return {};
}

// What the container itself says: its format, overall rate, title, creation time and chapters.
void AddContainerFacts(const AVFormatContext* ctx, AvProbeResult& r)
{
    r.formatName = ctx->iformat && ctx->iformat->name ? ctx->iformat->name : "";
    r.totalBitrate = ctx->bit_rate > 0 ? ctx->bit_rate : 0;
    r.title = AvTag(ctx->metadata, "title");
    r.creationTime = AvTag(ctx->metadata, "creation_time");
    r.chapters = static_cast<int>(ctx->nb_chapters);
}

// The container's length when it has one, else the longest stream's; a stream without a length of
// its own lasts as long as the file.
void SettleDurations(const AVFormatContext* ctx, AvProbeResult& r)
{
    const double containerLength = PlaySeconds(ctx->duration, AV_TIME_BASE_Q);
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

AvProbeResult AvProbeFile(const std::string& path, std::chrono::milliseconds limit, AvPictureMetadata pictureMetadata)
{
    AvProbeResult r;
    r.error = WhyNotAMediaFile(path);
    if (!r.error.empty())
        return r;
    LocalInput input(limit);
    r.error = OpenForProbe(path, limit, input);
    if (!r.error.empty())
        return r;

    AVFormatContext* ctx = input.context();
    AddContainerFacts(ctx, r);
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        AddStream(ctx->streams[i], r);
    if (!r.hasVideo && !r.hasAudio) {
        r.error = "no video or audio stream";
        return r;
    }
    SettleDurations(ctx, r);
    if (pictureMetadata == AvPictureMetadata::FromFirstPicture)
        ReadFirstPictureHdrMetadata(ctx, r);
    r.ok = true;
    return r;
}
