#pragma once
// What acm tells whoever runs it. Its error output carries one line per reason or note ("acm: ..."),
// with ffmpeg's own reasons passed on and, when asked, the ffmpeg commands it runs; its standard
// output carries only the progress lines the converter reads. Main thread.

#include "FfmpegRun.h"

#include <string>
#include <vector>

// One line on the error output, after "acm: ".
void Say(const std::string& text);

// Text on the standard output, written whole unless nobody reads it any more.
void PrintStdout(const std::string& text);

// Why a run failed as ffmpeg said it (at most 20 lines), after acm's own word on a stall or a signal.
void ReportFfmpegError(const FfmpegRunResult& r);

// With ZEM_ACM_SHOW_COMMAND set, the ffmpeg command goes to the error output (shell-quoted), so that
// it can be compared with, or rerun as, plain ffmpeg.
void ShowCommand(const std::vector<std::string>& args);
