#pragma once
// The job record: one row of the media list, which is also what the encoder converts. Plain data,
// value semantics; whoever holds a record owns it (the main window's rows, the encoder's own copy).
// Default-constructed records are the "zero-filled" state: every number 0, every text empty.

#include "profiles/ModernSettings.h"

#include <string>

// Limits the records keep from the program's fixed-size fields. The media list refuses (rather than
// cuts) a source path longer than kMaxPathChars; marks longer than kMaxMarkChars are not valid marks.
inline constexpr std::size_t kMaxPathChars = 256;
inline constexpr std::size_t kMaxMarkChars = 15;

// A media description. `source` holds what the probe found (bits per second, Hz, seconds + 1.0);
// `output` what to convert to (kbit/s, Hz, encoder codec names), filled by the job preparation.
struct MediaDesc
{
    std::string videoCodec; // output: encoder video codec name (" -vcodec ")
    std::string title;      // output: title tag; never filled by the program
    int videoBitrate = 0;   // source: bit/s from the probe; output: kbit/s
    double frameRate = 0.0; // frames per second
    double duration = 0.0;  // source: play length in seconds plus 1.0 (video sources)
    std::string aspect;     // output: "4:3", "16:9", or empty for "Original"
    int width = 0;          // frame size in pixels
    int height = 0;
    int variant = 0;            // output: the profile's per-format preset number
    std::string audioCodec;     // output: encoder audio codec name (" -acodec ")
    double audioBitrate = 0.0;  // source: bit/s; output: kbit/s
    double sampleRate = 0.0;    // Hz
    int channels = 0;           // channel count
    double audioDuration = 0.0; // source: play length in seconds plus 1.0 when there is no video
    int volume = 0;             // output: encoder volume, 256 leaves the level unchanged
    std::string author;         // output metadata tags; never filled by the program
    std::string album;
    std::string copyright;
    std::string comment;
    int passes = 0; // output: 2 encodes the video in two passes (a size to fit); 0 or 1: one

    bool operator==(const MediaDesc&) const = default;
};

struct MediaItem
{
    MediaDesc source;         // set by the probe when the row is added
    MediaDesc output;         // set by the job preparation before each conversion
    ModernSettings modern;    // set by the job preparation for a quality-based profile, else empty
    int formatId = 0;         // output format number (1..9, 22)
    std::string outPath;      // destination + base name; the command-line builder appends the extension
    std::string srcPath;      // source file path (at most kMaxPathChars)
    std::string avsPath;      // source script: data folder + "zem.avs", then the job's own script
    int hasVideo = 0;         // 1 when the source has a video stream
    int hasAudio = 0;         // 1 when the source has an audio stream
    int probedByDetector = 0; // 1 when the in-process reader read a video source with length and size
    std::string startTime;    // start mark "HH:MM:SS", or empty
    std::string endTime;      // end mark "HH:MM:SS", or empty
    int done = 0;             // 1 once a run has processed the row

    bool operator==(const MediaItem&) const = default;
};
