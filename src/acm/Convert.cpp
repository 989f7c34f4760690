#include "Convert.h"

#include "AacTrial.h"
#include "AmrEncoder.h"
#include "ConcurrentRun.h"
#include "FfmpegRun.h"
#include "FinishedOutput.h"
#include "Messages.h"
#include "SingleCommand.h"
#include "SourcePlan.h"
#include "StreamCopy.h"
#include "TwoPass.h"
#include "WorkFile.h"
#include "engine/AvProbe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string DirName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The folder must take the output, and an output that exists needs -y (`refused`: a refusal rather
// than a failure, which would remove the file). Empty when the output may be written.
std::string OutputFolderProblem(const LegacyCommand& command, const std::string& folder, bool* refused)
{
    const std::string& finalPath = command.output;
    struct stat st = {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "output folder '" + folder + "' does not exist";
    if (::access(folder.c_str(), W_OK) != 0)
        return "output folder '" + folder + "' is not writable";
    if (::stat(finalPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "output path '" + finalPath + "' is a folder";
    if (!command.overwrite && ::access(finalPath.c_str(), F_OK) == 0) {
        *refused = true;
        return "output file '" + finalPath + "' exists and -y was not given";
    }
    return {};
}

// Readies the output's folder: checked, swept of work files that an acm ended by force left there,
// and given this conversion's work file beside the output, so that a rename finishes the job and a
// failure leaves nothing. Empty when the work file is made.
std::string PrepareOutput(const LegacyCommand& command, const std::string& folder, WorkFile* work, bool* refused)
{
    if (std::string problem = OutputFolderProblem(command, folder, refused); !problem.empty())
        return problem;
    RemoveStaleWorkFiles(folder);
    if (!work->create(folder, BaseName(command.output)))
        return work->error();
    return {};
}

// Why the runs failed, with ffmpeg's own errors reported; empty when every run did its part.
std::string RunsProblem(const std::vector<FfmpegRunResult>& results, const AmrEncoder& amr)
{
    const FfmpegRunResult& first = results.front();
    for (const auto& each : results)
        if (!each.started)
            return each.errorText;
    if (first.aborted)
        return "conversion aborted";
    if (first.sinkFailed)
        return "AMR-NB encoding failed: " + amr.error();
    int failedExit = 0;
    bool anyFailed = false;
    for (const auto& each : results) {
        // A run ended because its peer failed says nothing of its own; the peer's reason is the one.
        if (!FfmpegRunFailed(each))
            continue;
        anyFailed = true;
        if (each.endedForPeer)
            continue;
        ReportFfmpegError(each);
        if (failedExit == 0 && each.exitCode > 0)
            failedExit = each.exitCode;
    }
    if (!anyFailed)
        return {};
    return "conversion failed" +
           (failedExit > 0 ? " (ffmpeg exit status " + std::to_string(failedExit) + ")" : std::string());
}

// The encoders: the audio beside the video where that is faster, else (or when that cannot decide)
// one ffmpeg, with AMR-NB audio joined afterwards. `run` reads the source; the output goes to
// `tempPath` in `folder`. Empty when every run did its part.
std::string RunEncoders(const ConversionPlan& plan, const AvProbeResult& source, FfmpegRun run,
                        const std::string& folder, const std::string& tempPath, std::vector<FfmpegRunResult>* results)
{
    if (const std::string why = RunAudioConcurrently(plan, source, run, tempPath, run.onProgress, results);
        !why.empty())
        return why;
    AmrEncoder amr;
    WorkFile videoWork;
    WorkFile amrWork;
    if (results->empty()) {
        const FfmpegRun source = run;
        if (const std::string why = CompleteSingleCommand(plan, folder, tempPath, amr, videoWork, amrWork, &run);
            !why.empty())
            return why;
        ShowCommand(run.args);
        results->push_back(RunFfmpeg(run));
        if (const FfmpegRunResult& r = results->back(); FfmpegRunFailed(r) && IndexOutgrewItsRoom(r.errorText)) {
            ConversionPlan again = plan;
            if (MoveIndexAfterTheCopy(&again.writerArgs)) {
                Say("note: the index outgrew the room kept for it at the front of the file; copying again "
                    "with the index moved there afterwards");
                run = source;
                if (const std::string why =
                        CompleteSingleCommand(again, folder, tempPath, amr, videoWork, amrWork, &run);
                    !why.empty())
                    return why;
                ShowCommand(run.args);
                results->back() = RunFfmpeg(run);
            }
        }
    }
    if (const std::string why = RunsProblem(*results, amr); !why.empty())
        return why;
    if (plan.amrAudio)
        return MuxAmrAudio(plan, amr, videoWork.path(), amrWork.path(), tempPath, run.stallSeconds);
    return {};
}

// How much of the source the conversion reads.
double ConvertedSeconds(const ConversionPlan& plan, const AvProbeResult& source)
{
    return plan.lengthSeconds > 0 ? plan.lengthSeconds : std::max(0.0, source.durationSeconds - plan.startSeconds);
}

} // namespace

int RunConversion(const LegacyCommand& command)
{
    const std::string& finalPath = command.output;
    // The converter judges a row by its output file: whatever happens below, a failed conversion
    // must not leave a file (an old one included) at the output path, unless it was refused: the
    // path is the source itself, or a file that -y did not allow to be replaced.
    auto failed = [&finalPath](const std::string& why, bool refused = false) {
        Say(why);
        if (!refused)
            ::unlink(finalPath.c_str());
        return 1;
    };

    AvProbeResult source;
    ConversionPlan plan;
    bool refused = false;
    if (const std::string problem = PlanFromSource(command, &source, &plan, &refused); !problem.empty())
        return failed(problem, refused);
    for (const auto& note : plan.notes)
        Say("note: " + note);

    const std::string folder = DirName(finalPath);
    WorkFile work;
    if (const std::string problem = PrepareOutput(command, folder, &work, &refused); !problem.empty())
        return failed(problem, refused);
    const std::string& tempPath = work.path();

    InstallAcmSignalHandlers();
    QuitWatcher quit(0);
    ProgressState lastReported;
    // Positions never go back, not even when a conversion is run again by the single command.
    double shownSeconds = 0;
    const ShowProgress onProgress = [&](const ProgressState& s) {
        lastReported = s;
        shownSeconds = std::max(shownSeconds, s.outTimeSeconds);
        PrintStdout(FormatProgressLine(s, plan.outVideo, plan.startSeconds + shownSeconds));
    };
    ChooseAacStereoCoding(&plan, source, &quit);
    PassLog passLog;
    ShowProgress shown = onProgress;
    if (plan.passes == 2) {
        if (const std::string why = RunFirstPass(plan, &quit, onProgress, passLog); !why.empty())
            return failed(why);
        shown = SecondPassProgress(onProgress, ConvertedSeconds(plan, source));
    }

    std::vector<FfmpegRunResult> results;
    if (const std::string why = RunEncoders(plan, source, SourceRun(plan, &quit, shown), folder, tempPath, &results);
        !why.empty())
        return failed(why);
    const FfmpegRunResult& r = results.front();
    AvProbeResult written;
    if (const std::string why = OutputProblem(plan, tempPath, r, &written); !why.empty())
        return failed(why);
    if (plan.keepSourceTime)
        KeepSourceTime(plan.mediaInput, tempPath);
    if (!work.renameTo(finalPath))
        return failed("cannot write '" + finalPath + "': " + work.error());
    ReportFinished(finalPath, written, plan, lastReported.outTimeSeconds, r.quitRequested);
    return 0;
}
