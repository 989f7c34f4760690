#include "AacTrial.h"

#include "ConcurrentAudio.h"
#include "FfmpegRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Two slices of this length cost about a quarter of a second of processor time, most of it the
// starts of the two ffmpegs: what a tone coded once rather than six times saves on eight seconds of
// sound. Shorter sound converts in a second or so, where the trial would show on every sound that
// gains nothing from it.
constexpr double kSliceSeconds = 1.5;
constexpr double kMinSoundSeconds = 20;

// The coder gets to its finest quantiser within a few packets of the slice's start. Slices where it
// could not use the rate came out at 0.49-0.77 of it (tones decoded from AAC, a mono tone made
// stereo); speech, music and noise at 0.91-1.2; silence with clicks at 0.07-0.1. A 16-bit tone never
// coded before comes out at 0.89-0.92, too close to speech to tell apart in so short a slice, and
// keeps mid/side.
constexpr double kUnusedBelow = 0.85;
constexpr double kNearSilenceBelow = 0.25;

std::string Seconds(double s)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", s);
    return text;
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

} // namespace

std::vector<AacTrialSlice> PlanAacTrial(double startSeconds, double seconds)
{
    if (!(seconds >= kMinSoundSeconds))
        return {};
    return {AacTrialSlice{startSeconds + seconds / 3 - kSliceSeconds / 2, kSliceSeconds},
            AacTrialSlice{startSeconds + seconds * 2 / 3 - kSliceSeconds / 2, kSliceSeconds}};
}

std::vector<std::string> AacTrialCommand(const std::vector<std::string>& audio, const AacTrialSlice& slice)
{
    const auto input = std::find(audio.begin(), audio.end(), "-i");
    const auto offset = std::find(audio.begin(), audio.end(), "-output_ts_offset");
    if (input == audio.end() || input + 1 == audio.end() || offset == audio.end() || offset < input)
        return {};
    std::vector<std::string> c;
    // Before the source its options are pairs; the start moves to the slice.
    for (auto it = audio.begin(); it != input; ++it) {
        if (*it == "-ss" && it + 1 != input) {
            ++it;
            continue;
        }
        c.push_back(*it);
    }
    c.insert(c.end(), {"-ss", Seconds(slice.start), "-i", *(input + 1)});
    // Sought in the source rather than trimmed after decoding, so the trial decodes only the slice.
    for (auto it = input + 2; it != offset; ++it) {
        if (*it == "-t" && it + 1 != offset) {
            ++it;
            continue;
        }
        c.push_back(*it);
    }
    c.insert(c.end(), {"-t", Seconds(slice.seconds), "-f", "adts", "pipe:1"});
    return c;
}

bool FastCoderLeavesTheRateUnused(long long bytes, double seconds, long long bitRate)
{
    if (bytes <= 0 || !(seconds > 0) || bitRate <= 0)
        return false;
    const double share = bytes * 8.0 / seconds / static_cast<double>(bitRate);
    return share >= kNearSilenceBelow && share < kUnusedBelow;
}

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
