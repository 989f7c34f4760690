#pragma once
// Work files beside an output: ".acm-<pid>-<random>-<label>.part", created exclusively and held
// under an advisory lock (flock) for as long as the conversion runs, so that a conversion in
// another process - or another PID namespace sharing the folder - can tell a live work file from
// one that an acm ended by force left behind. Main thread only.

#include "engine/StaleWorkFiles.h"

#include <string>

class WorkFile
{
public:
    WorkFile() = default;
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    // Removes the file (unless it was renamed into place) and releases the lock.
    ~WorkFile();

    // Creates and locks a new work file in `folder`. `label` (usually the output's name) only helps
    // a reader of the folder: it is shortened so the name stays within the file-name limit, and the
    // name's uniqueness never depends on it. False with error() when the file cannot be created.
    bool create(const std::string& folder, const std::string& label);
    // Moves the finished file to `target`; the lock goes with it and ends at destruction.
    bool renameTo(const std::string& target);

    const std::string& path() const { return m_path; }
    const std::string& error() const { return m_error; }

private:
    std::string m_path;
    std::string m_error;
    int m_fd = -1;
    bool m_renamed = false;
};

// `label` cut to at most `maxBytes`, never inside a UTF-8 sequence.
std::string ShortenedLabel(const std::string& label, size_t maxBytes);
