#include "engine/SizeEstimate.h"

#include "engine/AvProbe.h"
#include "engine/CommandLine.h"
#include "engine/JobPreparation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

int markSeconds(const std::string& mark)
{
    int h = 0, m = 0, s = 0;
    ParseMark(mark, &h, &m, &s);
    return (h * 60 + m) * 60 + s;
}

bool isPcm(const std::string& codec)
{
    return codec.rfind("pcm_", 0) == 0;
}

} // namespace

double ConvertedSeconds(const MediaItem& prepared)
{
    // The command line asks for "-t" of the stretch (or of the play length), at most the play length
    // less one, starting at the start mark.
    const double stored = prepared.hasVideo == 1 ? prepared.source.duration : prepared.source.audioDuration;
    if (!(stored > 1.0))
        return -1;
    const double length = std::min(stored, kMaxPlayLengthSeconds + 1.0) - 1.0;
    const int playLength = static_cast<int>(length + 1.0);
    const int start = prepared.startTime.empty() ? 0 : markSeconds(prepared.startTime);
    int asked = playLength - 1;
    if (!prepared.endTime.empty())
        asked = std::min(markSeconds(prepared.endTime) - start, playLength - 1);
    const double seconds = std::min<double>(asked, length - start);
    return seconds > 0 ? seconds : -1;
}

bool SizeFollowsBitrate(const MediaItem& prepared)
{
    // A quality-based profile follows a bit rate only for lossy sound alone; its picture (coded to a
    // quality, or copied as it is) and lossless sound are measured on a sample.
    if (!prepared.modern.empty()) {
        const std::string& audio = prepared.modern.audio;
        return (prepared.modern.video == "none" || prepared.hasVideo != 1) && prepared.modern.audioKbps > 0 &&
               (audio == "aac" || audio == "libopus" || audio == "libmp3lame");
    }
    if (prepared.hasVideo != 1)
        return true;
    // Motion JPEG codes every frame to a quality; a profile without a video bit rate does the same.
    return prepared.output.videoBitrate > 0 && prepared.output.videoCodec != "mjpeg";
}

double AudioKbps(const MediaItem& prepared)
{
    if (prepared.hasAudio != 1)
        return 0;
    if (!prepared.modern.empty())
        return prepared.modern.audio == "none" ? 0 : prepared.modern.audioKbps;
    const std::string& codec = prepared.output.audioCodec;
    if (isPcm(codec)) {
        const int bits = codec.find("law") != std::string::npos || codec.find("8") != std::string::npos ? 8 : 16;
        const int channels = std::max(1, prepared.output.channels);
        return prepared.output.sampleRate * channels * bits / 1000.0;
    }
    if (codec.find("amr_nb") != std::string::npos)
        return 12.2;
    if (codec.find("amr_wb") != std::string::npos)
        return 23.85;
    return std::max(0.0, prepared.output.audioBitrate);
}

ContainerShare ContainerOverhead(const std::string& extension)
{
    // Measured on our own outputs of busy scenes: MPEG program streams, AVI and the MP4 family add a
    // few percent; the small 3GP profiles more (headers weigh more at low rates); a WMV output starts
    // with some 200 KB more than its rate, whatever its length.
    struct Entry
    {
        const char* extension;
        ContainerShare share;
    };
    static const std::array<Entry, 11> table = {{
        {"avi", {0.03, 0}},
        {"mpg", {0.025, 0}},
        {"vob", {0.025, 0}},
        {"mp4", {0.03, 0}},
        {"m4v", {0.03, 0}},
        {"mov", {0.03, 0}},
        {"3gp", {0.06, 0}},
        {"3g2", {0.06, 0}},
        {"wmv", {0.01, 200000}},
        {"asf", {0.01, 200000}},
        {"flv", {0.03, 0}},
    }};
    for (const Entry& e : table)
        if (extension == e.extension)
            return e.share;
    return {0.03, 0};
}

SizeEstimate EstimateOutputSize(const MediaItem& prepared, const std::string& extension)
{
    const double seconds = ConvertedSeconds(prepared);
    if (seconds <= 0)
        return {};
    if (!SizeFollowsBitrate(prepared))
        return {SizeKind::Sample, 0};
    const double video = prepared.hasVideo == 1 && prepared.modern.empty() ? prepared.output.videoBitrate : 0;
    const double kbps = video + AudioKbps(prepared);
    const ContainerShare share = ContainerOverhead(extension);
    return {SizeKind::Exact, kbps * 1000.0 / 8.0 * seconds * (1.0 + share.fraction) + share.bytes};
}

SizeEstimate ScaleSample(const MediaItem& prepared, double sampleBytes, double sampleSeconds)
{
    const double seconds = ConvertedSeconds(prepared);
    if (seconds <= 0 || sampleSeconds <= 0 || sampleBytes <= 0)
        return {};
    return {SizeKind::About, sampleBytes * std::max(1.0, seconds / sampleSeconds)};
}

int FitVideoKbps(const MediaItem& prepared, const std::string& extension, double megabytes, std::string* error)
{
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return 0;
    };
    if (!(megabytes >= 1.0) || megabytes > 1000000.0)
        return fail("Give a size from 1 MB to 1000000 MB (1 TB).");
    const double seconds = ConvertedSeconds(prepared);
    if (seconds <= 0)
        return fail("The length of the file is not known, so no bit rate fits a size.");
    // Two passes spend the rate asked for without the one-pass overshoot the container's share
    // allows for: half of it is left.
    ContainerShare share = ContainerOverhead(extension);
    share.fraction /= 2;
    const double streamBytes = (megabytes * 1000000.0 - share.bytes) / (1.0 + share.fraction);
    const double totalKbps = streamBytes * 8.0 / 1000.0 / seconds;
    const double audio = AudioKbps(prepared);
    // Below this a video stream is more blocks than picture; a size that leaves less is refused.
    constexpr double kLeastVideoKbps = 16;
    const double video = totalKbps - audio;
    if (video < kLeastVideoKbps) {
        char text[160];
        std::snprintf(
            text, sizeof text,
            "%.0f MB is too small: the sound alone takes about %s of this length. Give at least %.0f MB.", megabytes,
            FormatBytes(audio * 1000.0 / 8.0 * seconds).c_str(),
            std::ceil(((audio + kLeastVideoKbps) * 1000.0 / 8.0 * seconds * (1.0 + share.fraction) + share.bytes) /
                      1000000.0));
        return fail(text);
    }
    // Encoders take whole kbit/s and at most what fits in an int.
    return static_cast<int>(std::min(video, 2000000.0));
}

bool FitJobToSize(MediaItem& prepared, int megabytes, const std::string& appFolder, std::string* error)
{
    if (!prepared.modern.empty()) {
        if (error)
            *error = "A quality-based profile chooses a quality, not a size; choose one of the device formats "
                     "to fit a size.";
        return false;
    }
    if (prepared.hasVideo != 1)
        return true;
    const std::string output = FinalOutputPath(prepared, appFolder);
    const std::size_t dot = output.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : output.substr(dot + 1);
    const int kbps = FitVideoKbps(prepared, extension, megabytes, error);
    if (kbps <= 0)
        return false;
    prepared.output.videoBitrate = kbps;
    prepared.output.passes = 2;
    return true;
}

std::string FormatBytes(double bytes)
{
    if (bytes < 0)
        return "\u2014";
    char text[32];
    if (bytes < 1000)
        std::snprintf(text, sizeof text, "%.0f bytes", bytes);
    else if (bytes < 1e6)
        std::snprintf(text, sizeof text, "%.0f KB", bytes / 1e3);
    else if (bytes < 1e9)
        std::snprintf(text, sizeof text, bytes < 1e7 ? "%.1f MB" : "%.0f MB", bytes / 1e6);
    else if (bytes < 1e12)
        std::snprintf(text, sizeof text, bytes < 1e10 ? "%.1f GB" : "%.0f GB", bytes / 1e9);
    else
        std::snprintf(text, sizeof text, "%.1f TB", bytes / 1e12);
    return text;
}
