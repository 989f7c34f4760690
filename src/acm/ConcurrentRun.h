#pragma once
// Runs the audio encoder beside the ffmpeg that encodes the video and writes the output: long sound
// in pieces at once, joined by acm on the packet grid (AudioPieces.h), else in one ffmpeg of its own
// (ConcurrentAudio.h). The position shown is the lower of the writer's and the audio's, so that it
// never runs ahead of what the output will hold. Main thread.

#include "FfmpegRun.h"
#include "Translate.h"
#include "engine/AvProbe.h"

#include <string>
#include <vector>

// Runs the audio beside the writer when the plan allows it, from `run` (the run that reads the
// source). No result when one ffmpeg must do it all: the plan keeps every stream in one, or what
// the runs did cannot decide (the single command then gets the last word). A non-empty return is why
// nothing could be started.
std::string RunAudioConcurrently(const ConversionPlan& plan, const AvProbeResult& source, const FfmpegRun& run,
                                 const std::string& tempPath, const ShowProgress& onProgress,
                                 std::vector<FfmpegRunResult>* results);
