// The -zm- options: any argument vector is parsed without harm, a refusal always says why, and a
// recipe accepted translates (against any source description) into a plan or a reason. A line made
// of the values the profiles use is always accepted, and its picture fits the box at even sizes.

#include "FuzzInput.h"
#include "LegacyCommand.h"
#include "ModernRecipe.h"
#include "ModernTranslate.h"

namespace {

// Builds a successful probe of up to six streams from the fuzz bytes. The main video is taken only
// while mainVideo is still negative, so it is the first video stream with a positive width and
// height. Any audio stream with a sample rate sets hasAudio.
AvProbeResult Probe(FuzzInput& in)
{
    static const std::vector<std::string> kinds = {"video", "audio", "subtitle", "attachment", "data"};
    static const std::vector<std::string> codecs = {"h264",         "hevc",   "aac", "opus",
                                                    "mov_text",     "subrip", "ass", "hdmv_pgs_subtitle",
                                                    "dvd_subtitle", "webvtt", "ttf", "bin_data"};
    AvProbeResult p;
    p.ok = true;
    // The duration is counted in hundredths of a second, from 0 to 3600.00 seconds; for example,
    // 12345 becomes 123.45.
    p.durationSeconds = static_cast<double>(in.range(0, 360000)) / 100.0;
    const int n = static_cast<int>(in.range(0, 6));
    for (int i = 0; i < n; ++i) {
        AvStreamInfo s;
        s.index = i;
        s.kind = in.pick(kinds);
        s.codec = in.pick(codecs);
        s.imageSubtitle = in.flag();
        s.channels = static_cast<int>(in.range(0, 9));
        s.sampleRate = in.flag() ? 48000 : 0;
        s.width = static_cast<int>(in.range(0, 9000));
        s.height = static_cast<int>(in.range(0, 9000));
        // Only the four quarter turns occur: 0, 90, 180 or 270.
        s.rotation = static_cast<int>(in.range(0, 3)) * 90;
        s.sarNum = static_cast<int>(in.range(0, 40));
        // The denominator starts at 1 and so is never zero, while the numerator may be zero.
        s.sarDen = static_cast<int>(in.range(1, 40));
        p.streams.push_back(s);
        if (s.kind == "video" && p.mainVideo < 0 && s.width > 0 && s.height > 0) {
            p.mainVideo = i;
            p.hasVideo = true;
            p.width = s.width;
            p.height = s.height;
        }
        if (s.kind == "audio" && s.sampleRate > 0)
            p.hasAudio = true;
    }
    return p;
}

// Paths are fixed, so only the recipe and the probe vary. The plan must either write something,
// with a muxer and at least one output stream, or carry a reason for refusing.
void CheckPlan(const ModernRecipe& recipe, const AvProbeResult& probe)
{
    LegacyCommand command;
    command.input = "/in/source.mov";
    command.output = "/out/result.mkv";
    const ConversionPlan plan = TranslateModern(recipe, command, probe, command.input);
    FUZZ_CHECK(plan.ok || !plan.error.empty(), "a recipe is refused without a reason");
    if (plan.ok)
        FUZZ_CHECK(!plan.muxer.empty() && (plan.outVideo || plan.outAudio), "a plan writes nothing");
}

void BuiltLine(FuzzInput& in)
{
    // The columns are, in order, format, video codec, CRF, preset, audio codec and audio bitrate,
    // matching how row[0]..row[5] fill the arguments below.
    static const std::vector<std::vector<std::string>> rows = {
        {"mp4", "libx264", "22", "fast", "aac", "160"},
        {"mp4", "libx265", "24", "fast", "aac", "160"},
        {"webm", "libsvtav1", "30", "8", "libopus", "128"},
        {"matroska", "libsvtav1", "30", "8", "libopus", "128"},
        {"webm", "libvpx-vp9", "32", "4", "libopus", "128"},
        {"mp3", "none", "0", "-", "libmp3lame", "192"},
        {"m4a", "none", "0", "-", "aac", "192"},
        {"opus", "none", "0", "-", "libopus", "128"},
        {"flac", "none", "0", "-", "flac", "0"},
        {"wav", "none", "0", "-", "pcm_s16le", "0"},
        {"same", "copy", "0", "-", "copy", "0"},
        {"matroska", "copy", "0", "-", "copy", "0"},
    };
    const auto& row = in.pick(rows);
    const int boxW = static_cast<int>(in.range(0, 8000));
    // A zero width forces the box to "0x0"; otherwise both sides are at least 1.
    const int boxH = boxW == 0 ? 0 : static_cast<int>(in.range(1, 8000));
    const std::string box = std::to_string(boxW) + "x" + std::to_string(boxH);
    std::vector<std::string> args = {
        "-i",        "/in/a b.mp4", "-zm-format",   row[0],    "-zm-video", row[1],      "-zm-crf",
        row[2],      "-zm-preset",  row[3],         "-zm-box", box,         "-zm-depth", in.flag() ? "10" : "8",
        "-zm-audio", row[4],        "-zm-abitrate", row[5]};
    if (in.flag())
        args.insert(args.end(), {"-ss", "00:00:01", "-t", "5"});
    args.insert(args.end(), {"-y", "/out/x.mkv"});
    const LegacyParseResult parsed = ParseLegacyArguments(args);
    FUZZ_CHECK(parsed.ok, "a profile's line is refused: %s", parsed.error.c_str());
    const ModernRecipeResult recipe = ParseModernRecipe(parsed.command);
    FUZZ_CHECK(recipe.ok, "a profile's recipe is refused: %s", recipe.error.c_str());
    // Probe consumes bytes here, so the frame sizes below come from the bytes that follow the
    // probe.
    CheckPlan(recipe.recipe, Probe(in));

    const int w = static_cast<int>(in.range(1, 9000));
    const int h = static_cast<int>(in.range(1, 9000));
    const int rotation = static_cast<int>(in.range(0, 3)) * 90;
    const FrameSize out = OutputFrameSize(w, h, rotation, boxW, boxH);
    const bool turned = rotation % 180 != 0;
    FUZZ_CHECK(out.width % 2 == 0 && out.height % 2 == 0 && out.width >= 2 && out.height >= 2, "%dx%d", out.width,
               out.height);
    // Turned sources swap width and height, and a floor of 2 lets a 1x1 source come out as 2x2
    // without counting as scaled up.
    FUZZ_CHECK(out.width <= std::max(2, turned ? h : w) && out.height <= std::max(2, turned ? w : h),
               "%dx%d scaled up to %dx%d", w, h, out.width, out.height);
    // Boxes with a side below 2 are not checked for fit. A fit in either orientation passes.
    if (boxW > 1 && boxH > 1)
        FUZZ_CHECK((out.width <= boxW && out.height <= boxH) || (out.width <= boxH && out.height <= boxW),
                   "%dx%d does not fit %s", out.width, out.height, box.c_str());
}

void AnyArguments(FuzzInput& in)
{
    const AvProbeResult probe = Probe(in);
    std::vector<std::string> args;
    std::string arg;
    // Arguments are separated by NUL bytes, and the last one is always pushed. So "a\0\0b" gives
    // "a", "", "b", and an empty rest gives one empty argument.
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
    // Refused lines and lines without modern options end the run here; only a modern command
    // reaches the recipe parser.
    if (!parsed.ok || !IsModernCommand(parsed.command))
        return;
    const ModernRecipeResult recipe = ParseModernRecipe(parsed.command);
    // Success and an error text must exclude each other: either ok with no error, or a refusal
    // with a reason.
    FUZZ_CHECK(recipe.ok != !recipe.error.empty(), "ok=%d error='%s'", recipe.ok, recipe.error.c_str());
    if (recipe.ok)
        CheckPlan(recipe.recipe, probe);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    // The low bit of the first byte picks the mode, and the same reader carries on into it.
    if (in.flag())
        BuiltLine(in);
    else
        AnyArguments(in);
    return 0;
}
