#pragma once
// The two ways a source file is probed when it is added to the list: the in-process reader
// (libavformat) and the encoder's information mode. Blocking; any thread (the GUI calls them from
// its own thread, a file at a time).

#include "engine/MediaItem.h"

#include <string>

// Values of the in-process reader that the probe keeps only when it accepts the reader's answer.
struct DetectorExtras
{
    double audioBitrate = 0.0; // bits per second
    double sampleRate = 0.0;   // Hz
};

// Fills source.duration (longest stream, seconds, without the added second), hasVideo, hasAudio,
// source.frameRate, width, height, videoBitrate and channels of `item`, every one set to 0 first.
// 0 when the file was read; a non-zero code when it could not be opened, is empty or is not media.
int ProbeWithDetector(const std::string& path, MediaItem& item, DetectorExtras* extras);

// The play-length rule for a newly probed file: a video source (or one the in-process reader took)
// is measured by its video length, which also becomes its audio length. Returns the play length in
// whole seconds, as the list shows it and as the end mark starts.
long long ApplyPlayLengthRule(MediaItem& item);

// The encoder's information line, "Duration:%d Width:%d Height:%d Video:%d Audio:%d": play length in
// whole seconds, frame size, numbers of video and audio streams.
struct EncoderInfo
{
    int seconds = 0;
    int width = 0;
    int height = 0;
    int video = 0;
    int audio = 0;

    bool operator==(const EncoderInfo&) const = default;
};
// The line with its line feed.
std::string FormatEncoderInfoLine(const EncoderInfo& info);
// Reads the fields in order from the start of `text` as far as it matches the line (a blank in the
// line stands for any run of white space, and a number may be preceded by white space and a sign);
// each field read is stored at once, later ones keep their values. A number outside the range of
// int ends the reading before its field. Returns the number of fields read.
int ParseEncoderInfoLine(const std::string& text, EncoderInfo* info);

// Runs "<appFolder>acm TOKEN -info <path>" and reads the line
//   Duration:%d Width:%d Height:%d Video:%d Audio:%d
// from the start of one of the first 100-byte chunks of its output. 1 with the values (a video
// with no length counts as 300 seconds), 0 when no positive length was found or the command line
// would not fit in 1024 characters. The child is not waited for; a child that prints nothing is
// ended after `timeoutMs` (-1: the probe's own time limit and a few seconds to start in), or at
// once when CancelProbes is called.
int ProbeWithEncoder(const std::string& appFolder, const std::string& path, int* seconds, int* width, int* height,
                     int* video, int* audio, int timeoutMs = -1);
