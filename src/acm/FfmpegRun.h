#pragma once
// Runs Debian's ffmpeg (ZEM_FFMPEG, else "ffmpeg" on PATH) from an argument vector, without a shell,
// and watches it: its machine-readable progress on descriptor 3, its error text, optionally its
// standard output (raw samples), acm's own standard input for the quit key, and a stall timer.
// Several ffmpegs that work on one conversion (one feeding the other through a pipe) run as a group:
// they stop together, and the failure of one ends the others. Blocks the calling thread until every
// child has ended. Main thread only (it owns stdin and signals).

#include "Progress.h"
#include "StopRequests.h"

#include <functional>
#include <string>
#include <vector>

// What a run calls with each block of ffmpeg's progress.
using ShowProgress = std::function<void(const ProgressState&)>;

struct FfmpegRun
{
    std::vector<std::string> args; // without the program name
    // Receives ffmpeg's standard output; when empty, ffmpeg's output goes to /dev/null. Returning
    // false stops the conversion as failed.
    std::function<bool(const char* data, size_t size)> stdoutSink;
    ShowProgress onProgress;
    QuitWatcher* quit = nullptr;
    int stallSeconds = 60;
    // Descriptors the child gets as its standard input and output in place of /dev/null (the ends of
    // a pipe between two runs of a group). The runner closes acm's copies once the children hold them.
    int stdinFd = -1;
    int stdoutFd = -1;
};

struct FfmpegRunResult
{
    bool started = false;
    int exitCode = -1;  // ffmpeg's exit status, -1 when it ended by a signal or never ran
    int termSignal = 0; // the signal that ended it, if one did
    bool quitRequested = false;
    bool aborted = false;
    bool stalled = false; // ended by acm because it stopped making progress
    bool sinkFailed = false;
    bool endedForPeer = false; // ended by acm because another run of its group failed
    std::string errorText;     // what ffmpeg wrote on its error output (last lines), or why it did not run
};

// The run in the result is a failure of its own: it did not run, did not finish, or ffmpeg reported
// an error (after a quit request any exit counts as finished).
bool FfmpegRunFailed(const FfmpegRunResult& r);

// A pipe whose ends are close-on-exec and sit above the descriptors a child is handed.
bool MakeChildPipe(int fds[2]);

std::string FfmpegProgram();
// How long a run may make no progress before it is ended: ZEM_ACM_STALL_SECONDS, else 60.
int StallSeconds();
// ffmpeg reads "name:" at the start of a path as a protocol; the file protocol takes any path.
std::string FileUrl(const std::string& path);
// The file name part of `path` (all of it when it has no '/').
std::string BaseName(const std::string& path);
// What every conversion's ffmpeg is told first: no console, progress on descriptor 3, overwrite.
std::vector<std::string> BaseArgs();
// Adds `from` to the end of the argument list `to`.
void AppendArgs(std::vector<std::string>& to, const std::vector<std::string>& from);
FfmpegRunResult RunFfmpeg(const FfmpegRun& run);
// Runs every child at once. The quit key, the stall timer and the signals act on the whole group:
// `quit` and `stallSeconds` come from the first run. One result per run, in order.
std::vector<FfmpegRunResult> RunFfmpegGroup(const std::vector<FfmpegRun>& runs);
