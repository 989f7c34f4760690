/*
 * Maps legacy codec names and quality options onto ffmpeg encoder names and arguments. The free
 * functions each turn one value: an encoder name, a frame rate, an MP2 or AMR rate, or a muxer's
 * default encoder looked up through libavformat and libavcodec. AppendVideoQuality makes one
 * VideoQualityWriter, passes it every quality option, then calls finish. The writer sorts each
 * option by the encoder's Family: shared rate options go straight to the video arguments,
 * encoder-specific ones only where that encoder has them, and the rest become notes. Flag options
 * only accumulate into two strings, which finish writes once at the end.
 */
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

// Splits on '+' alone and skips empty names, so "++a" and "+a" both give {"a"} and an empty value
// gives none.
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

// Consulted only for the "bf" option; encoders outside this list have it dropped with a note.
bool SupportsBFrames(const std::string& encoder)
{
    return encoder == "mpeg4" || encoder == "mpeg1video" || encoder == "mpeg2video" || encoder == "libx264" ||
           encoder == "libxvid";
}

} // namespace

Family FamilyOf(const std::string& encoder)
{
    // These encoders share one option set: everything gated on Family::Mpv below (mbd, cmp, mv0,
    // qp_rd, skip_rd, the 31 quantiser cap) applies to all of them.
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
    // Text that is not a positive number passes through unchanged. "29.97" lies within 0.006 of
    // 29.97 and becomes "30000/1001"; a value such as 25 goes through FormatLegacyNumber.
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

// Names not listed come back unchanged; only 'divx' adds a note.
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
    // No guessed format, no default codec for the media type, or no encoder for that codec in this
    // libavcodec all give an empty result.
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
    // Below 32000 Hz, layer II uses the lower-rate table; an unknown rate (0 or less) uses the
    // full-rate one. For 100000 bps at 44100, 96 kbit/s is 4000 away and 112 kbit/s 12000, so
    // 96000 is returned. The strict comparison keeps the lower of two equally near rates: 88000
    // gives 80000.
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
    // The index is the mode number; the first pass always replaces best because bestDiff starts
    // negative. 12000 bps is 200 from 12200 and gives mode 7; a tie keeps the lower mode.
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

namespace {

// One pass over the quality options for one video encoder: what it understands is written under its
// modern name, what it has no use for is dropped with a note.
class VideoQualityWriter
{
public:
    VideoQualityWriter(const LegacySettings& s, const std::string& encoder, Args& videoArgs, Args& commonArgs,
                       std::vector<std::string>& notes)
        : m_settings(s)
        , m_encoder(encoder)
        , m_family(FamilyOf(encoder))
        , m_video(videoArgs)
        , m_common(commonArgs)
        , m_notes(notes)
    {
        // mbd is read before any option is added, because qprd in -flags depends on it whichever
        // order the options arrive in.
        const auto mbd = s.quality.find("mbd");
        m_mbdRd = mbd != s.quality.end() && (mbd->second == "2" || mbd->second == "rd");
        if (s.bitexact)
            m_avFlags += "+bitexact";
    }

    void add(const std::string& opt, const std::string& value)
    {
        // Checked in this order: options every encoder shares, -threads (which goes to the common
        // arguments, not the video ones), renamed or translated options, then encoder-specific
        // ones; anything left is dropped with a note.
        if (opt == "g" || opt == "qmin" || opt == "qmax" || opt == "me_range" || opt == "keyint_min" ||
            opt == "sc_threshold" || opt == "i_qfactor" || opt == "bt" || opt == "qcomp" || opt == "qdiff" ||
            opt == "trellis" || opt == "crf")
            addRateOption(opt, value);
        else if (opt == "threads")
            m_common.insert(m_common.end(), {"-threads", value});
        else if (opt == "qscale")
            put("-q:v", value);
        else if (opt == "me")
            addMotionEstimation(value);
        else if (opt == "partitions")
            addPartitions(value);
        else if (opt == "flags")
            addFlags(value);
        else if (opt == "flags2")
            addFlags2(value);
        else if (opt == "rc_eq")
            m_notes.push_back("-rc_eq dropped: the encoder's own rate-control equation applies");
        else if (!addEncoderOption(opt, value))
            drop(opt, value);
    }

    // The flags gathered from every option, once at the end.
    void finish()
    {
        if (!m_avFlags.empty())
            put("-flags:v", m_avFlags);
        if (!m_mpvFlags.empty())
            put("-mpv_flags:v", m_mpvFlags);
    }

private:
    // Arguments are appended in the order the options are handled.
    void put(const std::string& option, const std::string& value) { m_video.insert(m_video.end(), {option, value}); }

    void drop(const std::string& opt, const std::string& value)
    {
        // For example "option -me xone has no meaning for the libx264 encoder; dropped"; an empty
        // encoder name is written as "default".
        m_notes.push_back("option -" + opt + (value.empty() ? "" : " " + value) + " has no meaning for the " +
                          (m_encoder.empty() ? std::string("default") : m_encoder) + " encoder; dropped");
    }

    bool isMpegVideo() const { return m_encoder == "mpeg4" || m_encoder == "mpeg1video" || m_encoder == "mpeg2video"; }

    // Options every encoder reads under the same name.
    void addRateOption(const std::string& opt, const std::string& value)
    {
        if (opt == "crf" && m_family != Family::X264)
            return drop(opt, value);
        std::string val = value;
        double q = 0;
        // A qmax of 51, for instance, becomes "31" for this family; a value that is not a number
        // is passed on as written.
        if (m_family == Family::Mpv && (opt == "qmin" || opt == "qmax") && ParseLegacyNumber(value, &q) && q > 31)
            val = "31"; // the MPEG-4 family's quantiser ends at 31
        put("-" + opt + ":v", val);
    }

    // Options that only some encoders have; false when this one has not.
    bool addEncoderOption(const std::string& opt, const std::string& value)
    {
        bool known = false;
        if (opt == "bf")
            known = SupportsBFrames(m_encoder);
        else if (opt == "level" || opt == "coder" || opt == "refs" || opt == "subq")
            // H.264 notions; other encoders read h264 level numbers as nonsense header values.
            known = m_family == Family::X264;
        else if (opt == "b_strategy")
            known = m_family == Family::X264 || isMpegVideo();
        else if (opt == "mbd" || opt == "cmp" || opt == "subcmp" || opt == "bidir_refine")
            known = m_family == Family::Mpv;
        if (known)
            put("-" + opt + ":v", value);
        return known;
    }

    void addMotionEstimation(const std::string& value)
    {
        // x264 has no EPZS search, so it is mapped to its diamond search; "full" becomes the
        // exhaustive "esa". The option name for x264 takes a hyphen, the mpegvideo one an
        // underscore.
        static const std::map<std::string, std::string> x264 = {{"dia", "dia"},  {"epzs", "dia"}, {"hex", "hex"},
                                                                {"umh", "umh"},  {"full", "esa"}, {"esa", "esa"},
                                                                {"tesa", "tesa"}};
        static const std::set<std::string> mpv = {"zero", "epzs", "xone"};
        if (m_family == Family::X264 && x264.count(value))
            put("-motion-est:v", x264.at(value));
        else if (m_family == Family::Mpv && mpv.count(value))
            put("-motion_est:v", value);
        else
            drop("me", value);
    }

    void addPartitions(const std::string& value)
    {
        static const std::map<std::string, std::string> names = {{"parti4x4", "i4x4"},
                                                                 {"parti8x8", "i8x8"},
                                                                 {"partp4x4", "p4x4"},
                                                                 {"partp8x8", "p8x8"},
                                                                 {"partb8x8", "b8x8"}};
        if (m_family != Family::X264)
            return drop("partitions", value);
        std::string list;
        // Known names are joined by commas: "+parti4x4+partp8x8" gives "i4x4,p8x8". Each unknown
        // one adds its own note and the rest still go through.
        for (const auto& p : SplitFlags(value)) {
            if (auto n = names.find(p); n != names.end())
                list += (list.empty() ? "" : ",") + n->second;
            else
                m_notes.push_back("partition type '" + p + "' is unknown; dropped");
        }
        if (!list.empty())
            put("-partitions:v", list);
    }

    void addFlags(const std::string& value)
    {
        // Only these encoders take the four-motion-vector, AC-prediction and quarter-pel flags.
        const bool mpeg4Like = m_encoder == "mpeg4" || m_encoder == "h263" || m_encoder == "h263p";
        for (const auto& f : SplitFlags(value)) {
            if (f == "loop" || f == "gray" || f == "bitexact" || f == "psnr" || f == "cgop" || f == "ildct" ||
                f == "ilme" || f == "low_delay" || f == "global_header") {
                m_avFlags += "+" + f;
            } else if ((f == "4mv" || f == "mv4" || f == "aic" || f == "qpel") && mpeg4Like) {
                // For mpeg4 and h263 the flag is skipped silently, without a note.
                if (f == "aic" && m_encoder != "h263p")
                    continue; // AC prediction is always on in MPEG-4
                m_avFlags += "+" + std::string(f == "4mv" ? "mv4" : f);
            } else if (f == "trell" && (m_family == Family::Mpv || m_family == Family::X264)) {
                // An explicit trellis option is written by addRateOption itself; this keeps the
                // flag from writing a second -trellis:v.
                if (!m_settings.quality.count("trellis"))
                    put("-trellis:v", "1");
            } else if (f == "qprd" && m_family == Family::Mpv && m_mbdRd) {
                m_mpvFlags += "+qp_rd";
            } else if (f == "mv0" && m_family == Family::Mpv) {
                m_mpvFlags += "+mv0";
            } else {
                drop("flags", f);
            }
        }
    }

    void addFlags2(const std::string& value)
    {
        for (const auto& f : SplitFlags(value)) {
            // Each legacy flags2 name becomes its own encoder option or a mpv flag; names not
            // listed for the encoder's family are dropped one by one.
            if (f == "dct8x8" && m_family == Family::X264)
                put("-8x8dct:v", "1");
            else if (f == "mixed_refs" && m_family == Family::X264)
                put("-mixed-refs:v", "1");
            else if (f == "skiprd" && m_family == Family::Mpv)
                m_mpvFlags += "+skip_rd";
            else
                drop("flags2", f);
        }
    }

    const LegacySettings& m_settings;
    // These members are references to the caller's objects, so a writer must not outlive the call
    // that builds it, as in AppendVideoQuality.
    const std::string& m_encoder;
    const Family m_family;
    Args& m_video;
    Args& m_common;
    std::vector<std::string>& m_notes;
    bool m_mbdRd = false;   // rate-distortion macroblock decision, which qp_rd needs
    std::string m_avFlags;  // -flags:v
    std::string m_mpvFlags; // -mpv_flags (mpegvideo encoders)
};

} // namespace

void AppendVideoQuality(const LegacySettings& s, const std::string& encoder, std::vector<std::string>& videoArgs,
                        std::vector<std::string>& commonArgs, std::vector<std::string>& notes)
{
    VideoQualityWriter writer(s, encoder, videoArgs, commonArgs, notes);
    // Flags gathered from several options land in one -flags:v and one -mpv_flags:v, so finish has
    // to follow the last add.
    for (const auto& [opt, value] : s.quality)
        writer.add(opt, value);
    writer.finish();
}
