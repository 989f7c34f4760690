#include "CodecMapping.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using Args = std::vector<std::string>;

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

bool SupportsBFrames(const std::string& encoder)
{
    return encoder == "mpeg4" || encoder == "mpeg1video" || encoder == "mpeg2video" || encoder == "libx264" ||
           encoder == "libxvid";
}

} // namespace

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

// 29.97 written literally would be 2997/100.
std::string FrameRateArg(const std::string& text)
{
    double v = 0;
    if (!ParseLegacyNumber(text, &v) || v <= 0)
        return text;
    if (std::fabs(v - 29.97) < 0.006)
        return "30000/1001";
    if (std::fabs(v - 23.976) < 0.007)
        return "24000/1001";
    if (std::fabs(v - 59.94) < 0.006)
        return "60000/1001";
    return FormatLegacyNumber(v);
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

std::string DefaultEncoder(const std::string& muxer, bool video)
{
    const AVOutputFormat* fmt = av_guess_format(muxer.c_str(), nullptr, nullptr);
    if (!fmt)
        return {};
    const AVCodecID id =
        av_guess_codec(fmt, nullptr, nullptr, nullptr, video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO);
    if (id == AV_CODEC_ID_NONE)
        return {};
    const AVCodec* enc = avcodec_find_encoder(id);
    return enc ? enc->name : "";
}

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

void AppendVideoQuality(const LegacySettings& s, const std::string& encoder, std::vector<std::string>& videoArgs,
                        std::vector<std::string>& commonArgs, std::vector<std::string>& notes)
{
    Args& v = videoArgs;
    const Family fam = FamilyOf(encoder);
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
                if (ParseLegacyNumber(value, &q) && q > 31) {
                    val = "31"; // the MPEG-4 family's quantiser ends at 31
                }
            }
            v.insert(v.end(), {"-" + opt + ":v", val});
        } else if (opt == "threads") {
            commonArgs.insert(commonArgs.end(), {"-threads", value});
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
            static const std::map<std::string, std::string> x264 = {{"dia", "dia"},  {"epzs", "dia"}, {"hex", "hex"},
                                                                    {"umh", "umh"},  {"full", "esa"}, {"esa", "esa"},
                                                                    {"tesa", "tesa"}};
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
}
