#pragma once
// One ffmpeg runs its encoders one after the other, so a conversion with both video and audio takes
// the sum of the two. Encoding the audio in a second ffmpeg lets it run beside the video encoder on
// another core: that ffmpeg hands its packets through a pipe, as NUT, to the one that encodes the
// video and writes the output, which copies them in as they are. The writing ffmpeg keeps every
// output option of the single command, so the container is muxed exactly as before. Pure; any thread.

#include "Translate.h"

#include <string>
#include <vector>

// Every time in the pipe between the two ffmpegs is moved forward by this much.
constexpr double kConcurrentCarrySeconds = 10;

// Whether the plan gains from a second ffmpeg: it writes both video and audio, with an audio encoder
// that costs enough to be worth a process of its own. `serialOnly` keeps everything in one ffmpeg.
bool EncodesAudioConcurrently(const ConversionPlan& plan, bool serialOnly);

struct ConcurrentCommands
{
    std::vector<std::string> audio; // encodes the audio and writes NUT to its standard output
    std::vector<std::string> main;  // reads that on its standard input, encodes the video, writes the output
};

// `head` holds the options before the source (logging, progress); `outputArgs` ends the main command
// ("-f", muxer, output). Both commands read the source with the same start, length and sync options.
ConcurrentCommands BuildConcurrentCommands(const ConversionPlan& plan, const std::vector<std::string>& head,
                                           const std::vector<std::string>& outputArgs);
