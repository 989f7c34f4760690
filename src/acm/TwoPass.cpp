/*
 * Runs the first of two encoding passes into a private temporary log folder, then adds the
 * second-pass options to the plan so that the usual run becomes the second pass. Each pass's
 * progress is mapped onto one half of a single overall bar. The PassLog must be created before the
 * first pass and must stay alive through the second, because its destructor removes the folder
 * that holds the log.
 */
#include "TwoPass.h"

#include "Messages.h"
#include "SingleCommand.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

bool PassLog::create()
{
    std::string folder = (std::filesystem::temp_directory_path() / "acm-passes-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string itself, which is why it gets folder.data(). On
    // failure m_folder stays empty, so the destructor removes nothing.
    if (!::mkdtemp(folder.data()))
        return false;
    m_folder = folder;
    return true;
}

PassLog::~PassLog()
{
    if (m_folder.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

std::string RunFirstPass(ConversionPlan& plan, QuitWatcher* quit, const ShowProgress& onProgress, PassLog& log)
{
    if (!log.create())
        return std::string("cannot make a folder for the two passes' log: ") + std::strerror(errno);
    FfmpegRun pass = SourceRun(plan, quit, [&onProgress](const ProgressState& s) {
        ProgressState half = s;
        // The time is halved, so 60 s into a 120 s source shows as 30 s.
        half.outTimeSeconds = s.outTimeSeconds / 2;
        // The end of the first pass is not the end of the conversion.
        half.end = false;
        onProgress(half);
    });
    AppendArgs(pass.args, plan.targetArgs);
    AppendArgs(pass.args, plan.videoArgs);
    AppendArgs(pass.args, TwoPassArgs(plan.videoEncoder, 1, log.base()));
    pass.args.push_back("-an");
    AppendArgs(pass.args, plan.commonArgs);
    // Only the log is wanted of this pass: what it encodes goes nowhere.
    pass.args.insert(pass.args.end(), {"-f", "null", "/dev/null"});
    ShowCommand(pass.args);
    const FfmpegRunResult r = RunFfmpeg(pass);
    if (r.quitRequested)
        return "stopped on request during the first pass; nothing was written";
    if (FfmpegRunFailed(r)) {
        ReportFfmpegError(r);
        return "the first of the two passes failed";
    }
    // The second pass reads the log; the usual run is that pass.
    AppendArgs(plan.videoArgs, TwoPassArgs(plan.videoEncoder, 2, log.base()));
    return {};
}

ShowProgress SecondPassProgress(const ShowProgress& onProgress, double lengthSeconds)
{
    // onProgress is captured by reference, so the caller's callback must outlive the returned
    // function.
    return [&onProgress, lengthSeconds](const ProgressState& s) {
        ProgressState later = s;
        if (!s.end)
            later.outTimeSeconds = lengthSeconds / 2 + s.outTimeSeconds / 2;
        onProgress(later);
    };
}
