#pragma once
// ffmpeg's machine-readable progress ("-progress": blocks of key=value lines, each block ended by
// "progress=continue" or "progress=end") and the progress lines acm prints for the converter:
//   frame= 120 fps= 60 q=2.0 size=512kB time=4.80 bitrate=873.8kbits/s   (source with video)
//   size= 512kB time=4.80 bitrate=873.8kbits/s                           (source without video)
// The converter finds the position after six (video) or two (no video) blank-separated words.
// Pure; any thread.

#include <string>

struct ProgressState
{
    long long frame = 0;
    double fps = 0.0;
    double q = -1.0;
    long long totalSize = 0;   // bytes written so far
    double outTimeSeconds = 0; // position in the output
    double bitrateKbps = -1;   // -1 when ffmpeg does not know yet
    bool end = false;          // the block was the last one
};

class ProgressParser
{
public:
    // Feeds one line (without its line end). True when it completed a block; `state()` then holds
    // the block's values.
    bool feedLine(const std::string& line);
    const ProgressState& state() const { return m_state; }

private:
    ProgressState m_state;
};

// `positionSeconds` is the position in the source (start offset plus output position).
std::string FormatProgressLine(const ProgressState& state, bool hasVideo, double positionSeconds);
