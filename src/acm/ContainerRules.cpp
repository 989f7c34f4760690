/*
 * Picks the libavformat muxer a command line writes and checks it against what acm can produce.
 * LookupTarget maps a norm-and-kind target to fixed encoders and audio settings. ChooseMuxer uses
 * -f, else the target's kind, else a guess from the output name, and refuses any muxer that does
 * not write one media file. MuxerHolds asks libavformat whether a muxer can store an encoder's
 * codec.
 */
#include "ContainerRules.h"

#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// acm renames one finished work file into place and reads it back as media: picture sequences,
// playlists with segments and network sinks cannot be written that way.
bool WritesOneMediaFile(const AVOutputFormat* fmt)
{
    // Muxers flagged AVFMT_NOFILE open no file of their own; the picture muxers listed here are
    // refused by name.
    static const std::set<std::string> pictures = {"image2", "image2pipe", "ico", "mpjpeg"};
    return !(fmt->flags & AVFMT_NOFILE) && !pictures.count(fmt->name);
}

} // namespace

bool LookupTarget(const std::string& target, TargetInfo* info)
{
    std::string kind = target;
    // "pal-dvd" splits at the first dash into norm "pal" and kind "dvd"; a target with no dash, or
    // with another norm, gives false.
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

std::string ChooseMuxer(const LegacySettings& s, const std::string& outputPath, std::string* error)
{
    auto fail = [error](const std::string& why) {
        *error = why;
        return std::string();
    };
    TargetInfo target;
    const bool hasTarget = !s.target.empty() && LookupTarget(s.target, &target);
    std::string muxer = s.format;
    // The dash is always found here, because LookupTarget succeeded only for a dashed target:
    // "ntsc-svcd" gives "svcd".
    if (muxer.empty() && hasTarget)
        muxer = s.target.substr(s.target.find('-') + 1); // vcd, svcd, dvd
    if (muxer.empty()) {
        const AVOutputFormat* guess = av_guess_format(nullptr, outputPath.c_str(), nullptr);
        if (!guess)
            return fail("cannot tell the output format from the file name '" + outputPath + "' and no -f was given");
        muxer = guess->name;
    }
    // A guessed name is looked up again too, so that every muxer, whatever its source, passes the
    // same check.
    const AVOutputFormat* muxerFormat = av_guess_format(muxer.c_str(), nullptr, nullptr);
    if (!muxerFormat)
        return fail("unknown output format '" + muxer + "' for -f");
    if (!WritesOneMediaFile(muxerFormat))
        return fail("acm does not write '" + muxer +
                    "' output (pictures, or not a single media file); "
                    "choose a video or audio container");
    return muxer;
}

bool MuxerHolds(const std::string& muxer, const std::string& encoder)
{
    const AVOutputFormat* fmt = av_guess_format(muxer.c_str(), nullptr, nullptr);
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
    if (!fmt || !codec)
        return true; // nothing to judge by; let ffmpeg decide
    // A negative answer, meaning libavformat cannot tell, also counts as holding.
    return avformat_query_codec(fmt, codec->id, FF_COMPLIANCE_NORMAL) != 0;
}
