/*
 * Builds the encoder's argument list for one conversion job in two forms at once: ArgWriter
 * appends every fragment to the command text and, splitting on blanks, to the argument vector, so
 * the two cannot drift apart. BuildCommandLine hands a quality-based job to
 * BuildModernCommandLine. Otherwise it writes the program path, the token and the input, then the
 * video, audio, volume and range options, then a tail chosen by job.formatId, and last the
 * two-pass rate and the output. Each tail reports whether it could be built and which extension
 * the output gets; a failed tail leaves result at 0. The range step also sets totalSeconds, the
 * number progress percentages divide by.
 */
#include "engine/CommandLine.h"

#include "engine/PlayerPage.h"

#include "app/SystemActions.h"
#include "engine/AvProbe.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace {

constexpr const char* kProductTitle = "Zem Video Converter";

// Appends option fragments to the text and, in step, to the argument vector, splitting on blanks
// the way the encoder's own command-line parser would: text that directly touches the previous
// fragment (no blank between) continues that argument; a quoted value is one argument whatever it
// holds.
class ArgWriter
{
public:
    explicit ArgWriter(EncoderCommand& cmd) : m_cmd(cmd) {}

    // m_inArg carries over between fragments. For example, w << " -b " << "500k" gives the
    // arguments "-b" and "500k", because the blank ending the first fragment closes "-b". A
    // fragment that starts without a blank extends the last argument instead.
    ArgWriter& operator<<(std::string_view fragment)
    {
        m_cmd.text.append(fragment);
        for (char c : fragment) {
            if (c == ' ') {
                m_inArg = false;
            } else if (m_inArg) {
                m_cmd.args.back() += c;
            } else {
                m_cmd.args.emplace_back(1, c);
                m_inArg = true;
            }
        }
        return *this;
    }

    // The quotes go only into the text; the argument receives the bare value, so blanks inside it
    // never split it. If the previous fragment ended without a blank, the value joins that
    // argument. m_inArg stays true afterwards, so callers follow with a fragment starting with a
    // blank to end it.
    ArgWriter& quoted(std::string_view value)
    {
        m_cmd.text += '"';
        m_cmd.text.append(value);
        m_cmd.text += '"';
        if (m_inArg)
            m_cmd.args.back().append(value);
        else
            m_cmd.args.emplace_back(value);
        m_inArg = true;
        return *this;
    }

private:
    EncoderCommand& m_cmd;
    bool m_inArg = false;
};

std::string formatInt(long long value)
{
    return std::to_string(value);
}

// Written only for jobs with video. Example: width 320, height 240, frame rate 25 and bit rate 500
// give "-b 500k -s 320x240 -r 25.00". An empty aspect writes no -aspect here.
void appendVideoOptions(ArgWriter& w, const MediaDesc& out)
{
    w << " -b " << formatInt(out.videoBitrate) + "k";
    w << " -s " << formatInt(out.width) + "x" + formatInt(out.height);
    w << " -r " << FormatFixed2(out.frameRate);
    if (!out.aspect.empty())
        w << " -aspect " << out.aspect;
    w << " -scodec copy ";
    // The title is quoted so that a title with blanks stays one argument; the trailing " " closes
    // it.
    if (!out.title.empty()) {
        w << " -title ";
        w.quoted(out.title);
        w << " ";
    }
}

// Each of the four tag options is written only when its value is non-empty, and the value is
// quoted so that it stays one argument.
void appendAudioOptions(ArgWriter& w, const MediaDesc& out)
{
    w << " -ab " << FormatFixed2(out.audioBitrate) + "k ";
    w << " -ac " << formatInt(out.channels);
    w << " -ar " << FormatFixed2(out.sampleRate);
    const std::pair<const char*, const std::string*> tags[] = {
        {" -author ", &out.author},
        {" -album ", &out.album},
        {" -copyright ", &out.copyright},
        {" -comment ", &out.comment},
    };
    for (const auto& [option, value] : tags) {
        if (!value->empty()) {
            w << option;
            w.quoted(*value);
        }
    }
}

// Besides writing -vol, -ss and -t, this sets cmd.totalSeconds, which progress lines are divided
// by.
void appendVolumeAndRange(ArgWriter& w, const MediaItem& job, EncoderCommand& cmd)
{
    w << " -vol " << formatInt(job.output.volume);
    if (!job.startTime.empty())
        w << " -ss " << job.startTime;
    // The stored length is clamped to kMaxPlayLengthSeconds + 1 and truncated, so 125.6 gives 125;
    // a length of zero or below gives 0.
    const double stored = job.hasVideo == 1 ? job.source.duration : job.source.audioDuration;
    // The probe keeps lengths within range; a record filled some other way must not overflow here.
    const int playLength = stored > 0 ? static_cast<int>(std::min(stored, kMaxPlayLengthSeconds + 1.0)) : 0;
    if (!job.endTime.empty()) {
        int sh = 0, sm = 0, ss = 0, eh = 0, em = 0, es = 0;
        ParseMark(job.startTime, &sh, &sm, &ss);
        ParseMark(job.endTime, &eh, &em, &es);
        // totalSeconds is the end mark's position in the file, not the cut's length: start
        // "00:01:00" and end "00:02:30" give 150 here.
        cmd.totalSeconds = eh * 3600 + em * 60 + es;
        // For the same marks this gives ((0-0)*60 + 2-1)*60 + 30-0 = 90. A length that reaches the
        // play length is capped at playLength - 1.
        int length = ((eh - sh) * 60 + em - sm) * 60 + es - ss;
        if (length >= playLength)
            length = playLength - 1;
        w << " -t " << formatInt(length);
    } else {
        // Without an end mark the whole file is the target: a play length of 125 sets totalSeconds
        // to 125 and writes "-t 124".
        cmd.totalSeconds = playLength;
        w << " -t " << formatInt(playLength - 1);
    }
}

// What a format tail gives: whether it could be built, and the output extension (may be empty).
struct Tail
{
    bool ok = true;
    std::string extension;
};

// The variant picks the codec and its tag; variant 1 writes mpeg4 whatever out.videoCodec holds.
// When no aspect was given, this tail writes 4:3 itself.
Tail aviTail(ArgWriter& w, const MediaDesc& out)
{
    w << " -f avi -vcodec ";
    switch (out.variant) {
    case 0:
        w << out.videoCodec << " -vtag xvid ";
        break;
    case 1:
        w << " mpeg4 -vtag divx ";
        break;
    case 2:
        w << out.videoCodec << " -vtag MP43 ";
        break;
    default:
        w << out.videoCodec;
        break;
    }
    if (out.aspect.empty())
        w << " -aspect 4:3 ";
    w << " -acodec " << out.audioCodec;
    return {true, ".avi"};
}

Tail wmvTail(ArgWriter& w, const MediaDesc& out)
{
    // The container is forced to asf only for variants 3 and 4. The extension follows the codec:
    // wmv1 or wmv2 give ".wmv", any other codec ".asf".
    w << " -vcodec " << out.videoCodec << " -acodec " << out.audioCodec;
    if (out.variant == 3 || out.variant == 4)
        w << "  -f asf ";
    return {true, out.videoCodec == "wmv2" || out.videoCodec == "wmv1" ? ".wmv" : ".asf"};
}

Tail mpegTail(ArgWriter& w, const MediaDesc& out)
{
    // mpeg1video and mpeg2video are passed as a codec; any other value is written as a -target
    // name.
    const bool plain = out.videoCodec == "mpeg1video" || out.videoCodec == "mpeg2video";
    w << (plain ? " -vcodec " : " -target ") << out.videoCodec;
    w << " -acodec " << out.audioCodec << " -mbd 2 ";
    return {true, ".mpg"};
}

Tail ipodTail(ArgWriter& w, const MediaDesc& out)
{
    const int v = out.variant;
    // Variant 12 is the only one written as mov with ".mov"; every other variant is mp4 with
    // ".m4v". The rate-control options below come in variant pairs.
    w << (v == 12 ? " -f mov " : " -f mp4 ");
    w << " -vcodec " << out.videoCodec << " -acodec " << out.audioCodec;
    switch (v) {
    case 0:
    case 1:
    case 12:
    case 13:
        w << " -qmin 10 -qmax 31 -maxrate 768k ";
        break;
    case 2:
    case 3:
        w << " -qmin 2 -qmax 31 -maxrate 768k  ";
        break;
    case 4:
    case 5:
        w << " -qmin 2 -qmax 31 -level 13 -g 250 -coder 0 -maxrate 6000k -bufsize 6M ";
        break;
    case 6:
    case 7:
        w << " -qmin 10 -qmax 31 -level 21 -g 250 -coder 0 -maxrate 6000k -bufsize 6M ";
        break;
    case 8:
    case 9:
        w << " -g 250 -coder 0  -level 30 -qmin 10 -qmax 51 -maxrate 10000k -bufsize 10M ";
        break;
    case 10:
        w << " -mbd 2 -cmp 2 -subcmp 2 -g 250 -qmin 10 -qmax 51";
        break;
    case 11:
        w << " -maxrate 5000k -bufsize 5M ";
        break;
    default:
        break;
    }
    return {true, v == 12 ? ".mov" : ".m4v"};
}

Tail mobileTail(ArgWriter& w, const MediaDesc& out)
{
    w << " -vcodec " << out.videoCodec << " -acodec " << out.audioCodec;
    // Each variant pairs a container option with its extension. Variants 4, 7 and 8 write no -f
    // option. An unknown variant still succeeds, with an empty extension, so the output file gets
    // none.
    switch (out.variant) {
    case 0:
        w << " -f 3gp ";
        return {true, ".3gp"};
    case 1:
        w << " -f 3g2 ";
        return {true, ".3g2"};
    case 2:
    case 3:
        w << " -f avi ";
        return {true, ".avi"};
    case 4:
        return {true, ".wmv"};
    case 5:
    case 6:
        w << " -f mp4 ";
        return {true, ".mp4"};
    case 7:
        return {true, ".mpg"};
    case 8:
        return {true, ".mov"};
    default:
        return {true, ""};
    }
}

Tail flashTail(ArgWriter& w, const MediaItem& job, const std::string& appFolder, EncoderCommand& cmd)
{
    const MediaDesc& out = job.output;
    std::string extension;
    // Variant 0 passes the video codec field as the -f value and gives ".swf"; variant 1 gives
    // ".flv". Any other variant makes the whole command fail.
    if (out.variant == 0) {
        w << " -g 0 -f " << out.videoCodec;
        extension = ".swf";
    } else if (out.variant == 1) {
        w << " -f flv -vcodec " << out.videoCodec;
        extension = ".flv";
    } else {
        return {false, ""};
    }
    w << " -acodec " << out.audioCodec << " -sameq ";

    // Both names are built from outPath before its extension. "/out/clip" gives
    // "/out/clip-player.html" and a page naming "clip.flv". Without a slash, find_last_of yields
    // npos, and npos + 1 wraps to 0, so the whole path is used.
    cmd.playerPagePath = job.outPath + "-player.html";
    const std::string name = job.outPath.substr(job.outPath.find_last_of('/') + 1) + extension;
    cmd.playerPage = PlayerPage(std::string(kProductTitle) + " Pro-" + HomePageAddressIn(appFolder), name,
                                static_cast<int>(out.width), static_cast<int>(out.height));
    return {true, extension};
}

Tail movTail(ArgWriter& w, const MediaDesc& out)
{
    w << " -threads 2 "
      << " -f mov -vcodec ";
    // Variant 1 writes mpeg4 in place of out.videoCodec.
    w << (out.variant == 1 ? std::string(" mpeg4 ") : out.videoCodec);
    w << " -acodec " << out.audioCodec;
    return {true, ".mov"};
}

Tail pspTail(ArgWriter& w, const MediaDesc& out)
{
    const int v = out.variant;
    w << " -vcodec " << out.videoCodec << " -acodec " << out.audioCodec;
    switch (v) {
    case 1:
    case 2:
        w << " -maxrate 1500k -g 250 -coder 1  ";
        break;
    case 3:
        w << " -flags +loop -cmp +chroma -partitions +parti4x4+partp8x8+partb8x8 -flags2 +mixed_refs+brdo -me umh "
             "-subq 7 -trellis 2 -bidir_refine 1 -refs 2 -bf 1 -b_strategy 1 -coder 1 -me_range 16 -g 300 "
             "-keyint_min 25 -sc_threshold 40 -i_qfactor 0.71 -bt 48k -maxrate 768k -bufsize 10M -rc_eq ";
        // Quoted so that the caret and parentheses reach the encoder as one argument; the process
        // is started without a shell.
        w.quoted("blurCplx^(1-qComp)");
        w << " -qcomp 0.6 -qmin 10 -qmax 51 -qdiff 4 -level 21 ";
        break;
    case 4:
        w << " -g 250 -coder 1 -bufsize 10M -qmin 10 -qmax 51 -sameq -maxrate 6000k";
        break;
    case 5:
        w << " -maxrate 768k ";
        break;
    case 6:
        w << " -qscale 4 -bitexact -maxrate 768k ";
        break;
    case 7:
        w << " -qscale 7 -bitexact -maxrate 768k ";
        break;
    case 8:
        w << " -qscale 10 -bitexact -maxrate 768k ";
        break;
    case 9:
        w << " -maxrate 1500k -g 250 -coder 1 -qscale 25 -bitexact ";
        break;
    case 11:
        w << " -mbd rd -flags 4mv+trell+aic+qprd+mv0 -cmp 2 -subcmp 2 -flags2 dct8x8+skiprd -level 41 -bf 3";
        break;
    case 12:
    case 13:
        w << " -g 250 -coder 1 -bufsize 6M -sameq ";
        break;
    default:
        break;
    }
    // Variants 11 to 13 use the mp4 container and the rest use psp, but all of them produce
    // ".mp4".
    w << (v == 11 || v == 12 || v == 13 ? " -f mp4 " : " -f psp ");
    return {true, ".mp4"};
}

Tail wiiTail(ArgWriter& w, const MediaDesc& out)
{
    w << " -vcodec " << out.videoCodec << " -acodec " << out.audioCodec;
    // An unknown variant succeeds with an empty extension.
    switch (out.variant) {
    case 1:
        w << " -f flv ";
        return {true, ".flv"};
    case 2:
        w << " -f avi -sameq ";
        return {true, ".avi"};
    case 3:
        w << " -sameq ";
        return {true, ".mov"};
    default:
        return {true, ""};
    }
}

} // namespace

std::string EncoderCommand::traceText() const
{
    // Search after the quoted program path: a folder name such as "/srv/my-items/" must not be
    // mistaken for the input option.
    std::size_t from = 0;
    // Example: for "\"/srv/my-items/acm\" tok -i ..." the search starts after the second quote. An
    // opening quote with no closing one sets the start to the end, which gives an empty result.
    if (!text.empty() && text.front() == '"') {
        std::size_t close = text.find('"', 1);
        from = close == std::string::npos ? text.size() : close + 1;
    }
    std::size_t at = text.find("-i", from);
    return at == std::string::npos ? std::string() : text.substr(at);
}

std::string FormatFixed2(double value)
{
    char buf[64];
    // to_chars ignores the locale. A value whose fixed form does not fit in 64 characters, such as
    // 1e300, fails and gives "0.00".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (ec != std::errc())
        return "0.00";
    return std::string(buf, end);
}

void ParseMark(const std::string& mark, int* hours, int* minutes, int* seconds)
{
    int h = 0, m = 0, s = 0;
    // sscanf stops at the first field that does not match, so "01:02:03" gives 1, 2, 3, "5" gives
    // 5, 0, 0, and an empty mark gives all zeros.
    std::sscanf(mark.c_str(), "%02d:%02d:%02d", &h, &m, &s);
    *hours = h;
    *minutes = m;
    *seconds = s;
}

std::string ContainerExtension(const std::string& container, const std::string& srcPath)
{
    static const std::pair<const char*, const char*> kExtensions[] = {
        {"mp4", ".mp4"}, {"webm", ".webm"}, {"matroska", ".mkv"}, {"m4a", ".m4a"},
        {"mp3", ".mp3"}, {"opus", ".opus"}, {"flac", ".flac"},    {"wav", ".wav"},
    };
    // A named container is looked up first. Any name that is neither in the table nor "same" gives
    // an empty extension, and BuildModernCommandLine then returns result 0.
    for (const auto& [name, extension] : kExtensions)
        if (container == name)
            return extension;
    if (container != "same")
        return {};
    const std::size_t slash = srcPath.find_last_of('/');
    const std::size_t dot = srcPath.find_last_of('.');
    // A path with no dot, a dot only in a folder name, or a trailing dot gives ".mkv".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == srcPath.size())
        return ".mkv";
    std::string extension = srcPath.substr(dot);
    // ffmpeg's muxers know their extensions in lower case; the output keeps the source's spelling.
    std::string lower = extension;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The lower-cased extension becomes a file name, so "/a/Clip.MP4" probes "x.mp4" and
    // av_guess_format matches the muxer by extension. ".MP4" is returned unchanged.
    const std::string probe = "x" + lower;
    const AVOutputFormat* muxer = av_guess_format(nullptr, probe.c_str(), nullptr);
    // A muxer that writes no file of its own (image sequences, devices) cannot take a film.
    return muxer && !(muxer->flags & AVFMT_NOFILE) ? extension : ".mkv";
}

EncoderCommand BuildModernCommandLine(const MediaItem& job, const std::string& appFolder)
{
    EncoderCommand cmd;
    ArgWriter w(cmd);
    const ModernSettings& m = job.modern;
    cmd.extension = ContainerExtension(m.container, job.srcPath);
    // An unknown container leaves the command empty with result 0.
    if (cmd.extension.empty())
        return cmd;

    w.quoted(appFolder + kEncoderName);
    w << " " << kEncoderToken << " -i ";
    w.quoted(job.srcPath);
    w << " -zm-format " << m.container << " -zm-video " << m.video << " -zm-crf " << formatInt(m.crf);
    w << " -zm-preset " << m.preset << " -zm-box " << formatInt(m.boxWidth) + "x" + formatInt(m.boxHeight);
    w << " -zm-depth " << formatInt(m.depth) << " -zm-audio " << m.audio << " -zm-abitrate " << formatInt(m.audioKbps);

    // The marks, and the position the progress lines count towards (as for the device rows: the
    // end mark, or the whole file).
    const double stored = job.hasVideo == 1 ? job.source.duration : job.source.audioDuration;
    const int playLength = stored > 0 ? static_cast<int>(std::min(stored, kMaxPlayLengthSeconds + 1.0)) : 0;
    int sh = 0, sm = 0, ss = 0, eh = 0, em = 0, es = 0;
    ParseMark(job.startTime, &sh, &sm, &ss);
    ParseMark(job.endTime, &eh, &em, &es);
    // The sums are done in long long, so large hour fields cannot overflow int here.
    const long long start = job.startTime.empty() ? 0 : sh * 3600LL + sm * 60LL + ss;
    const long long end = job.endTime.empty() ? 0 : eh * 3600LL + em * 60LL + es;
    if (start > 0)
        w << " -ss " << job.startTime;
    // The probe's length is whole seconds plus one: an end mark at the last whole second is the
    // end of the file, and the fraction after it is kept too.
    const bool cut = !job.endTime.empty() && end > start && (playLength <= 0 || end < playLength - 1);
    if (cut)
        w << " -t " << formatInt(end - start);
    cmd.totalSeconds = cut ? static_cast<int>(end) : playLength;

    w << " -y ";
    w.quoted(job.outPath + cmd.extension);
    cmd.result = 1;
    return cmd;
}

EncoderCommand BuildCommandLine(const MediaItem& job, const std::string& appFolder, bool scriptInput)
{
    // A job with modern settings ignores formatId, output and scriptInput entirely.
    if (!job.modern.empty())
        return BuildModernCommandLine(job, appFolder);
    EncoderCommand cmd;
    ArgWriter w(cmd);

    w.quoted(appFolder + kEncoderName);
    w << " " << kEncoderToken << " ";
    w << " -async 24 -vsync 24 ";
    w << "-i"
      << " ";
    w.quoted(scriptInput ? job.avsPath : job.srcPath);

    // The flags must be exactly 1; any other value leaves out that stream's options.
    if (job.hasVideo == 1)
        appendVideoOptions(w, job.output);
    if (job.hasAudio == 1)
        appendAudioOptions(w, job.output);
    appendVolumeAndRange(w, job, cmd);

    Tail tail;
    switch (job.formatId) {
    case 1:
        tail = aviTail(w, job.output);
        break;
    case 2:
        tail = wmvTail(w, job.output);
        break;
    case 3:
        tail = mpegTail(w, job.output);
        break;
    case 4:
        tail = ipodTail(w, job.output);
        break;
    case 5:
    // Formats 5 and 9 share the same tail; any format number not listed fails.
    case 9:
        tail = mobileTail(w, job.output);
        break;
    case 6:
        tail = flashTail(w, job, appFolder, cmd);
        break;
    case 7:
        tail = movTail(w, job.output);
        break;
    case 8:
        tail = pspTail(w, job.output);
        break;
    case 22:
        tail = wiiTail(w, job.output);
        break;
    default:
        tail.ok = false;
        break;
    }
    // On failure the partial text, args and totalSeconds stay in cmd, but result remains 0 and no
    // extension is set.
    if (!tail.ok)
        return cmd;

    // A size to fit: the bit rate worked out for it comes last, so a format's target (a DVD's own
    // rate) does not override it.
    if (job.output.passes == 2 && job.hasVideo == 1)
        w << " -b " << formatInt(job.output.videoBitrate) + "k -passes 2";
    w << " -y ";
    // The extension may be empty, and the output path is then written as it stands.
    w.quoted(job.outPath + tail.extension);
    cmd.extension = tail.extension;
    cmd.result = 1;
    return cmd;
}
