#include "Convert.h"

#include "AacTrial.h"
#include "AmrEncoder.h"
#include "AudioPieces.h"
#include "AvsScript.h"
#include "ConcurrentAudio.h"
#include "FfmpegRun.h"
#include "ModernRecipe.h"
#include "ModernTranslate.h"
#include "OutputCheck.h"
#include "StreamCopy.h"
#include "Translate.h"
#include "WorkFile.h"
#include "app/SystemActions.h"
#include "engine/AvProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <tuple>

namespace {

void Say(const std::string& text)
{
    std::string line = "acm: " + text + "\n";
    ssize_t unused = ::write(2, line.data(), line.size());
    (void)unused;
}

void PrintStdout(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n <= 0)
            return; // nobody listens any more; the conversion goes on
        done += static_cast<size_t>(n);
    }
}

} // namespace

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

std::string FormatSeconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

std::string BaseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ReportFfmpegError(const FfmpegRunResult& r)
{
    if (r.stalled)
        Say("ffmpeg stopped making progress and was ended");
    else if (r.termSignal != 0)
        Say("ffmpeg was ended by signal " + std::to_string(r.termSignal) + " (" + strsignal(r.termSignal) + ")");
    std::string text = r.errorText;
    // Forward ffmpeg's own reason line by line.
    size_t pos = 0;
    int lines = 0;
    while (pos < text.size() && lines < 20) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty()) {
            Say("ffmpeg: " + line);
            ++lines;
        }
        pos = nl + 1;
    }
}

std::string ShellQuoted(const std::string& word)
{
    std::string q = "'";
    for (char c : word)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// With ZEM_ACM_SHOW_COMMAND set, the ffmpeg command goes to stderr (shell-quoted), so that it can
// be compared with, or rerun as, plain ffmpeg.
void ShowCommand(const std::vector<std::string>& args)
{
    const char* env = std::getenv("ZEM_ACM_SHOW_COMMAND");
    if (!env || !*env)
        return;
    std::string line = "ffmpeg command: " + ShellQuoted(FfmpegProgram());
    for (const auto& a : args)
        line += " " + ShellQuoted(a);
    Say(line);
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// The pieces the audio of a concurrent conversion is encoded in: one unless the sound is long enough
// and there are processors to spare. ZEM_ACM_AUDIO_PIECES sets their number (1: never split), for
// the tests and the benchmark.
std::vector<AudioPiece> PiecesFor(const ConversionPlan& plan, const AvProbeResult& source)
{
    const int rate = AacOutputRate(plan, source.sampleRate);
    double seconds = source.durationSeconds - plan.startSeconds;
    if (plan.lengthSeconds > 0)
        seconds = std::min(seconds, plan.lengthSeconds);
    unsigned cores = std::thread::hardware_concurrency();
    // Later pieces wait in memory until the writer gets to them: nearly the whole stream for a long
    // film at a high rate. Past a few hundred megabytes the film is encoded in one piece.
    long long bitrate = 128000;
    for (size_t i = 0; i + 1 < plan.audioArgs.size(); ++i)
        if (plan.audioArgs[i] == "-b:a")
            bitrate = std::max(1LL, std::atoll(plan.audioArgs[i + 1].c_str()));
    constexpr double kMaxHeldBytes = 256.0 * 1024 * 1024;
    if (seconds * bitrate / 8 > kMaxHeldBytes)
        cores = 1;
    if (const char* env = std::getenv("ZEM_ACM_AUDIO_PIECES"); env && *env) {
        const int n = std::atoi(env);
        if (n <= 1)
            return PlanAudioPieces(0, rate, 1);
        // Forced, a piece needs only a couple of seconds.
        return PlanAudioPieces(seconds, rate, static_cast<unsigned>(n), 2.0);
    }
    return PlanAudioPieces(seconds, rate, cores);
}

// The last value the plan's audio options give `name`; empty when they do not give one.
std::string AudioOption(const ConversionPlan& plan, const std::string& name)
{
    std::string value;
    for (size_t i = 0; i + 1 < plan.audioArgs.size(); ++i)
        if (plan.audioArgs[i] == name)
            value = plan.audioArgs[i + 1];
    return value;
}

// Sound the fast AAC coder cannot fill the rate with is coded as left and right rather than mid and
// side (AacTrial.h). Decided once, before any path runs, so that every path writes the same stream.
void ChooseAacStereoCoding(ConversionPlan* plan, const AvProbeResult& source, QuitWatcher* quit)
{
    if (plan->audioEncoder != "aac" || plan->amrAudio || !plan->outAudio)
        return;
    if (AudioOption(*plan, "-aac_coder") != "fast" || !AudioOption(*plan, "-aac_ms").empty())
        return;
    const std::string ac = AudioOption(*plan, "-ac");
    const int channels = ac.empty() ? source.channels : std::atoi(ac.c_str());
    const long long bitRate = std::atoll(AudioOption(*plan, "-b:a").c_str());
    // One channel has no mid and side; without a rate there is nothing to fall short of.
    if (channels < 2 || bitRate <= 0)
        return;
    double seconds = source.durationSeconds - plan->startSeconds;
    if (plan->lengthSeconds > 0)
        seconds = std::min(seconds, plan->lengthSeconds);
    const std::vector<AacTrialSlice> slices = PlanAacTrial(plan->startSeconds, seconds);
    if (slices.empty())
        return;
    const std::vector<std::string> audio = BuildConcurrentCommands(*plan, BaseArgs(), {}).audio;
    std::vector<FfmpegRun> runs(slices.size());
    std::vector<long long> bytes(slices.size(), 0);
    for (size_t k = 0; k < slices.size(); ++k) {
        runs[k].args = AacTrialCommand(audio, slices[k]);
        if (runs[k].args.empty())
            return;
        runs[k].quit = quit;
        // Two seconds of sound: a trial that stops moving for a few seconds is not worth waiting for.
        runs[k].stallSeconds = std::min(StallSeconds(), 5);
        runs[k].stdoutSink = [&bytes, k](const char*, size_t size) {
            bytes[k] += static_cast<long long>(size);
            return true;
        };
    }
    const std::vector<FfmpegRunResult> results = RunFfmpegGroup(runs);
    // A trial that did not finish decides nothing: the conversion then reports what went wrong.
    for (size_t k = 0; k < slices.size(); ++k)
        if (FfmpegRunFailed(results[k]) || results[k].quitRequested ||
            !FastCoderLeavesTheRateUnused(bytes[k], slices[k].seconds, bitRate))
            return;
    plan->audioArgs.insert(plan->audioArgs.end(), {"-aac_ms", "0"});
}

// Reads the source (through a script when the input is one), probes it and translates the
// command. Empty when there is a plan; `refused` when the output is the source itself, which is
// refused without removing anything.
std::string PlanFromSource(const LegacyCommand& command, AvProbeResult* source, ConversionPlan* plan, bool* refused)
{
    if (IsSameFile(command.input, command.output)) {
        *refused = true;
        return "the output file '" + command.output + "' is the source itself; nothing converted";
    }
    std::string mediaInput = command.input;
    bool convertFps = false;
    if (IsAvsPath(command.input)) {
        const AvsSource script = ReadAvsScript(command.input);
        if (!script.ok)
            return "cannot use script '" + command.input + "': " + script.error;
        mediaInput = script.path;
        convertFps = script.convertFps;
        if (IsSameFile(mediaInput, command.output)) {
            *refused = true;
            return "the output file '" + command.output + "' is the script's source itself; nothing converted";
        }
    }
    ModernRecipeResult recipe;
    const bool modern = IsModernCommand(command);
    // A bad recipe is refused before the source is read.
    if (modern && !(recipe = ParseModernRecipe(command)).ok)
        return recipe.error;
    *source = AvProbeFile(mediaInput);
    if (!source->ok)
        return "cannot read source '" + mediaInput + "': " + source->error;

    if (!modern)
        *plan = TranslateLegacy(command, *source, mediaInput, convertFps);
    else if (recipe.recipe.video == "copy")
        *plan = TranslateStreamCopy(recipe.recipe, command, *source, mediaInput);
    else
        *plan = TranslateModern(recipe.recipe, command, *source, mediaInput, convertFps);
    if (!plan->ok)
        return plan->error;
    // ZEM_ACM_AAC_CODER names another of ffmpeg's AAC coders: the benchmark weighs them against each other.
    if (const char* coder = std::getenv("ZEM_ACM_AAC_CODER"); coder && *coder && plan->audioEncoder == "aac") {
        auto& a = plan->audioArgs;
        const auto at = std::find(a.begin(), a.end(), "-aac_coder");
        if (at != a.end() && at + 1 != a.end())
            *(at + 1) = coder;
        else
            a.insert(a.end(), {"-aac_coder", coder});
    }
    return {};
}

// The rest of the one-ffmpeg command after its input: the whole output, or for AMR-NB audio the
// video into a work file of its own and the audio as samples to acm's encoder. Empty when ready.
std::string CompleteSingleCommand(const ConversionPlan& plan, const std::string& folder, const std::string& tempPath,
                                  AmrEncoder& amr, WorkFile& videoWork, WorkFile& amrWork, FfmpegRun* run)
{
    std::vector<std::string>& args = run->args;
    if (!plan.amrAudio) {
        Append(args, plan.targetArgs);
        Append(args, plan.videoArgs);
        Append(args, plan.audioArgs);
        Append(args, plan.writerArgs);
        Append(args, plan.commonArgs);
        args.insert(args.end(), {"-f", plan.muxer, FileUrl(tempPath)});
        return {};
    }
    if (plan.outVideo) {
        if (!videoWork.create(folder, "video"))
            return videoWork.error();
        Append(args, plan.targetArgs);
        Append(args, plan.videoArgs);
        args.push_back("-an");
        Append(args, plan.commonArgs);
        args.insert(args.end(), {"-f", plan.muxer, FileUrl(videoWork.path())});
    }
    if (!amrWork.create(folder, "audio.amr"))
        return amrWork.error();
    if (!amr.open(amrWork.path(), plan.amrMode))
        return amr.error();
    Append(args, plan.audioArgs);
    args.push_back("-vn");
    Append(args, plan.commonArgs);
    args.insert(args.end(), {"-f", "s16le", "-c:a", "pcm_s16le", "pipe:1"});
    run->stdoutSink = [&amr](const char* data, size_t size) { return amr.write(data, size); };
    return {};
}

using ShowProgress = std::function<void(const ProgressState&)>;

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

// A run that reads the source from the plan's start; its output arguments come later.
FfmpegRun SourceRun(const ConversionPlan& plan, QuitWatcher* quit, const ShowProgress& onProgress)
{
    FfmpegRun run;
    run.quit = quit;
    run.stallSeconds = StallSeconds();
    run.onProgress = onProgress;
    run.args = BaseArgs();
    Append(run.args, plan.inputArgs);
    run.args.insert(run.args.end(), {"-i", FileUrl(plan.mediaInput)});
    return run;
}

// The log of a two-pass encode: a folder of this run's own (mode 0700, so no other user can read or
// plant the log), removed with what ffmpeg wrote in it.
class PassLog
{
public:
    bool create()
    {
        std::string folder = (std::filesystem::temp_directory_path() / "acm-passes-XXXXXX").string();
        if (!::mkdtemp(folder.data()))
            return false;
        m_folder = folder;
        return true;
    }
    ~PassLog()
    {
        if (m_folder.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    std::string base() const { return m_folder + "/pass"; }
    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
};

// The first of two passes: the video alone, measured into the log and thrown away. Its progress is
// the first half of the conversion's. Empty when it went through, else why the conversion ends.
std::string RunFirstPass(ConversionPlan& plan, QuitWatcher* quit, const ShowProgress& onProgress, const PassLog& log)
{
    FfmpegRun pass = SourceRun(plan, quit, [&onProgress](const ProgressState& s) {
        ProgressState half = s;
        half.outTimeSeconds = s.outTimeSeconds / 2;
        half.end = false;
        onProgress(half);
    });
    Append(pass.args, plan.targetArgs);
    Append(pass.args, plan.videoArgs);
    Append(pass.args, TwoPassArgs(plan.videoEncoder, 1, log.base()));
    pass.args.push_back("-an");
    Append(pass.args, plan.commonArgs);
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
    Append(plan.videoArgs, TwoPassArgs(plan.videoEncoder, 2, log.base()));
    return {};
}

// The audio encoded in pieces at once by ffmpegs of their own, joined by acm into the writing
// ffmpeg. No result when the pieces cannot stand in for one encoder: the audio is then encoded
// another way. A non-empty return is why nothing could be started.
std::string RunAudioInPieces(const ConversionPlan& plan, const AvProbeResult& source, const FfmpegRun& run,
                             const std::string& tempPath, const ShowProgress& onProgress,
                             std::vector<FfmpegRunResult>* results)
{
    const std::vector<AudioPiece> pieces = PiecesFor(plan, source);
    if (pieces.size() <= 1)
        return {};
    const ConcurrentCommands commands =
        BuildConcurrentCommands(plan, BaseArgs(), {"-f", plan.muxer, FileUrl(tempPath)});
    const int rate = AacOutputRate(plan, source.sampleRate);
    // The writing ffmpeg reads what acm joins; each piece writes to acm.
    int mainIn[2];
    if (!MakeChildPipe(mainIn))
        return std::string("cannot create pipes: ") + std::strerror(errno);
    std::vector<int> pieceOut;
    std::vector<FfmpegRun> runs(1 + pieces.size(), run);
    runs[0].args = commands.main;
    runs[0].stdinFd = mainIn[0];
    for (size_t k = 0; k < pieces.size(); ++k) {
        int fds[2];
        if (!MakeChildPipe(fds)) {
            for (int fd : pieceOut)
                ::close(fd);
            for (size_t j = 1; j <= k; ++j)
                ::close(runs[j].stdoutFd);
            ::close(mainIn[0]);
            ::close(mainIn[1]);
            return std::string("cannot create pipes: ") + std::strerror(errno);
        }
        pieceOut.push_back(fds[0]);
        runs[1 + k].args = PieceCommand(commands.audio, pieces[k], rate);
        runs[1 + k].stdoutFd = fds[1];
        runs[1 + k].onProgress = nullptr;
    }
    PacketJoiner joiner(pieces, rate, kConcurrentCarrySeconds);
    runs[0].onProgress = [&](const ProgressState& s) {
        ProgressState lower = s;
        lower.outTimeSeconds = std::min(s.outTimeSeconds, joiner.writtenSeconds());
        onProgress(lower);
    };
    for (const auto& each : runs)
        ShowCommand(each.args);
    joiner.start(pieceOut, mainIn[1]);
    *results = RunFfmpegGroup(runs);
    joiner.finish();
    bool stopped = false;
    for (const auto& each : *results)
        stopped = stopped || each.quitRequested || each.aborted || each.stalled || !each.started;
    if (!joiner.complete() && !stopped) {
        // Joined, the pieces would not make the one-piece stream (or one failed): the whole
        // sound in one encoder decides.
        if (!joiner.error().empty())
            Say("note: " + joiner.error() + "; encoding the audio in one piece");
        results->clear();
    }
    return {};
}

// The audio encoder in a second ffmpeg beside the one that writes the output. No result when the
// single command must decide; a non-empty return is why nothing could be started.
std::string RunAudioBeside(const ConversionPlan& plan, const FfmpegRun& run, const std::string& tempPath,
                           const ShowProgress& onProgress, std::vector<FfmpegRunResult>* results)
{
    const ConcurrentCommands commands =
        BuildConcurrentCommands(plan, BaseArgs(), {"-f", plan.muxer, FileUrl(tempPath)});
    int fds[2];
    if (!MakeChildPipe(fds))
        return std::string("cannot create pipes: ") + std::strerror(errno);
    std::vector<FfmpegRun> runs(2, run);
    runs[0].args = commands.main;
    runs[0].stdinFd = fds[0];
    runs[1].args = commands.audio;
    runs[1].stdoutFd = fds[1];
    // The position shown is the lower of the two, so that it never runs ahead of what the output
    // will hold; audio that has ended holds nothing back, however short it was.
    double audioSeconds = 0;
    runs[0].onProgress = [&](const ProgressState& s) {
        ProgressState lower = s;
        lower.outTimeSeconds = std::min(s.outTimeSeconds, audioSeconds);
        onProgress(lower);
    };
    runs[1].onProgress = [&audioSeconds](const ProgressState& s) {
        audioSeconds = s.end ? std::numeric_limits<double>::infinity() : s.outTimeSeconds;
    };
    for (const auto& each : runs)
        ShowCommand(each.args);
    *results = RunFfmpegGroup(runs);
    const FfmpegRunResult& main = (*results)[0];
    const FfmpegRunResult& audio = (*results)[1];
    // An audio encoder that finished well beside a writer that failed has most likely handed it
    // no packet at all (a start past the end of the source's audio), and a stream without packets
    // cannot be read. The single command tells that case apart, so it gets the last word.
    if (FfmpegRunFailed(main) && !FfmpegRunFailed(audio) && !main.aborted && !main.quitRequested && !main.stalled)
        results->clear();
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

// Joins the AMR-NB audio acm encoded with the video ffmpeg wrote; empty when that worked.
std::string MuxAmrAudio(const ConversionPlan& plan, AmrEncoder& amr, const std::string& videoPath,
                        const std::string& amrPath, const std::string& tempPath, int stallSeconds)
{
    if (!amr.finish())
        return "AMR-NB encoding failed: " + amr.error();
    if (amr.frames() == 0)
        return "the source's audio gave no samples to encode";
    FfmpegRun mux;
    mux.args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-nostats", "-y"};
    if (plan.outVideo)
        mux.args.insert(mux.args.end(), {"-f", plan.muxer, "-i", FileUrl(videoPath)});
    mux.args.insert(mux.args.end(), {"-f", "amr", "-i", FileUrl(amrPath)});
    if (plan.outVideo)
        mux.args.insert(mux.args.end(), {"-map", "0:v:0", "-map", "1:a:0"});
    else
        mux.args.insert(mux.args.end(), {"-map", "0:a:0"});
    mux.args.insert(mux.args.end(), {"-c", "copy"});
    for (size_t i = 0; i + 1 < plan.commonArgs.size(); ++i)
        if (plan.commonArgs[i] == "-metadata")
            mux.args.insert(mux.args.end(), {"-metadata", plan.commonArgs[i + 1]});
    mux.args.insert(mux.args.end(), {"-f", plan.muxer, FileUrl(tempPath)});
    mux.stallSeconds = stallSeconds;
    ShowCommand(mux.args);
    const FfmpegRunResult m = RunFfmpeg(mux);
    if (!m.started)
        return m.errorText;
    if (m.exitCode != 0) {
        ReportFfmpegError(m);
        return "joining the AMR-NB audio with the video failed";
    }
    return {};
}

// A container with its headers but without a single frame of a stream that was asked for is not a
// conversion (a start beyond the end of a source whose length was unknown gives one). Empty when
// every stream asked for has frames, or the user stopped before a stream's first frame.
std::string MissingStreamProblem(const ConversionPlan& plan, const std::string& tempPath, bool quitRequested)
{
    const OutputPackets packets = ReadOutputPackets(tempPath, plan.outVideo, plan.outAudio);
    for (const auto& [wanted, got, kind] :
         {std::tuple{plan.outVideo, packets.video, "video"}, std::tuple{plan.outAudio, packets.audio, "audio"}}) {
        if (!wanted || got)
            continue;
        // Stopped by the user before this stream's first frame reached the output (sound that starts
        // later in the source, or that was still on its way): what was converted is still kept.
        if (quitRequested && (packets.video || packets.audio)) {
            Say(std::string("note: stopped before the first ") + kind + " frame; the output holds none");
            continue;
        }
        if (plan.startSeconds > 0)
            return "the start time " + FormatSeconds(plan.startSeconds) + " s lies beyond the end of the source's " +
                   kind + "; the output would hold no " + kind;
        return std::string("the output holds no ") + kind + ": the source gave none to convert";
    }
    return {};
}

// Runs the audio encoder beside the writing ffmpeg when the plan allows it: in pieces, else in one
// ffmpeg of its own. No result when one ffmpeg must do it all; a non-empty return is why nothing
// could be started.
std::string RunAudioConcurrently(const ConversionPlan& plan, const AvProbeResult& source, const FfmpegRun& run,
                                 const std::string& tempPath, const ShowProgress& onProgress,
                                 std::vector<FfmpegRunResult>* results)
{
    // ZEM_ACM_SERIAL keeps every conversion in one ffmpeg: the command to measure against.
    const char* serialOnly = std::getenv("ZEM_ACM_SERIAL");
    if (!EncodesAudioConcurrently(plan, plan.serialOnly || (serialOnly && *serialOnly)))
        return {};
    if (std::string why = RunAudioInPieces(plan, source, run, tempPath, onProgress, results); !why.empty())
        return why;
    if (!results->empty())
        return {};
    return RunAudioBeside(plan, run, tempPath, onProgress, results);
}

// Only a file that reads back as media, with a frame of every stream asked for, counts.
std::string OutputProblem(const ConversionPlan& plan, const std::string& tempPath, const FfmpegRunResult& r,
                          AvProbeResult* written)
{
    *written = AvProbeFile(tempPath);
    if (!written->ok) {
        ReportFfmpegError(r);
        return "conversion produced no readable output (" + written->error + ")";
    }
    return MissingStreamProblem(plan, tempPath, r.quitRequested);
}

// The output takes the source's modification time, so that a folder of converted clips sorts as the
// recordings did. Failing that is worth a note, not the conversion.
void KeepSourceTime(const std::string& sourcePath, const std::string& outputPath)
{
    struct stat st = {};
    if (::stat(sourcePath.c_str(), &st) != 0)
        return;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, outputPath.c_str(), times, 0) != 0)
        Say(std::string("note: cannot give the output the source's modification time: ") + std::strerror(errno));
}

// The last progress line carries the end position, read from the finished file.
void ReportEnd(const std::string& finalPath, const AvProbeResult& written, const ConversionPlan& plan,
               double lastReportedSeconds)
{
    ProgressState last;
    struct stat outStat = {};
    if (::stat(finalPath.c_str(), &outStat) == 0)
        last.totalSize = outStat.st_size;
    // Some containers (SWF) store no length: then the encoder's last position stands.
    const double outLen = written.durationSeconds > 0 ? written.durationSeconds : lastReportedSeconds;
    last.outTimeSeconds = outLen;
    if (outLen > 0)
        last.bitrateKbps = static_cast<double>(last.totalSize) * 8.0 / outLen / 1000.0;
    last.end = true;
    if (plan.outVideo && written.frameRate > 0)
        last.frame = static_cast<long long>(outLen * written.frameRate + 0.5);
    PrintStdout(FormatProgressLine(last, plan.outVideo, plan.startSeconds + outLen));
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
    if (const std::string problem = OutputFolderProblem(command, folder, &refused); !problem.empty())
        return failed(problem, refused);

    RemoveStaleWorkFiles(folder);

    // Work files beside the output, so a rename finishes the job and a failure leaves nothing.
    WorkFile work;
    if (!work.create(folder, BaseName(finalPath)))
        return failed(work.error());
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
        if (!passLog.create())
            return failed(std::string("cannot make a folder for the two passes' log: ") + std::strerror(errno));
        if (const std::string why = RunFirstPass(plan, &quit, onProgress, passLog); !why.empty())
            return failed(why);
        // The second pass is the second half of the progress.
        const double length =
            plan.lengthSeconds > 0 ? plan.lengthSeconds : std::max(0.0, source.durationSeconds - plan.startSeconds);
        shown = [&onProgress, length](const ProgressState& s) {
            ProgressState later = s;
            if (!s.end)
                later.outTimeSeconds = length / 2 + s.outTimeSeconds / 2;
            onProgress(later);
        };
    }
    FfmpegRun run = SourceRun(plan, &quit, shown);

    // The audio beside the video where that is faster, else (or when that cannot decide) one ffmpeg.
    std::vector<FfmpegRunResult> results;
    if (const std::string why = RunAudioConcurrently(plan, source, run, tempPath, shown, &results); !why.empty())
        return failed(why);
    AmrEncoder amr;
    WorkFile videoWork;
    WorkFile amrWork;
    if (results.empty()) {
        if (const std::string why = CompleteSingleCommand(plan, folder, tempPath, amr, videoWork, amrWork, &run);
            !why.empty())
            return failed(why);
        ShowCommand(run.args);
        results.push_back(RunFfmpeg(run));
    }
    const FfmpegRunResult& r = results.front();
    if (const std::string why = RunsProblem(results, amr); !why.empty())
        return failed(why);
    if (plan.amrAudio) {
        if (const std::string why =
                MuxAmrAudio(plan, amr, videoWork.path(), amrWork.path(), tempPath, run.stallSeconds);
            !why.empty())
            return failed(why);
    }

    AvProbeResult written;
    if (const std::string why = OutputProblem(plan, tempPath, r, &written); !why.empty())
        return failed(why);
    if (plan.keepSourceTime)
        KeepSourceTime(plan.mediaInput, tempPath);
    if (!work.renameTo(finalPath))
        return failed("cannot write '" + finalPath + "': " + work.error());

    if (plan.reportsCut) {
        double kept = MediaEndSeconds(finalPath);
        if (kept <= 0)
            kept = written.durationSeconds > 0 ? written.durationSeconds : lastReported.outTimeSeconds;
        Say("note: " + CutTimesLine(plan.startSeconds, plan.startMark, kept));
    }
    ReportEnd(finalPath, written, plan, lastReported.outTimeSeconds);
    if (r.quitRequested)
        Say("stopped on request; the output holds what was converted so far");
    return 0;
}
