#pragma once
// A video encoded in two passes: the first reads the whole stretch and writes only a log of what it
// measured, the second encodes with that log in hand. The log lives in a folder of this run's own,
// and the conversion's progress runs once over both passes, each taking half of it. Main thread.

#include "FfmpegRun.h"
#include "Translate.h"

#include <string>

// The folder of the two passes' log (mode 0700, so no other user can read or plant the log), removed
// with what ffmpeg wrote in it.
class PassLog
{
public:
    PassLog() = default;
    PassLog(const PassLog&) = delete;
    PassLog& operator=(const PassLog&) = delete;
    ~PassLog();

    bool create();
    std::string base() const { return m_folder + "/pass"; }
    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
};

// Makes the log's folder and runs the first pass: the video alone, measured into the log and thrown
// away, its progress the first half of the conversion's. The plan's video options then name the
// log for the second pass. Empty when it went through, else why the conversion ends.
std::string RunFirstPass(ConversionPlan& plan, QuitWatcher* quit, const ShowProgress& onProgress, PassLog& log);

// The progress of the second pass as the second half of the conversion's, `lengthSeconds` long.
ShowProgress SecondPassProgress(const ShowProgress& onProgress, double lengthSeconds);
