#pragma once
// zemconvert's command line: the options a run takes, read from argv and checked together before
// anything is probed, and the usage text. Main thread (the usage names the trace file).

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

// Parses argv[1..]; false with a one-line reason in `error` for bad arguments.
bool ParseZemConvertArgs(const std::vector<std::string>& args, ZemConvertOptions* options, std::string* error);

std::string ZemConvertUsage();

// Read by the run too: an index given to --format or --profile, and a mark against a file's length.
bool IsDigits(const std::string& s);
// The seconds of an "HH:MM:SS" mark (one that ParseZemConvertArgs has checked).
long long MarkSeconds(const std::string& mark);
