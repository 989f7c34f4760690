#pragma once
// zemconvert --watch: converts each file that appears in a folder once it has stopped growing, up to
// `jobs` at once, until interrupted. The folder is watched with the kernel's inotify (no polling of
// our own): each write or arrival in the folder moves the file's quiet deadline on; a file whose size
// and time have not changed by its deadline is taken. Only plain files directly in the folder count
// (a destination folder inside it is never looked into), hidden files and names of files still being
// downloaded (".part", ".crdownload", ".tmp") are left alone. What became of each file is appended to
// a record (WatchRecord.h), so a restart converts only what is new, and a file that failed waits for
// a new version of itself instead of being tried again.

#include <functional>
#include <string>

struct WatchSettings
{
    std::string folder;        // the watched folder
    std::string recordPath;    // the record of the files handled
    int jobs = 1;              // files converting at once
    double quietSeconds = 1.0; // how long a file must stay unchanged to count as complete
};

enum class WatchOutcome { Converted, Failed, Stopped };

// Converts one complete file with the encoder of slot `slot` (0..jobs-1); called on that slot's thread.
using ConvertWatched = std::function<WatchOutcome(const std::string& path, int slot)>;
// A line for the user (error: for the error output).
using WatchSay = std::function<void(const std::string& line, bool error)>;

// Watches until InterruptWatch() or until the folder is removed or moved away; the files converting
// then finish (an interrupt has stopped them already). Returns 0 after an interrupt that cut no file
// short, 130 after one that did, 1 when the folder went away or cannot be watched.
int RunWatch(const WatchSettings& settings, const ConvertWatched& convert, const WatchSay& say);

// Ends RunWatch. Any thread (the signal thread); before RunWatch starts, RunWatch ends at once.
void InterruptWatch();

// Whether a file of that name (no folder) is one the watch takes.
bool WatchTakesName(const std::string& name);
