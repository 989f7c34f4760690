/*
 * Turns a row's source path and the run's profile into the settings of one conversion job, and
 * reads leading numbers from profile text without the process locale. PrepareJob fills the record,
 * and JobRefusal, FinalOutputPath and OutputOverwritesSource then judge the prepared record.
 * FinalOutputPath builds the whole encoder command line only to learn the output extension, and
 * OutputOverwritesSource goes through it. ClaimJobOutput makes outPath absolute before it claims a
 * name, so the name it stores back is absolute too.
 */
#include "engine/JobPreparation.h"

#include "app/SystemActions.h"
#include "engine/CommandLine.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>

namespace {

const char* skipBlanks(const std::string& text)
{
    const char* p = text.c_str();
    // std::from_chars skips no white space, so leading blanks are passed over here; the cast keeps
    // isspace defined for bytes above 127.
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

} // namespace

int LeadingInt(const std::string& text)
{
    const char* p = skipBlanks(text);
    // from_chars takes a minus sign but not a plus, so one plus is skipped. On any failure, an
    // out-of-range number included, value keeps its 0.
    if (*p == '+')
        ++p;
    int value = 0;
    std::from_chars(p, text.c_str() + text.size(), value);
    return value;
}

double LeadingDouble(const std::string& text)
{
    const char* p = skipBlanks(text);
    if (*p == '+')
        ++p;
    double value = 0.0;
    std::from_chars(p, text.c_str() + text.size(), value, std::chars_format::general);
    return value;
}

std::string OutputBaseName(const std::string& destPath, const std::string& srcPath)
{
    std::size_t slash = srcPath.find_last_of('/');
    std::string name = slash == std::string::npos ? srcPath : srcPath.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    // dot > 0 keeps a name such as ".profile" whole; "/in/clip.v1.mp4" with destPath "/out/" gives
    // "/out/clip.v1".
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return destPath + name;
}

int FormatIdOf(int formatIndex)
{
    const auto& formats = OutputFormats();
    if (formatIndex < 0 || formatIndex >= static_cast<int>(formats.size()))
        return 0;
    return formats[formatIndex].formatId;
}

std::string ConvertFailureMessage(const std::string& traceFolder, const std::string& email)
{
    return "Convert fail! Please send the trace file \"" + traceFolder + "zem.dbg\" to " + email;
}

void PrepareJob(MediaItem& item, const JobInputs& in)
{
    const OutputProfile& p = in.profile;
    MediaDesc& out = item.output;

    item.outPath = OutputBaseName(AbsolutePath(in.destPath), item.srcPath);
    item.startTime = in.startTime;
    item.endTime = in.endTime;

    if (p.frameSize == "Original") {
        out.width = item.source.width;
        out.height = item.source.height;
    } else {
        // "720x406" gives 720 and 406; a size without 'x' takes the whole text as the width and 0
        // as the height.
        std::size_t x = p.frameSize.find('x');
        out.width = LeadingInt(p.frameSize.substr(0, x));
        out.height = x == std::string::npos ? 0 : LeadingInt(p.frameSize.substr(x + 1));
    }
    out.videoCodec = p.videoCodec;
    EncoderCodecName(1, out.videoCodec);
    out.videoBitrate = LeadingInt(p.videoBitrate);
    out.frameRate = LeadingDouble(p.frameRate);
    if (p.aspect != "Original")
        out.aspect = p.aspect;
    out.audioCodec = p.audioCodec;
    EncoderCodecName(2, out.audioCodec);
    out.audioBitrate = LeadingDouble(p.audioBitrate);
    out.sampleRate = LeadingDouble(p.sampleRate);
    out.channels = p.channels + 1;
    out.volume = p.volume;
    item.formatId = in.formatId;
    out.variant = p.variant;
    item.modern = p.modern;

    item.avsPath = in.scriptFolder + "zem.avs";
}

std::string JobRefusal(const MediaItem& prepared)
{
    const std::string& video = prepared.modern.video;
    // Only a quality-based profile that really encodes video is refused, and only when the source
    // lacks a video stream (hasVideo other than 1).
    if (prepared.modern.empty() || prepared.hasVideo == 1 || video == "none" || video == "copy")
        return {};
    const std::size_t slash = prepared.srcPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? prepared.srcPath : prepared.srcPath.substr(slash + 1);
    return name + " holds no video; choose an audio-only profile (To Audio only) for it";
}

std::string FinalOutputPath(const MediaItem& prepared, const std::string& appFolder)
{
    EncoderCommand cmd = BuildCommandLine(prepared, appFolder, false);
    // Only a command that built (result 1) yields a path; nothing but its extension is used.
    return cmd.result == 1 ? prepared.outPath + cmd.extension : std::string();
}

bool OutputOverwritesSource(const MediaItem& prepared, const std::string& appFolder)
{
    std::string output = FinalOutputPath(prepared, appFolder);
    return !output.empty() && IsSameFile(output, prepared.srcPath);
}

std::string AbsolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(path, ec);
    return ec ? path : whole.string();
}

bool ClaimJobOutput(MediaItem& prepared, const std::string& appFolder, bool overwrite, OutputClaim* claim)
{
    prepared.outPath = AbsolutePath(prepared.outPath);
    const std::string output = FinalOutputPath(prepared, appFolder);
    if (output.empty()) {
        *claim = OutputClaim();
        claim->error = EINVAL;
        return false;
    }
    // output is outPath plus the extension, so what follows outPath is the extension. The claimed
    // path may be another free name, so its own last extension.size() bytes are cut off instead.
    const std::string extension = output.substr(prepared.outPath.size());
    if (!ClaimOutput(prepared.outPath, extension, overwrite, claim))
        return false;
    prepared.outPath = claim->path.substr(0, claim->path.size() - extension.size());
    return true;
}
