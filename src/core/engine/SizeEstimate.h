#pragma once
// How big a conversion's output will be, before it runs, and the video bit rate that makes it a
// given size. For codecs that hold the bit rate they are given the size is arithmetic: the bit rates
// times the length converted, plus what the container adds. Codecs that encode to a quality instead
// (Motion JPEG, a profile with no video bit rate) are measured on a short sample by the caller and
// scaled here. Pure functions; any thread.

#include "engine/MediaItem.h"

#include <string>

enum class SizeKind {
    Unknown, // no length known (a live stream, a damaged file) or an empty stretch: shown as "—"
    Exact,   // from the bit rates
    About,   // from a sample
    Sample,  // the size needs a sample encode that has not been made yet
};

struct SizeEstimate
{
    SizeKind kind = SizeKind::Unknown;
    double bytes = 0;
};

// The seconds a prepared job converts, by the rule its command line applies to the marks; -1 when
// the source's length is unknown or the stretch is empty.
double ConvertedSeconds(const MediaItem& prepared);

// Whether the output's size follows from the prepared job's bit rates.
bool SizeFollowsBitrate(const MediaItem& prepared);

// The audio bit rate the output really carries in kbit/s: PCM and AMR have their own, whatever the
// profile says; 0 without audio.
double AudioKbps(const MediaItem& prepared);

// What the container of an output with this extension ("avi", "mpg", ...) adds to the streams (headers,
// indexes, packet framing, and the encoders' usual overshoot): a fraction of them and a fixed part.
struct ContainerShare
{
    double fraction = 0;
    double bytes = 0;
};
ContainerShare ContainerOverhead(const std::string& extension);

// The estimate for a prepared job whose output has `extension`: Exact for a bit-rate codec, Sample
// when a sample is needed, Unknown without a length.
SizeEstimate EstimateOutputSize(const MediaItem& prepared, const std::string& extension);
// A sample of `sampleSeconds` that came out `sampleBytes` long, scaled to the job's length.
SizeEstimate ScaleSample(const MediaItem& prepared, double sampleBytes, double sampleSeconds);

// The video bit rate (kbit/s) that makes a prepared job's output `megabytes` (10^6 bytes) long:
// size × 8 / length − audio, less the container's share. 0 with `error` set when it cannot: no
// length, a size out of range (under 1 MB or over 1 TB), or too small for the audio alone.
int FitVideoKbps(const MediaItem& prepared, const std::string& extension, double megabytes, std::string* error);

// Applies a profile's "Fit to size" to a prepared job: the video bit rate FitVideoKbps gives for the
// job's output container, in two passes. False with `error` when no bit rate fits (the job is then
// left as it was). A job without video is left alone.
bool FitJobToSize(MediaItem& prepared, int megabytes, const std::string& appFolder, std::string* error);

// "512 bytes", "12 KB", "340 MB", "1.2 GB" (powers of 1000, as file managers show sizes); "—" when
// negative.
std::string FormatBytes(double bytes);
