#pragma once
// What a watched folder's conversions have done, kept as a file that survives restarts, so that each
// file is converted once and a file that failed is not tried again and again. One line per file
// handled, appended when its conversion ends:
//
//     converted 1048576 1700000000123456789 %2Fhome%2Fme%2Fdrop%2Fclip.avi
//     failed 12 1700000000223456789 %2Fhome%2Fme%2Fdrop%2Fnotes.mp4
//
// the file's size and modification time (ns) as they stood when it was taken, then its path
// percent-encoded. A file written again since (another size or time) counts as a new file. Parsing and
// formatting are pure (any thread); AppendWatchRecord writes.

#include <map>
#include <string>
#include <string_view>

struct WatchedFile
{
    bool converted = false; // false: it failed
    long long size = 0;
    long long modifiedNs = 0;

    bool operator==(const WatchedFile&) const = default;
};

// The files a record names, by path; a later line about a path replaces an earlier one. Lines that do
// not read are skipped (as is a last line cut short by a crash): at worst a file is converted again.
std::map<std::string, WatchedFile> ParseWatchRecord(std::string_view text);

// One line of the record, with its line end.
std::string WatchRecordLine(const std::string& path, const WatchedFile& file);

// Appends `line` to the record at `path` (created with the user's umask; a symbolic link there is
// refused) and flushes it to disk. 0, or the errno.
int AppendWatchRecord(const std::string& path, const std::string& line);
