#pragma once
// The zemconvert front end: argument parsing and the conversion of the named files in turn with the
// engine the program uses. Main thread only; RequestInterrupt may be called from a signal thread.

#include <iosfwd>
#include <string>
#include <vector>

struct ZemConvertOptions
{
    bool list = false;
    bool help = false;
    int jobs = -1;          // files at once: 0 automatic, -1 option.ini's Jobs
    bool overwrite = false; // replace a file standing under the output's name instead of numbering
    std::string format;     // title or index; empty: the stored selection
    std::string profile;    // name or index within the format; empty: stored row, or row 0 of --format
    std::string dest;       // empty: the destination folder of option.ini
    std::string start;      // HH:MM:SS; empty: "00:00:00"
    std::string end;        // HH:MM:SS; empty: the file's play length
    std::string watch;      // a folder whose new files are converted as they arrive (no FILE then)
    int sizeMegabytes = 0;  // --size: each output made this many MB (two passes where possible); 0 off
    std::vector<std::string> files;
};

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1; // a file missing, unsupported, or not converted
inline constexpr int kExitUsage = 2;  // bad arguments
inline constexpr int kExitInterrupted = 130;

// Parses argv[1..]; false with a one-line reason in `error` for bad arguments.
bool ParseZemConvertArgs(const std::vector<std::string>& args, ZemConvertOptions* options, std::string* error);

// Runs the front end (settings and trace already loaded). Progress goes to `out`, messages to `err`.
int RunZemConvert(const ZemConvertOptions& options, std::ostream& out, std::ostream& err, bool terminal);

// Stops the running encoder with its quit key and converts no further file.
void RequestInterrupt();

std::string ZemConvertUsage();
