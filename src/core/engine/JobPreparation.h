#pragma once
// Fills one row's job record before it is converted: output name, marks, output settings from the
// profile, script path. Any thread; only ClaimJobOutput touches files. Shared by the GUI's conversion run and
// the command-line front end.

#include "engine/MediaItem.h"
#include "engine/OutputClaim.h"
#include "profiles/ProfileTable.h"

#include <string>

struct JobInputs
{
    std::string destPath;     // destination folder, ending with "/"
    std::string startTime;    // start mark as the list shows it ("00:00:00"), may be empty
    std::string endTime;      // end mark, may be empty
    OutputProfile profile;    // the run's profile (the "Original" size takes the source's)
    int formatId = 0;         // format number of the chosen output format (FormatIdOf)
    std::string scriptFolder; // folder for the source script, ending with "/" (DataFolder())
};

// Writes outPath (no extension yet), startTime, endTime, formatId, avsPath and the output fields
// (size, codecs through EncoderCodecName, bit rates, frame rate, aspect unless "Original", sample
// rate, channels + 1, volume, variant) and, for a quality-based profile, `modern`. Reads srcPath and
// source.width/height. Leaves done, the source description and the output's tags and durations alone.
void PrepareJob(MediaItem& item, const JobInputs& inputs);

// Why a prepared job must not start, in words for the user; empty when it may. A quality-based
// profile that encodes video cannot make anything of a source without a picture.
std::string JobRefusal(const MediaItem& prepared);

// The file a prepared job will write (outPath plus the format's extension); empty when the
// profile names no output container.
std::string FinalOutputPath(const MediaItem& prepared, const std::string& appFolder);
// True when converting the prepared job would write over its own source.
bool OutputOverwritesSource(const MediaItem& prepared, const std::string& appFolder);

// The output name without extension: destPath followed by the source's file name without its last
// dot and what follows (a name without a dot, or whose only dot leads it, is taken whole).
std::string OutputBaseName(const std::string& destPath, const std::string& srcPath);

// Format number of output format `formatIndex` (the OutFMT index), 0 when out of range.
int FormatIdOf(int formatIndex);

// "Convert fail! Please send the trace file \"<traceFolder>zem.dbg\" to <email>".
std::string ConvertFailureMessage(const std::string& traceFolder, const std::string& email);

// `path` made absolute against the current folder (an empty path stays empty); a trailing "/" stays.
std::string AbsolutePath(const std::string& path);

// Claims the output file of a prepared job (see ClaimOutput: the first free name, or the plain one
// with `overwrite`) and points its outPath at the claimed name, still without extension. False
// when the profile names no container or no name could be claimed (`claim->error` tells why).
bool ClaimJobOutput(MediaItem& prepared, const std::string& appFolder, bool overwrite, OutputClaim* claim);

// Leading-number conversions that ignore the process locale: "1150" -> 1150, "29.97" -> 29.97,
// "720x406" -> 720; text without a leading number gives 0.
int LeadingInt(const std::string& text);
double LeadingDouble(const std::string& text);
