/*
 * Reads the -zm- options of a command into a ModernRecipe and checks them, giving either the
 * recipe or a message naming the first error. ParseModernRecipe gathers the options into a map,
 * refusing legacy ones other than -ss and -t, and refusing repeats. It requires all eight names,
 * then checks each value's form in a fixed order. Only when every form passes does it check CRF
 * and preset against the encoder, and then the mix of container, video and audio. The format
 * helpers sort the containers for these checks.
 */
#include "ModernRecipe.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <map>

namespace {

constexpr const char* kPrefix = "zm-";

bool OneOf(const std::string& value, std::initializer_list<const char*> allowed)
{
    return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return value == a; });
}

// A whole decimal integer with an optional minus sign, nothing else around it.
bool ReadInt(const std::string& text, int* out)
{
    // Nine characters keep every accepted value within int, the largest being 999999999.
    // from_chars takes no '+' or spaces, and ptr == end refuses trailing text.
    if (text.empty() || text.size() > 9)
        return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, *out);
    return ec == std::errc() && ptr == end;
}

// "1920x1080"; both sides zero or both positive.
bool ReadBox(const std::string& text, int* width, int* height)
{
    const auto x = text.find('x');
    if (x == std::string::npos)
        return false;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    // ReadInt accepts a minus sign, so each side is checked for one directly; ReadInt has already
    // refused an empty side, so w[0] and h[0] exist. "0x5" is refused next, since one zero side
    // needs the other to be zero.
    if (!ReadInt(w, width) || !ReadInt(h, height) || w[0] == '-' || h[0] == '-')
        return false;
    if ((*width == 0) != (*height == 0))
        return false;
    // Beyond any encoder's frame size.
    return *width <= 16384 && *height <= 16384;
}

std::string Bad(const std::string& option, const std::string& value, const std::string& expected)
{
    return "-" + option + " '" + value + "' is not valid: " + expected;
}

// The preset each encoder takes: x264 and x265 share their names, SVT-AV1 and VP9 take numbers.
std::string CheckPreset(const ModernRecipe& r)
{
    if (r.video == "libx264" || r.video == "libx265") {
        if (!OneOf(r.preset, {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower",
                              "veryslow", "placebo"}))
            return Bad("zm-preset", r.preset, "one of ultrafast ... placebo for " + r.video);
        return {};
    }
    int n = 0;
    // The numeric presets must be whole numbers in range, so "14" for libsvtav1 or "fast" is
    // refused.
    if (r.video == "libsvtav1" && !(ReadInt(r.preset, &n) && n >= 0 && n <= 13))
        return Bad("zm-preset", r.preset, "a number from 0 to 13 for libsvtav1");
    if (r.video == "libvpx-vp9" && !(ReadInt(r.preset, &n) && n >= -8 && n <= 8))
        return Bad("zm-preset", r.preset, "a number from -8 to 8 for libvpx-vp9");
    return {};
}

std::string CheckCrf(const ModernRecipe& r)
{
    // 51 for x264 and x265, 63 for the other encoders.
    const int top = r.video == "libx264" || r.video == "libx265" ? 51 : 63;
    if (r.encodesVideo() && (r.crf < 0 || r.crf > top))
        return Bad("zm-crf", std::to_string(r.crf), "from 0 to " + std::to_string(top) + " for " + r.video);
    return {};
}

// The combinations no output can be made of.
std::string CheckCombination(const ModernRecipe& r)
{
    if (IsAudioOnlyFormat(r.format) && r.video != "none")
        return "-zm-format " + r.format + " holds no video; it needs -zm-video none";
    if (r.video == "none" && r.audio == "none")
        return "-zm-video none with -zm-audio none leaves nothing to write";
    // Only lossy audio needs a rate: flac and pcm_s16le take 0, and copy and none encode nothing.
    if (r.encodesAudio() && r.audio != "flac" && r.audio != "pcm_s16le" && r.audioKbps == 0)
        return "-zm-abitrate 0 is for lossless, PCM or copied audio; " + r.audio + " needs a bit rate";
    return {};
}

} // namespace

bool IsSingleAudioFormat(const std::string& format)
{
    return OneOf(format, {"mp3", "opus", "flac", "wav"});
}

bool IsAudioOnlyFormat(const std::string& format)
{
    // m4a counts as audio-only without being one of the single-track formats.
    return IsSingleAudioFormat(format) || format == "m4a";
}

bool IsModernCommand(const LegacyCommand& command)
{
    // rfind from position 0 matches only at the start, so "zm-crf" counts and "x-zm-crf" does not.
    return std::any_of(command.options.begin(), command.options.end(),
                       [](const auto& o) { return o.first.rfind(kPrefix, 0) == 0; });
}

ModernRecipeResult ParseModernRecipe(const LegacyCommand& command)
{
    ModernRecipeResult result;
    ModernRecipe& r = result.recipe;
    std::map<std::string, std::string> given;
    for (const auto& [name, value] : command.options) {
        // -ss and -t never enter `given`, so a repeat is allowed and the later one wins.
        if (name == "ss" || name == "t") {
            (name == "ss" ? r.start : r.length) = value;
            continue;
        }
        if (name.rfind(kPrefix, 0) != 0) {
            result.error = "option '-" + name + "' cannot be used with the -zm- options (only -i, -ss, -t and -y can)";
            return result;
        }
        // emplace fails when the name is already there, which is how a repeat is found.
        if (!given.emplace(name, value).second) {
            result.error = "option '-" + name + "' is given twice";
            return result;
        }
    }
    for (const char* name :
         {"zm-format", "zm-video", "zm-crf", "zm-preset", "zm-box", "zm-depth", "zm-audio", "zm-abitrate"}) {
        // Names are checked in this order, so the first one missing is reported.
        if (!given.count(name)) {
            result.error = std::string("option '-") + name + "' is missing";
            return result;
        }
    }

    r.format = given["zm-format"];
    r.video = given["zm-video"];
    r.preset = given["zm-preset"];
    r.audio = given["zm-audio"];
    std::string& error = result.error;
    int depth = 0;
    // Each check runs only while the ones before it passed, so only the first bad value is
    // reported.
    if (!OneOf(r.format, {"mp4", "webm", "matroska", "m4a", "mp3", "opus", "flac", "wav", "same"}))
        error = Bad("zm-format", r.format, "mp4, webm, matroska, m4a, mp3, opus, flac, wav or same");
    else if (!OneOf(r.video, {"libx264", "libx265", "libsvtav1", "libvpx-vp9", "copy", "none"}))
        error = Bad("zm-video", r.video, "libx264, libx265, libsvtav1, libvpx-vp9, copy or none");
    else if (!OneOf(r.audio, {"aac", "libopus", "libmp3lame", "flac", "pcm_s16le", "copy", "none"}))
        error = Bad("zm-audio", r.audio, "aac, libopus, libmp3lame, flac, pcm_s16le, copy or none");
    else if (!ReadInt(given["zm-crf"], &r.crf))
        error = Bad("zm-crf", given["zm-crf"], "a whole number");
    else if (!ReadBox(given["zm-box"], &r.boxWidth, &r.boxHeight))
        error = Bad("zm-box", given["zm-box"], "WIDTHxHEIGHT, or 0x0 for the source's size");
    else if (!ReadInt(given["zm-depth"], &depth) || (depth != 8 && depth != 10))
        error = Bad("zm-depth", given["zm-depth"], "8 or 10");
    else if (!ReadInt(given["zm-abitrate"], &r.audioKbps) || r.audioKbps < 0 || r.audioKbps > 1024)
        error = Bad("zm-abitrate", given["zm-abitrate"], "kbit/s from 0 to 1024");
    if (error.empty() && r.encodesVideo())
        error = CheckCrf(r);
    if (error.empty() && r.encodesVideo())
        error = CheckPreset(r);
    if (error.empty())
        error = CheckCombination(r);
    // depth is stored even after an error; `ok` alone says whether the recipe is usable.
    r.depth = depth;
    result.ok = error.empty();
    return result;
}
