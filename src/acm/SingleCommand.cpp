/*
 * Builds one ffmpeg run for a plan. SourceRun puts down the base arguments, the plan's input
 * options and the input. CompleteSingleCommand appends the outputs to that same run. For AMR-NB
 * audio, the caller runs MuxAmrAudio only after that ffmpeg has finished, to join the two work
 * files into tempPath.
 */
#include "SingleCommand.h"

#include "Messages.h"

FfmpegRun SourceRun(const ConversionPlan& plan, QuitWatcher* quit, const ShowProgress& onProgress)
{
    FfmpegRun run;
    run.quit = quit;
    run.stallSeconds = StallSeconds();
    run.onProgress = onProgress;
    run.args = BaseArgs();
    // Input options such as -ss must come before -i to apply to the input rather than to an
    // output.
    AppendArgs(run.args, plan.inputArgs);
    run.args.insert(run.args.end(), {"-i", FileUrl(plan.mediaInput)});
    return run;
}

std::string CompleteSingleCommand(const ConversionPlan& plan, const std::string& folder, const std::string& tempPath,
                                  AmrEncoder& amr, WorkFile& videoWork, WorkFile& amrWork, FfmpegRun* run)
{
    std::vector<std::string>& args = run->args;
    // Without AMR there is one output holding every stream. -f names the muxer, so the temporary
    // file's name does not matter.
    if (!plan.amrAudio) {
        AppendArgs(args, plan.targetArgs);
        AppendArgs(args, plan.videoArgs);
        AppendArgs(args, plan.audioArgs);
        AppendArgs(args, plan.writerArgs);
        AppendArgs(args, plan.commonArgs);
        args.insert(args.end(), {"-f", plan.muxer, FileUrl(tempPath)});
        return {};
    }
    // The first output is video only (-an), written into a work file in the plan's container.
    // Audio-only plans skip it.
    if (plan.outVideo) {
        if (!videoWork.create(folder, "video"))
            return videoWork.error();
        AppendArgs(args, plan.targetArgs);
        AppendArgs(args, plan.videoArgs);
        args.push_back("-an");
        AppendArgs(args, plan.commonArgs);
        args.insert(args.end(), {"-f", plan.muxer, FileUrl(videoWork.path())});
    }
    if (!amrWork.create(folder, "audio.amr"))
        return amrWork.error();
    if (!amr.open(amrWork.path(), plan.amrMode))
        return amr.error();
    AppendArgs(args, plan.audioArgs);
    args.push_back("-vn");
    AppendArgs(args, plan.commonArgs);
    // The second output is raw signed 16-bit little-endian PCM on stdout. The sink holds amr by
    // reference, so the encoder must outlive the run.
    args.insert(args.end(), {"-f", "s16le", "-c:a", "pcm_s16le", "pipe:1"});
    run->stdoutSink = [&amr](const char* data, size_t size) { return amr.write(data, size); };
    return {};
}

std::string MuxAmrAudio(const ConversionPlan& plan, AmrEncoder& amr, const std::string& videoPath,
                        const std::string& amrPath, const std::string& tempPath, int stallSeconds)
{
    // finish flushes the encoder. Zero frames afterwards means no samples ever reached it.
    if (!amr.finish())
        return "AMR-NB encoding failed: " + amr.error();
    if (amr.frames() == 0)
        return "the source's audio gave no samples to encode";
    FfmpegRun mux;
    // A plain stream copy, with no quit watcher and no progress callback.
    mux.args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-nostats", "-y"};
    if (plan.outVideo)
        mux.args.insert(mux.args.end(), {"-f", plan.muxer, "-i", FileUrl(videoPath)});
    mux.args.insert(mux.args.end(), {"-f", "amr", "-i", FileUrl(amrPath)});
    // With video, the AMR file is input 1; without video, it is input 0.
    if (plan.outVideo)
        mux.args.insert(mux.args.end(), {"-map", "0:v:0", "-map", "1:a:0"});
    else
        mux.args.insert(mux.args.end(), {"-map", "0:a:0"});
    mux.args.insert(mux.args.end(), {"-c", "copy"});
    // Only the -metadata pairs are carried over, since the rest of commonArgs already acted in the
    // first run. Stopping one short of the end skips a trailing "-metadata" that has no value.
    for (size_t i = 0; i + 1 < plan.commonArgs.size(); ++i)
        if (plan.commonArgs[i] == "-metadata")
            mux.args.insert(mux.args.end(), {"-metadata", plan.commonArgs[i + 1]});
    mux.args.insert(mux.args.end(), {"-f", plan.muxer, FileUrl(tempPath)});
    mux.stallSeconds = stallSeconds;
    ShowCommand(mux.args);
    const FfmpegRunResult m = RunFfmpeg(mux);
    if (!m.started)
        return m.errorText;
    // A nonzero exit reports ffmpeg's own error output before returning a short summary.
    if (m.exitCode != 0) {
        ReportFfmpegError(m);
        return "joining the AMR-NB audio with the video failed";
    }
    return {};
}
