#pragma once
// Where a conversion writes, and whether it did. A run never destroys a file: before the encoder
// starts, the output's name is claimed by creating it empty and exclusively, taking the first free
// name of "clip.mpg", "clip (2).mpg", "clip (3).mpg"... so an earlier row of the same run, another
// run, or a file the user keeps there is never the target. Because the claim is made on disk, rows
// converted at the same time (in this process or another) never share a name either.
// Afterwards a conversion counts only when the file at the claimed path is non-empty and is no
// longer the file that stood there before the encoder ran. Any thread.

#include <string>
#include <sys/types.h>

// What identifies one version of a file: replaced (new inode) or rewritten (new times or size).
struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0;
    long long changedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path);

struct OutputClaim
{
    std::string path;         // the output file the encoder is to write
    FileStamp before;         // that file as it stood when the encoder started
    bool placeholder = false; // the claim created `path` (empty); it is removed again on failure
    int error = 0;            // errno of a failed claim
};

// "<stem><ext>" for n = 1, else "<stem> (<n>)<ext>".
std::string NumberedName(const std::string& stem, const std::string& ext, int n);

// Claims "<stem><ext>" or the first free numbered name. With `overwrite` the plain name is taken
// as it stands (an existing file is replaced by a finished conversion). False with `error` set when
// no name could be created (unwritable or missing folder, name too long).
bool ClaimOutput(const std::string& stem, const std::string& ext, bool overwrite, OutputClaim* claim);

// True when the claimed file holds a conversion written since the claim.
bool OutputWrittenSince(const OutputClaim& claim);

// A stopped conversion's output moves to "<stem> (partial)<ext>" (or the first free numbered
// "<stem> (partial) (2)<ext>"...), so that nobody takes it for a finished file and a later
// conversion of the same source gets the plain name. Nothing is replaced. Returns where the output
// is now: its claimed path when it could not be moved.
std::string KeepAsPartial(const OutputClaim& claim, const std::string& stem, const std::string& ext);

// Removes the placeholder of a claim whose conversion produced nothing (it is left alone when
// anything else stands at the path by now).
void ReleaseClaim(const OutputClaim& claim);
