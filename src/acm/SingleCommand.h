#pragma once
// The conversion in one ffmpeg: the run that reads the source from the plan's start (where every
// route begins), and the rest of its command. AMR-NB audio has no encoder in ffmpeg: the command
// then writes the video into a work file of its own and hands acm the sound as samples, which acm
// encodes itself and joins with the video once ffmpeg is done. Main thread.

#include "AmrEncoder.h"
#include "FfmpegRun.h"
#include "Translate.h"
#include "WorkFile.h"

#include <string>

// A run that reads the source from the plan's start; its output arguments come later.
FfmpegRun SourceRun(const ConversionPlan& plan, QuitWatcher* quit, const ShowProgress& onProgress);

// The rest of the one-ffmpeg command after its input: the whole output into `tempPath`, or for
// AMR-NB audio the video into `videoWork` and the audio as samples to `amr` (writing `amrWork`),
// both work files made in `folder`. Empty when ready, else why not.
std::string CompleteSingleCommand(const ConversionPlan& plan, const std::string& folder, const std::string& tempPath,
                                  AmrEncoder& amr, WorkFile& videoWork, WorkFile& amrWork, FfmpegRun* run);

// Joins the AMR-NB audio acm encoded with the video ffmpeg wrote; empty when that worked.
std::string MuxAmrAudio(const ConversionPlan& plan, AmrEncoder& amr, const std::string& videoPath,
                        const std::string& amrPath, const std::string& tempPath, int stallSeconds);
