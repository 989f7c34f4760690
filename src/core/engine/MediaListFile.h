#pragma once
// The media list kept between sessions: its rows as a text file in the data folder, rewritten whole
// and atomically on every change, so that the list comes back after a crash or a power cut as it
// stood at the last change. A row that was converting records, before its encoder starts, the output
// it claimed; the next start can then tell a placeholder from a cut-short output and deal with both.
//
// The file is plain ASCII: bytes of names (which need not be UTF-8 and may hold a line break) and
// texts are percent-encoded.
//
//     zem-media-list 1
//     row checked=1 state=ready start=00:00:00 end=00:00:09 path=%2Fhome%2Fme%2Fclip.avi label=... s.width=160 ...
//     row checked=1 state=converting ... output=%2Fout%2Fclip.mpg stem=%2Fout%2Fclip claim=2049,1234,0,...
//     end rows=2 sum=89ab01cd89ab01cd
//
// `sum` is the FNV-1a 64 hash of every byte before the "end" line; a row's keys come in any order and
// keys this version does not know are skipped. Parsing and formatting are pure (any thread); only
// SaveMediaListFile and SetAsideMediaListFile touch files.

#include "engine/MediaItem.h"
#include "engine/OutputClaim.h"

#include <string>
#include <string_view>
#include <vector>

inline constexpr int kMediaListVersion = 1;
inline constexpr int kMediaListMaxRows = 80;

struct MediaListRow
{
    enum class State { Ready, Done, Converting };

    MediaItem item;      // srcPath, the probe's source description, the stream flags, done
    std::string label;   // the Video File cell as shown (a grabbed video shows its page address)
    bool checked = true; // the row's check box
    std::string start;   // the Start Time and End Time cells
    std::string end;
    State state = State::Ready;
    int percent = 0;         // a done row's bar
    std::string output;      // Converting: the output file claimed for the row
    std::string stem;        // Converting: that output without its extension
    FileStamp claimed;       // Converting: the output as it stood when the encoder started
    long long fileSize = -1; // the source as it was probed: its size (-1: not known) and time (ns)
    long long fileModifiedNs = 0;

    bool operator==(const MediaListRow&) const = default;
};

struct MediaListParse
{
    enum class Result {
        Ok,
        Damaged,  // not a list file, a line that does not read, or a sum that does not match
        CutShort, // no "end" line, or fewer rows than it counts
        Newer,    // written by a later version of the program
    };
    Result result = Result::Ok;
    std::string reason; // for the trace and the user, when not Ok
    std::vector<MediaListRow> rows;
};

std::string FormatMediaList(const std::vector<MediaListRow>& rows);
MediaListParse ParseMediaList(std::string_view text);

// The list file's place in `dataFolder` (ending with "/").
std::string MediaListFilePath(const std::string& dataFolder);

// Replaces `path` with `text`: a unique temporary file beside it with the user's mode, written and
// flushed to disk, renamed over the target, the folder flushed. 0 on success, else the errno (the
// old file then stands unchanged).
int SaveMediaListFile(const std::string& path, std::string_view text);

// Moves a list file that cannot be used out of the way, to "<path>.unreadable", "<path>.unreadable-2"...
// (never over a file). The new name, or empty when it could not be moved.
std::string SetAsideMediaListFile(const std::string& path);
