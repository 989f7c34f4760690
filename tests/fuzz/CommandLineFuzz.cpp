// The encoder's command lines: every line the converter builds (any profile row, any value the
// profile editor offers, any source description the probe gives, any marks, any absolute paths)
// parses in the encoder to the same input and output, also in its one-text form, and translates
// without harm. Argument vectors of any other form are parsed and translated without harm too.

#include "FuzzInput.h"
#include "LegacyCommand.h"
#include "Translate.h"
#include "engine/CommandLine.h"
#include "engine/JobPreparation.h"
#include "profiles/ProfileTable.h"

namespace {

// An absolute path of bytes the file system allows (no NUL).
std::string AbsolutePath(FuzzInput& in, size_t maxLength)
{
    // The leading "/" makes the path absolute. NUL bytes become '_' because a path cannot hold
    // them.
    std::string path = "/";
    for (char c : in.text(maxLength))
        path += c == '\0' ? '_' : c;
    return path;
}

// A mark as the list cells and the front end's checks let through: none, or "HH:MM:SS".
std::string Mark(FuzzInput& in)
{
    // Hours up to 120 can print three digits, for example "120:00:00". The buffer holds that
    // comfortably.
    if (in.flag())
        return {};
    char mark[32];
    std::snprintf(mark, sizeof mark, "%02d:%02d:%02d", static_cast<int>(in.range(0, 120)),
                  static_cast<int>(in.range(0, 59)), static_cast<int>(in.range(0, 59)));
    return mark;
}

AvProbeResult Probe(FuzzInput& in)
{
    // An empty name stands for a stream whose codec the probe could not name.
    static const std::vector<std::string> videoCodecs = {"h264", "mpeg4", "mpeg2video", "", "vp9", "rawvideo"};
    static const std::vector<std::string> audioCodecs = {"aac", "mp3", "pcm_s16le", "", "opus", "amr_nb"};
    AvProbeResult p;
    p.ok = true;
    p.hasVideo = in.flag();
    p.hasAudio = in.flag();
    p.videoStreams = p.hasVideo ? static_cast<int>(in.range(1, 3)) : 0;
    p.audioStreams = p.hasAudio ? static_cast<int>(in.range(1, 3)) : 0;
    // Lengths as the probe gives them: at most 100 hours.
    p.durationSeconds = static_cast<double>(in.range(0, 36000000)) / 100.0;
    p.videoDurationSeconds = p.hasVideo ? p.durationSeconds : 0.0;
    p.audioDurationSeconds = p.hasAudio ? p.durationSeconds : 0.0;
    p.width = p.hasVideo ? static_cast<int>(in.range(0, 8192)) : 0;
    p.height = p.hasVideo ? static_cast<int>(in.range(0, 8192)) : 0;
    p.frameRate = p.hasVideo ? static_cast<double>(in.range(0, 240000)) / 1000.0 : 0.0;
    p.variableFrameRate = in.flag();
    p.videoBitrate = in.range(0, 100000000);
    p.audioBitrate = in.range(0, 2000000);
    p.totalBitrate = p.videoBitrate + p.audioBitrate;
    p.sampleRate = p.hasAudio ? static_cast<int>(in.range(0, 192000)) : 0;
    p.channels = p.hasAudio ? static_cast<int>(in.range(0, 8)) : 0;
    p.videoCodec = p.hasVideo ? in.pick(videoCodecs) : "";
    p.audioCodec = p.hasAudio ? in.pick(audioCodecs) : "";
    p.formatName = "matroska,webm";
    return p;
}

void BuiltLine(FuzzInput& in)
{
    const auto& formats = OutputFormats();
    const OutputFormat& format = in.pick(formats);
    // Any row of the chosen format, indices 0 to rowCount()-1.
    OutputProfile profile = format.rows[static_cast<size_t>(in.range(0, format.rowCount() - 1))];
    // What the profile editor may change.
    if (in.flag()) {
        // Codecs change only for formats that have a codec list. Other formats keep their row's
        // codecs.
        if (const CodecList* codecs = FindCodecList(format.formatId)) {
            if (!codecs->video.empty())
                profile.videoCodec = in.pick(codecs->video);
            if (!codecs->audio.empty())
                profile.audioCodec = in.pick(codecs->audio);
        }
        profile.videoBitrate = in.pick(VideoBitrateList());
        profile.frameRate = in.pick(FrameRateList());
        profile.frameSize = in.pick(FrameSizeList());
        profile.aspect = in.pick(AspectList());
        profile.audioBitrate = in.pick(AudioBitrateList());
        profile.sampleRate = in.pick(SampleRateList());
        profile.channels = static_cast<int>(in.range(0, static_cast<long long>(ChannelsList().size()) - 1));
        profile.volume = static_cast<int>(in.range(0, 512));
    }

    MediaItem item;
    item.hasVideo = in.flag();
    item.hasAudio = in.flag();
    item.probedByDetector = in.flag();
    item.source.width = static_cast<int>(in.range(0, 8192));
    item.source.height = static_cast<int>(in.range(0, 8192));
    item.source.frameRate = static_cast<double>(in.range(0, 240000)) / 1000.0;
    // The +1.0 keeps the source at least one second long.
    item.source.duration = static_cast<double>(in.range(0, 36000000)) / 100.0 + 1.0;
    item.source.audioDuration =
        item.hasVideo ? item.source.duration : static_cast<double>(in.range(0, 36000000)) / 100.0;

    JobInputs inputs;
    inputs.profile = profile;
    inputs.formatId = format.formatId;
    inputs.startTime = Mark(in);
    inputs.endTime = Mark(in);
    const bool scriptInput = in.flag();
    item.srcPath = AbsolutePath(in, kMaxPathChars - 1);
    inputs.destPath = AbsolutePath(in, 120) + "/";
    inputs.scriptFolder = AbsolutePath(in, 60) + "/";
    // The item as PrepareJob leaves it supplies the avsPath and outPath checked below.
    PrepareJob(item, inputs);

    const EncoderCommand cmd = BuildCommandLine(item, "/opt/zem/", scriptInput);
    // Only a result of 1 yields a command to check; any other input is skipped.
    if (cmd.result != 1)
        return;
    // The encoder's own arguments start after the program and the token, at index 2.
    FUZZ_CHECK(cmd.args.size() > 2 && cmd.args[1] == kEncoderToken, "%s", cmd.text.c_str());
    const std::vector<std::string> args(cmd.args.begin() + 2, cmd.args.end());
    const LegacyParseResult parsed = ParseLegacyArguments(args);
    FUZZ_CHECK(parsed.ok, "the encoder refuses %s: %s", cmd.text.c_str(), parsed.error.c_str());
    // With a script input, the encoder must read the generated script rather than the source.
    const std::string& input = scriptInput ? item.avsPath : item.srcPath;
    FUZZ_CHECK(parsed.command.input == input, "%s reads '%s'", cmd.text.c_str(), parsed.command.input.c_str());
    FUZZ_CHECK(parsed.command.output == item.outPath + cmd.extension, "%s writes '%s'", cmd.text.c_str(),
               parsed.command.output.c_str());

    // The one-text form quotes each path; a path holding a quote cannot be written in it.
    if (input.find('"') == std::string::npos && item.outPath.find('"') == std::string::npos) {
        const size_t token = cmd.text.find(kEncoderToken);
        FUZZ_CHECK(token != std::string::npos, "%s", cmd.text.c_str());
        // The text after the token, split again, must give the same words as the argument vector.
        const std::vector<std::string> words =
            SplitLegacyCommandLine(cmd.text.substr(token + std::string(kEncoderToken).size()));
        FUZZ_CHECK(words == args, "the text form of %s splits differently", cmd.text.c_str());
    }

    // A random probe stands in for the file, so translation is tested against any source
    // description.
    const ConversionPlan plan = TranslateLegacy(parsed.command, Probe(in), input, in.flag());
    FUZZ_CHECK(plan.ok || !plan.error.empty(), "%s fails without a reason", cmd.text.c_str());
    if (plan.ok) {
        FUZZ_CHECK(plan.outputPath == parsed.command.output && plan.mediaInput == input && !plan.muxer.empty(),
                   "%s is translated for '%s' -> '%s'", cmd.text.c_str(), plan.mediaInput.c_str(),
                   plan.outputPath.c_str());
    }
}

void AnyArguments(FuzzInput& in)
{
    const AvProbeResult probe = Probe(in);
    const bool convertFps = in.flag();
    std::vector<std::string> args;
    std::string arg;
    // NUL bytes separate arguments. The last argument is always pushed, so empty input gives one
    // empty argument.
    for (char c : in.rest()) {
        if (c == '\0') {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += c;
        }
    }
    args.push_back(arg);
    const LegacyParseResult parsed = ParseLegacyArguments(args);
    FUZZ_CHECK(parsed.ok || !parsed.error.empty(), "refused without a reason");
    if (!parsed.ok)
        return;
    // The parsed input path is passed back as the media path, since no real file exists here.
    const ConversionPlan plan = TranslateLegacy(parsed.command, probe, parsed.command.input, convertFps);
    FUZZ_CHECK(plan.ok || !plan.error.empty(), "fails without a reason");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    // One flag chooses between a command the converter builds and arbitrary arguments.
    if (in.flag())
        BuiltLine(in);
    else
        AnyArguments(in);
    return 0;
}
