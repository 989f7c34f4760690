#pragma once
// The last steps of a conversion, once ffmpeg is done with the work file: it is judged by reading it
// back (only media with a frame of every stream asked for counts as a conversion), given the
// source's modification time where the plan keeps it, and, once in place, closed with the lines the
// converter reads: the times a copy kept, the end position, and a stop on request. Main thread.

#include "FfmpegRun.h"
#include "Translate.h"
#include "engine/AvProbe.h"

#include <string>

// Why the work file at `tempPath` is no conversion; empty when it is. `written` gets its probe. `r`
// is the writing run: its errors explain an unreadable file, and a stop on request excuses a stream
// that had not begun.
std::string OutputProblem(const ConversionPlan& plan, const std::string& tempPath, const FfmpegRunResult& r,
                          AvProbeResult* written);

// The output takes the source's modification time, so that a folder of converted clips sorts as the
// recordings did. Failing that is worth a note, not the conversion.
void KeepSourceTime(const std::string& sourcePath, const std::string& outputPath);

// The closing lines for the output now at `finalPath`; `lastReportedSeconds` is the last position
// ffmpeg gave, which stands where the file stores no length.
void ReportFinished(const std::string& finalPath, const AvProbeResult& written, const ConversionPlan& plan,
                    double lastReportedSeconds, bool quitRequested);
