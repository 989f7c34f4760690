#include "ConcurrentRun.h"

#include "AudioPieces.h"
#include "ConcurrentAudio.h"
#include "Messages.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

namespace {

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

} // namespace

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
