#pragma once
// The encoder's conversion-mode command line for one job: a pure function, no files touched, any
// thread. The result carries both the text form (what the trace log shows and tests compare, doubled
// blanks included) and the argument vector the process is started from (never through a shell).

#include "engine/MediaItem.h"

#include <string>
#include <vector>

// First argument the encoder expects in every mode.
inline constexpr const char* kEncoderToken = "yvvqoq-jdzbeykxgwt-fqjc";
// File name of the encoder in the program folder.
inline constexpr const char* kEncoderName = "acm";

struct EncoderCommand
{
    int result = 0;                // 1 built; 0 the format number or the Flash variant has no tail
    std::string text;              // "\"<appFolder>acm\" token  -async 24 ... -y \"<outPath><ext>\""
    std::vector<std::string> args; // args[0] is <appFolder>acm; each quoted path is one intact element
    std::string extension;         // ".avi", ".wmv", ... ; empty when the variant names none
    int totalSeconds = 0;          // denominator of the progress percentage
    std::string playerPagePath;    // Flash output only: outPath + "-player.html" (before the extension)
    std::string playerPage;        // Flash output only: the page's HTML, one line

    // The part of `text` from the "-i" option on: what the trace log receives (no program path,
    // no token). Empty when the text has no "-i".
    std::string traceText() const;
};

// Builds the command line for `job` as it stands. `appFolder` is the program folder with its
// trailing "/"; `scriptInput` true makes `job.avsPath` the input instead of `job.srcPath` (the caller
// decides that, writes the script and, for Flash output, the player page). `job.outPath` is read
// without extension; the caller appends `extension` to its own copy.
EncoderCommand BuildCommandLine(const MediaItem& job, const std::string& appFolder, bool scriptInput);

// The command line of a job whose profile is quality-based (`job.modern` set): the -zm- options
// with the profile's values, the split marks as -ss (when the start is past 0) and -t (when the
// end comes before the file's end), and the output with ContainerExtension. Pure, as the above.
EncoderCommand BuildModernCommandLine(const MediaItem& job, const std::string& appFolder);
// The output extension for a -zm-format value; for "same", the source's own when ffmpeg can write
// that kind of file, else ".mkv" (which takes any stream).
std::string ContainerExtension(const std::string& container, const std::string& srcPath);

// "%.2f" without regard to the process locale (a GUI may have set a decimal comma).
std::string FormatFixed2(double value);
// Hours, minutes and seconds read as "%02d:%02d:%02d"; fields that cannot be read count as 0.
void ParseMark(const std::string& mark, int* hours, int* minutes, int* seconds);
