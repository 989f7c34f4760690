#include "Translate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using Args = std::vector<std::string>;

std::string Num(double v)
{
    char buf[64];
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

bool ParseDouble(const std::string& text, double* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

std::vector<std::string> SplitFlags(const std::string& value)
{
    // "+mixed_refs+brdo", "4mv+trell", "dct8x8+skiprd" -> names; a leading '-' clears, which the
    // converter never writes, so it is kept as part of the name and reported as unknown.
    std::vector<std::string> names;
    std::string cur;
    for (char c : value) {
        if (c == '+') {
            if (!cur.empty())
                names.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        names.push_back(cur);
    return names;
}

enum class Family { Mpv, X264, Xvid, Other };

Family FamilyOf(const std::string& encoder)
{
    static const std::set<std::string> mpv = {"mpeg4", "msmpeg4", "msmpeg4v2", "msmpeg4v3", "wmv1",       "wmv2",
                                              "flv",   "h263",    "h263p",     "mjpeg",     "mpeg1video", "mpeg2video"};
    if (mpv.count(encoder))
        return Family::Mpv;
    if (encoder == "libx264")
        return Family::X264;
    if (encoder == "libxvid")
        return Family::Xvid;
    return Family::Other;
}

bool SupportsBFrames(const std::string& encoder)
{
    return encoder == "mpeg4" || encoder == "mpeg1video" || encoder == "mpeg2video" || encoder == "libx264" ||
           encoder == "libxvid";
}

// Old frame-rate texts meant the NTSC rates; 29.97 written literally would be 2997/100.
std::string FrameRateArg(const std::string& text)
{
    double v = 0;
    if (!ParseDouble(text, &v) || v <= 0)
        return text;
    if (std::fabs(v - 29.97) < 0.006)
        return "30000/1001";
    if (std::fabs(v - 23.976) < 0.007)
        return "24000/1001";
    if (std::fabs(v - 59.94) < 0.006)
        return "60000/1001";
    return Num(v);
}

std::string VideoEncoderName(const std::string& name, std::vector<std::string>& notes)
{
    if (name == "h264" || name == "x264")
        return "libx264";
    if (name == "xvid")
        return "libxvid";
    if (name == "divx") {
        notes.push_back("video codec 'divx' is written as MPEG-4 Part 2 (mpeg4)");
        return "mpeg4";
    }
    if (name == "swf" || name == "flv1")
        return "flv";
    return name;
}

// The encoder ffmpeg picks for a muxer when no codec is named.
std::string DefaultEncoder(const std::string& muxer, AVMediaType type)
{
    const AVOutputFormat* fmt = av_guess_format(muxer.c_str(), nullptr, nullptr);
    if (!fmt)
        return {};
    const AVCodecID id = av_guess_codec(fmt, nullptr, nullptr, nullptr, type);
    if (id == AV_CODEC_ID_NONE)
        return {};
    const AVCodec* enc = avcodec_find_encoder(id);
    return enc ? enc->name : "";
}

struct TargetInfo
{
    std::string videoEncoder;
    std::string audioEncoder;
    bool setsChannels = false;
    long long audioBitrate = 0;
    int sampleRate = 0;
};

bool LookupTarget(const std::string& target, TargetInfo* info)
{
    std::string kind = target;
    const auto dash = target.find('-');
    if (dash != std::string::npos) {
        const std::string norm = target.substr(0, dash);
        if (norm != "pal" && norm != "ntsc" && norm != "film")
            return false;
        kind = target.substr(dash + 1);
    } else {
        return false; // the converter always names the norm
    }
    if (kind == "vcd")
        *info = {"mpeg1video", "mp2", true, 224000, 44100};
    else if (kind == "svcd")
        *info = {"mpeg2video", "mp2", false, 224000, 44100};
    else if (kind == "dvd")
        *info = {"mpeg2video", "ac3", false, 448000, 48000};
    else
        return false;
    return true;
}

// Effective output settings after every option has been applied in order (later wins).
struct Settings
{
    std::string target;
    std::string vcodec;
    std::string acodec;
    std::string format;
    std::string vtag;
    std::string atag;
    long long vbitrate = -1;
    int width = -1;
    int height = -1;
    std::string rate;
    std::string aspect;
    long long abitrate = -1;
    int channels = -1;
    int sampleRate = -1;
    int volume = 256;
    int async = -1;
    int vsync = -99;
    std::string start;
    std::string length;
    std::string pixFmt;
    long long maxrate = -1;
    long long minrate = -1;
    long long bufsize = -1;
    bool sameq = false;
    bool bitexact = false;
    bool noVideo = false;
    bool noAudio = false;
    std::vector<std::pair<std::string, std::string>> metadata;
    std::map<std::string, std::string> quality; // g, qmin, flags, ... by legacy name
};

// MPEG audio layer II knows a fixed set of bit rates; ffmpeg refuses any other.
long long NearestMp2Bitrate(long long bps, int sampleRate)
{
    static const int high[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int low[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    const int* table = sampleRate > 0 && sampleRate < 32000 ? low : high;
    long long best = table[0] * 1000LL;
    for (int i = 0; i < 14; ++i)
        if (std::llabs(table[i] * 1000LL - bps) < std::llabs(best - bps))
            best = table[i] * 1000LL;
    return best;
}

// acm renames one finished work file into place and reads it back as media: picture sequences,
// playlists with segments and network sinks cannot be written that way.
bool WritesOneMediaFile(const AVOutputFormat* fmt)
{
    static const std::set<std::string> pictures = {"image2", "image2pipe", "ico", "mpjpeg"};
    return !(fmt->flags & AVFMT_NOFILE) && !pictures.count(fmt->name);
}

bool MuxerHolds(const std::string& muxer, const std::string& encoder)
{
    const AVOutputFormat* fmt = av_guess_format(muxer.c_str(), nullptr, nullptr);
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
    if (!fmt || !codec)
        return true; // nothing to judge by; let ffmpeg decide
    return avformat_query_codec(fmt, codec->id, FF_COMPLIANCE_NORMAL) != 0;
}

} // namespace

double ParseLegacyTime(const std::string& text)
{
    if (text.empty())
        return -1;
    if (text.find(':') == std::string::npos) {
        double v = 0;
        return ParseDouble(text, &v) ? v : -1;
    }
    double total = 0;
    size_t pos = 0;
    int parts = 0;
    while (pos <= text.size()) {
        const size_t colon = text.find(':', pos);
        const std::string part = text.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        double v = 0;
        if (!ParseDouble(part, &v) || v < 0)
            return -1;
        total = total * 60 + v;
        ++parts;
        if (colon == std::string::npos)
            break;
        pos = colon + 1;
    }
    return parts <= 3 ? total : -1;
}

long long ParseLegacyBitrate(const std::string& text)
{
    if (text.empty())
        return -1;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v) || v < 0)
        return -1;
    std::string suffix(end);
    double scale = 1;
    if (!suffix.empty()) {
        const char c = suffix[0];
        if (c == 'k' || c == 'K')
            scale = 1e3;
        else if (c == 'M')
            scale = 1e6;
        else if (c == 'G')
            scale = 1e9;
        else
            return -1;
        suffix.erase(0, 1);
        if (!suffix.empty() && suffix[0] == 'i') { // binary multiples, as ffmpeg reads them
            scale = c == 'k' || c == 'K' ? 1024.0 : c == 'M' ? 1048576.0 : 1073741824.0;
            suffix.erase(0, 1);
        }
        if (suffix == "B") {
            scale *= 8;
            suffix.clear();
        }
        if (!suffix.empty())
            return -1;
    }
    return std::llround(v * scale);
}

int AmrModeForBitrate(long long bps)
{
    static const int rates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
    int best = 7;
    long long bestDiff = -1;
    for (int i = 0; i < 8; ++i) {
        const long long diff = std::llabs(bps - rates[i]);
        if (bestDiff < 0 || diff < bestDiff) {
            bestDiff = diff;
            best = i;
        }
    }
    return best;
}

ConversionPlan TranslateLegacy(const LegacyCommand& command, const AvProbeResult& source, const std::string& mediaInput,
                               bool convertFps)
{
    ConversionPlan plan;
    plan.mediaInput = mediaInput;
    plan.outputPath = command.output;
    auto& notes = plan.notes;
    auto fail = [&plan](const std::string& why) {
        plan.ok = false;
        plan.error = why;
        return plan;
    };

    // 1. Apply every option in order into the effective settings.
    Settings s;
    for (const auto& option : command.options) {
        // Named references rather than a structured binding: clang 14 cannot capture those in lambdas.
        const std::string& name = option.first;
        const std::string& value = option.second;
        auto needBitrate = [&](long long* field) -> bool {
            const long long v = ParseLegacyBitrate(value);
            if (v < 0)
                return false;
            *field = v;
            return true;
        };
        auto needInt = [&](int* field) -> bool {
            double v = 0;
            if (!ParseDouble(value, &v))
                return false;
            *field = static_cast<int>(std::lround(v));
            return true;
        };
        bool good = true;
        if (name == "target") {
            TargetInfo t;
            if (!LookupTarget(value, &t))
                return fail("unknown target '" + value + "' for -target");
            s.target = value;
            // What the target sets replaces what came before it, as it always did.
            s.vcodec.clear();
            s.acodec.clear();
            s.format.clear();
            s.width = s.height = -1;
            s.rate.clear();
            s.vbitrate = s.maxrate = s.minrate = s.bufsize = -1;
            s.abitrate = -1;
            s.sampleRate = -1;
            s.quality.erase("g");
            s.pixFmt.clear();
            if (t.setsChannels)
                s.channels = -1;
        } else if (name == "vcodec") {
            s.vcodec = value;
        } else if (name == "acodec") {
            s.acodec = value;
        } else if (name == "f") {
            s.format = value;
        } else if (name == "vtag") {
            s.vtag = value;
        } else if (name == "atag") {
            s.atag = value;
        } else if (name == "b" || name == "vb") {
            good = needBitrate(&s.vbitrate);
        } else if (name == "s") {
            int w = 0, h = 0;
            char extra = 0;
            if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w <= 0 || h <= 0)
                return fail("frame size '" + value + "' for -s is not WIDTHxHEIGHT");
            s.width = w;
            s.height = h;
        } else if (name == "r") {
            double v = 0;
            if (!ParseDouble(value, &v) || v <= 0)
                return fail("frame rate '" + value + "' for -r is not a positive number");
            s.rate = value;
        } else if (name == "aspect") {
            s.aspect = value;
        } else if (name == "ab") {
            good = needBitrate(&s.abitrate);
        } else if (name == "ac") {
            good = needInt(&s.channels) && s.channels > 0;
        } else if (name == "ar") {
            good = needInt(&s.sampleRate) && s.sampleRate > 0;
        } else if (name == "vol") {
            good = needInt(&s.volume) && s.volume >= 0;
        } else if (name == "async") {
            good = needInt(&s.async);
        } else if (name == "vsync") {
            good = needInt(&s.vsync);
        } else if (name == "ss") {
            s.start = value;
        } else if (name == "t") {
            s.length = value;
        } else if (name == "maxrate") {
            good = needBitrate(&s.maxrate);
        } else if (name == "minrate") {
            good = needBitrate(&s.minrate);
        } else if (name == "bufsize") {
            good = needBitrate(&s.bufsize);
        } else if (name == "sameq") {
            s.sameq = true;
        } else if (name == "bitexact") {
            s.bitexact = true;
        } else if (name == "pix_fmt") {
            s.pixFmt = value;
        } else if (name == "an") {
            s.noAudio = true;
        } else if (name == "vn") {
            s.noVideo = true;
        } else if (name == "scodec") {
            // Subtitles were never carried over; modern ffmpeg would try and fail on most containers.
        } else if (name == "title" || name == "author" || name == "album" || name == "copyright" || name == "comment") {
            s.metadata.emplace_back(name, value);
        } else if (name == "me_method") {
            s.quality["me"] = value;
        } else {
            s.quality[name] = value;
        }
        if (!good)
            return fail("value '" + value + "' for -" + name + " is not valid");
    }

    // 2. Container.
    TargetInfo target;
    const bool hasTarget = !s.target.empty() && LookupTarget(s.target, &target);
    std::string muxer = s.format;
    if (muxer.empty() && hasTarget)
        muxer = s.target.substr(s.target.find('-') + 1); // vcd, svcd, dvd
    if (muxer.empty()) {
        const AVOutputFormat* guess = av_guess_format(nullptr, command.output.c_str(), nullptr);
        if (!guess)
            return fail("cannot tell the output format from the file name '" + command.output +
                        "' and no -f was given");
        muxer = guess->name;
    }
    const AVOutputFormat* muxerFormat = av_guess_format(muxer.c_str(), nullptr, nullptr);
    if (!muxerFormat)
        return fail("unknown output format '" + muxer + "' for -f");
    if (!WritesOneMediaFile(muxerFormat))
        return fail("acm does not write '" + muxer +
                    "' output (pictures, or not a single media file); "
                    "choose a video or audio container");

    plan.outVideo = source.hasVideo && !s.noVideo;
    plan.outAudio = source.hasAudio && !s.noAudio;
    if (!plan.outVideo && !plan.outAudio)
        return fail("the source has no stream to convert");
    if (muxer == "psp" && !(plan.outVideo && plan.outAudio)) {
        // The PSP muxer insists on one video and one audio stream; its container is MP4.
        notes.push_back("PSP container needs both video and audio; writing plain MP4 for this source");
        muxer = "mp4";
    }
    plan.muxer = muxer;

    // 3. Range.
    if (!s.start.empty()) {
        const double start = ParseLegacyTime(s.start);
        if (start < 0)
            return fail("start time '" + s.start + "' for -ss is not valid");
        plan.startSeconds = start;
        if (start > 0)
            plan.inputArgs = {"-ss", Num(start)};
    }
    if (!s.length.empty()) {
        const double len = ParseLegacyTime(s.length);
        if (len < 0 && s.length.find('-') == std::string::npos)
            return fail("length '" + s.length + "' for -t is not valid");
        if (len <= 0)
            return fail("nothing to convert: the length given with -t is " + s.length + " seconds");
        plan.lengthSeconds = len;
        plan.commonArgs.insert(plan.commonArgs.end(), {"-t", Num(len)});
    }
    if (source.durationSeconds > 0 && plan.startSeconds >= source.durationSeconds)
        return fail("start time " + Num(plan.startSeconds) + " s lies beyond the end of the source (" +
                    Num(source.durationSeconds) + " s)");

    if (hasTarget)
        plan.targetArgs = {"-target", s.target};

    // 4. Video.
    std::string videoEncoder; // as ffmpeg will name it; empty when no video is written
    if (plan.outVideo) {
        Args& v = plan.videoArgs;
        v.insert(v.end(), {"-map", "0:V:0"});
        std::string encoder;
        if (!s.vcodec.empty())
            encoder = VideoEncoderName(s.vcodec, notes);
        else if (hasTarget)
            encoder = target.videoEncoder;
        else
            encoder = DefaultEncoder(muxer, AVMEDIA_TYPE_VIDEO);
        if (!s.vcodec.empty()) {
            if (!avcodec_find_encoder_by_name(encoder.c_str()))
                return fail("video codec '" + s.vcodec + "' is not available");
            v.insert(v.end(), {"-c:v", encoder});
        }
        const Family fam = FamilyOf(encoder);
        videoEncoder = encoder;

        std::vector<std::string> filters;
        if (convertFps)
            filters.push_back("fps=24000/1001");
        if (!filters.empty()) {
            std::string chain;
            for (const auto& f : filters)
                chain += (chain.empty() ? "" : ",") + f;
            v.insert(v.end(), {"-vf", chain});
        }
        if (s.width > 0) {
            int w = s.width, h = s.height;
            if (encoder != "rawvideo" && ((w & 1) || (h & 1))) {
                w &= ~1;
                h &= ~1;
                notes.push_back("frame size " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                                " rounded to " + std::to_string(w) + "x" + std::to_string(h) +
                                " (the codec needs even sizes)");
            }
            v.insert(v.end(), {"-s", std::to_string(w) + "x" + std::to_string(h)});
        } else if (!hasTarget && (source.width & 1 || source.height & 1) && encoder != "rawvideo") {
            const std::string size =
                std::to_string(std::max(2, source.width & ~1)) + "x" + std::to_string(std::max(2, source.height & ~1));
            notes.push_back("source frame size rounded to " + size + " (the codec needs even sizes)");
            v.insert(v.end(), {"-s", size});
        }
        if (!s.rate.empty())
            v.insert(v.end(), {"-r", FrameRateArg(s.rate)});
        if (s.vsync != -99) {
            // 0 passed frames through, 2 kept variable timing; any other non-negative value made
            // old encoders duplicate and drop frames to a constant rate.
            const char* mode = s.vsync == 0 ? "passthrough" : s.vsync == 2 ? "vfr" : s.vsync < 0 ? "auto" : "cfr";
            v.insert(v.end(), {"-fps_mode", mode});
        }
        if (!s.aspect.empty())
            v.insert(v.end(), {"-aspect", s.aspect});
        if (!s.vtag.empty())
            v.insert(v.end(), {"-tag:v", s.vtag});
        if (!s.pixFmt.empty())
            v.insert(v.end(), {"-pix_fmt", s.pixFmt});

        // Rate control.
        long long vb = s.vbitrate;
        long long maxrate = s.maxrate;
        long long bufsize = s.bufsize;
        if (bufsize > 0 && maxrate <= 0) {
            notes.push_back("-bufsize without -maxrate is refused by ffmpeg; dropped");
            bufsize = -1;
        }
        if (vb > 0 && maxrate > 0 && vb > maxrate) {
            notes.push_back("video bit rate " + Num(vb / 1000.0) + "k lies above the maximum rate " +
                            Num(maxrate / 1000.0) + "k; capped at the maximum rate");
            vb = maxrate;
        }
        if (vb > 0)
            v.insert(v.end(), {"-b:v", std::to_string(vb)});
        if (maxrate > 0)
            v.insert(v.end(), {"-maxrate:v", std::to_string(maxrate)});
        if (s.minrate > 0)
            v.insert(v.end(), {"-minrate:v", std::to_string(s.minrate)});
        if (bufsize > 0)
            v.insert(v.end(), {"-bufsize:v", std::to_string(bufsize)});
        if (s.sameq)
            notes.push_back("-sameq (reuse the source's quantiser) has no modern equivalent; the bit rate "
                            "settings apply");

        // Quality options, by encoder family.
        auto drop = [&](const std::string& opt, const std::string& value) {
            notes.push_back("option -" + opt + (value.empty() ? "" : " " + value) + " has no meaning for the " +
                            (encoder.empty() ? std::string("default") : encoder) + " encoder; dropped");
        };
        std::string avFlags;  // -flags:v
        std::string mpvFlags; // -mpv_flags (mpegvideo encoders)
        std::string mbd;
        if (auto it = s.quality.find("mbd"); it != s.quality.end())
            mbd = it->second;
        const bool mbdRd = mbd == "2" || mbd == "rd";
        if (s.bitexact)
            avFlags += "+bitexact";
        for (const auto& [opt, value] : s.quality) {
            if (opt == "g" || opt == "qmin" || opt == "qmax" || opt == "me_range" || opt == "keyint_min" ||
                opt == "sc_threshold" || opt == "i_qfactor" || opt == "bt" || opt == "qcomp" || opt == "qdiff" ||
                opt == "trellis" || opt == "crf") {
                if (opt == "crf" && fam != Family::X264) {
                    drop(opt, value);
                    continue;
                }
                std::string val = value;
                if (fam == Family::Mpv && (opt == "qmin" || opt == "qmax")) {
                    double q = 0;
                    if (ParseDouble(value, &q) && q > 31) {
                        val = "31"; // the MPEG-4 family's quantiser ends at 31
                    }
                }
                v.insert(v.end(), {"-" + opt + ":v", val});
            } else if (opt == "threads") {
                plan.commonArgs.insert(plan.commonArgs.end(), {"-threads", value});
            } else if (opt == "qscale") {
                v.insert(v.end(), {"-q:v", value});
            } else if (opt == "bf") {
                if (SupportsBFrames(encoder))
                    v.insert(v.end(), {"-bf:v", value});
                else
                    drop(opt, value);
            } else if (opt == "level" || opt == "coder" || opt == "refs" || opt == "subq") {
                // H.264 notions; other encoders read h264 level numbers as nonsense header values.
                if (fam == Family::X264)
                    v.insert(v.end(), {"-" + opt + ":v", value});
                else
                    drop(opt, value);
            } else if (opt == "b_strategy") {
                if (fam == Family::X264 || encoder == "mpeg4" || encoder == "mpeg1video" || encoder == "mpeg2video")
                    v.insert(v.end(), {"-b_strategy:v", value});
                else
                    drop(opt, value);
            } else if (opt == "mbd" || opt == "cmp" || opt == "subcmp" || opt == "bidir_refine") {
                if (fam == Family::Mpv)
                    v.insert(v.end(), {"-" + opt + ":v", value});
                else
                    drop(opt, value);
            } else if (opt == "me") {
                static const std::map<std::string, std::string> x264 = {
                    {"dia", "dia"},  {"epzs", "dia"}, {"hex", "hex"},  {"umh", "umh"},
                    {"full", "esa"}, {"esa", "esa"},  {"tesa", "tesa"}};
                static const std::set<std::string> mpv = {"zero", "epzs", "xone"};
                if (fam == Family::X264 && x264.count(value))
                    v.insert(v.end(), {"-motion-est:v", x264.at(value)});
                else if (fam == Family::Mpv && mpv.count(value))
                    v.insert(v.end(), {"-motion_est:v", value});
                else
                    drop(opt, value);
            } else if (opt == "partitions") {
                static const std::map<std::string, std::string> names = {{"parti4x4", "i4x4"},
                                                                         {"parti8x8", "i8x8"},
                                                                         {"partp4x4", "p4x4"},
                                                                         {"partp8x8", "p8x8"},
                                                                         {"partb8x8", "b8x8"}};
                if (fam != Family::X264) {
                    drop(opt, value);
                    continue;
                }
                std::string list;
                for (const auto& p : SplitFlags(value)) {
                    if (auto n = names.find(p); n != names.end())
                        list += (list.empty() ? "" : ",") + n->second;
                    else
                        notes.push_back("partition type '" + p + "' is unknown; dropped");
                }
                if (!list.empty())
                    v.insert(v.end(), {"-partitions:v", list});
            } else if (opt == "flags") {
                for (const auto& f : SplitFlags(value)) {
                    if (f == "loop" || f == "gray" || f == "bitexact" || f == "psnr" || f == "cgop" || f == "ildct" ||
                        f == "ilme" || f == "low_delay" || f == "global_header") {
                        avFlags += "+" + f;
                    } else if ((f == "4mv" || f == "mv4" || f == "aic" || f == "qpel") &&
                               (encoder == "mpeg4" || encoder == "h263" || encoder == "h263p")) {
                        if (f == "aic" && encoder != "h263p")
                            continue; // AC prediction is always on in MPEG-4
                        avFlags += "+" + std::string(f == "4mv" ? "mv4" : f);
                    } else if (f == "trell" && (fam == Family::Mpv || fam == Family::X264)) {
                        if (!s.quality.count("trellis"))
                            v.insert(v.end(), {"-trellis:v", "1"});
                    } else if (f == "qprd" && fam == Family::Mpv && mbdRd) {
                        mpvFlags += "+qp_rd";
                    } else if (f == "mv0" && fam == Family::Mpv) {
                        mpvFlags += "+mv0";
                    } else {
                        drop("flags", f);
                    }
                }
            } else if (opt == "flags2") {
                for (const auto& f : SplitFlags(value)) {
                    if (f == "dct8x8" && fam == Family::X264)
                        v.insert(v.end(), {"-8x8dct:v", "1"});
                    else if (f == "mixed_refs" && fam == Family::X264)
                        v.insert(v.end(), {"-mixed-refs:v", "1"});
                    else if (f == "skiprd" && fam == Family::Mpv)
                        mpvFlags += "+skip_rd";
                    else
                        drop("flags2", f);
                }
            } else if (opt == "rc_eq") {
                notes.push_back("-rc_eq dropped: the encoder's own rate-control equation applies");
            } else {
                drop(opt, value);
            }
        }
        if (!avFlags.empty())
            v.insert(v.end(), {"-flags:v", avFlags});
        if (!mpvFlags.empty())
            v.insert(v.end(), {"-mpv_flags:v", mpvFlags});
    } else {
        plan.videoArgs = {"-vn"};
    }

    // 5. Audio.
    if (plan.outAudio) {
        Args& a = plan.audioArgs;
        std::string encoder = s.acodec;
        if (encoder == "libfaac" || encoder == "faac") {
            notes.push_back("audio codec libfaac is written with ffmpeg's AAC encoder");
            encoder = "aac";
        } else if (encoder == "mp3") {
            encoder = "libmp3lame";
        }
        if (encoder == "libamr_nb" || encoder == "amr_nb" || encoder == "libopencore_amrnb") {
            plan.amrAudio = true;
            if (s.abitrate > 0)
                plan.amrMode = AmrModeForBitrate(s.abitrate);
            if ((s.channels > 0 && s.channels != 1) || (s.sampleRate > 0 && s.sampleRate != 8000))
                notes.push_back("AMR-NB audio is always 8000 Hz mono");
        } else if (!encoder.empty()) {
            if (!avcodec_find_encoder_by_name(encoder.c_str()))
                return fail("audio codec '" + s.acodec + "' is not available");
        }
        long long abitrate = s.abitrate;
        const std::string effective = !encoder.empty() ? encoder : hasTarget ? target.audioEncoder : "";
        if (effective == "mp2") {
            const long long asked = abitrate > 0 ? abitrate : hasTarget ? target.audioBitrate : -1;
            const int rate = s.sampleRate > 0 ? s.sampleRate : hasTarget ? target.sampleRate : source.sampleRate;
            if (asked > 0 && NearestMp2Bitrate(asked, rate) != asked) {
                abitrate = NearestMp2Bitrate(asked, rate);
                notes.push_back("MP2 audio has no " + Num(asked / 1000.0) + "k rate; using " + Num(abitrate / 1000.0) +
                                "k");
            }
        }
        if (effective == "pcm_s16be" && plan.muxer == "avi") {
            // AVI's PCM is little-endian by definition; the samples are the same.
            notes.push_back("AVI stores 16-bit PCM little-endian; writing pcm_s16le");
            encoder = "pcm_s16le";
        }
        if ((plan.muxer == "3gp" || plan.muxer == "3g2") && !plan.amrAudio && !effective.empty() &&
            !MuxerHolds(plan.muxer, effective)) {
            // The 3GPP brands list only a few audio codecs; a wider flavour of the same ISO/QuickTime
            // container holds the codecs asked for.
            for (const char* wider : {"mp4", "mov"}) {
                if (MuxerHolds(wider, effective) && (videoEncoder.empty() || MuxerHolds(wider, videoEncoder))) {
                    notes.push_back("the " + plan.muxer + " brand cannot hold " + effective + " audio; writing the " +
                                    wider + " flavour of the container");
                    plan.muxer = wider;
                    break;
                }
            }
        }
        a.insert(a.end(), {"-map", "0:a:0"});
        std::vector<std::string> filters;
        if (s.async > 0)
            filters.push_back("aresample=async=" + std::to_string(s.async));
        if (s.volume != 256)
            filters.push_back("volume=" + Num(s.volume / 256.0));
        if (!filters.empty()) {
            std::string chain;
            for (const auto& f : filters)
                chain += (chain.empty() ? "" : ",") + f;
            a.insert(a.end(), {"-af", chain});
        }
        if (plan.amrAudio) {
            a.insert(a.end(), {"-ac", "1", "-ar", "8000"});
        } else {
            if (!encoder.empty())
                a.insert(a.end(), {"-c:a", encoder});
            if (abitrate > 0)
                a.insert(a.end(), {"-b:a", std::to_string(abitrate)});
            if (s.channels > 0)
                a.insert(a.end(), {"-ac", std::to_string(s.channels)});
            if (s.sampleRate > 0)
                a.insert(a.end(), {"-ar", std::to_string(s.sampleRate)});
            if (!s.atag.empty())
                a.insert(a.end(), {"-tag:a", s.atag});
        }
    } else {
        plan.audioArgs = {"-an"};
    }

    // 6. Tags.
    for (const auto& [key, value] : s.metadata)
        plan.commonArgs.insert(plan.commonArgs.end(), {"-metadata", key + "=" + value});

    plan.ok = true;
    return plan;
}
