// HDR sources through acm's -zm- lines: an 8-bit profile gives a picture that looks right on an
// ordinary screen (tone-mapped, tagged BT.709), the 10-bit profiles keep 10 bits and the source's
// colour tags. The sources are generated: the test picture turned into PQ or HLG BT.2020 10-bit video
// with its white at HDR reference white (203 nits), as HDR footage shows paper white.

#include "AcmTestSupport.h"
#include "ModernTestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
}

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

using namespace acmtest;

namespace {

const Profile kH264_1080{"H.264 1080p", "mp4", "libx264", "22", "fast", "1920x1080", "8", "aac", "160", ".mp4"};
const Profile kH265Hdr{
    "H.265 10-bit Same as source (HDR)", "mp4", "libx265", "24", "fast", "0x0", "10", "aac", "160", ".mp4"};
const Profile kAv1Hdr{
    "AV1 10-bit Same as source (MKV, HDR)", "matroska", "libsvtav1", "30", "8", "0x0", "10", "libopus", "128", ".mkv"};

// `transfer` smpte2084 or arib-std-b67; `tags` the ffmpeg output options that describe the stream
// (none: the pixels are HDR, the file does not say so); `x265Params` may add HDR10's metadata.
bool MakeHdrClip(const std::string& path, const std::string& transfer, const std::vector<std::string>& tags,
                 const std::string& x265Params = "log-level=error")
{
    std::vector<std::string> a = {Ffmpeg(), "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc=size=320x180:rate=25:duration=1", "-f", "lavfi", "-i",
                                  "sine=sample_rate=48000:duration=1", "-vf",
                                  "format=gbrpf32le,zscale=tin=iec61966-2-1:pin=bt709:min=gbr:rin=full:t=" + transfer +
                                      ":p=bt2020:m=bt2020nc:r=tv:npl=203,format=yuv420p10le,"
                                      "setparams=color_primaries=unknown:color_trc=unknown:colorspace=unknown",
                                  "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", x265Params,
                                  "-c:a", "aac"};
    a.insert(a.end(), tags.begin(), tags.end());
    a.push_back(path);
    return Run(a).exitCode == 0;
}

const std::vector<std::string> kPqTags = {"-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace",
                                          "bt2020nc"};
const std::vector<std::string> kHlgTags = {"-color_primaries", "bt2020", "-color_trc", "arib-std-b67", "-colorspace",
                                           "bt2020nc"};

// Mean and near-top luma and mean saturation of the picture, averaged over its frames (8-bit scale).
struct Picture
{
    double yavg = 0, yhigh = 0, satavg = 0;
};

Picture Measure(const std::string& path)
{
    const RunResult r = Run({Ffmpeg(), "-nostdin", "-v", "error", "-i", path, "-vf",
                             "signalstats,metadata=print:file=-", "-f", "null", "-"},
                            120);
    Picture p;
    int frames = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const double value = std::atof(line.c_str() + eq + 1);
        if (key == "lavfi.signalstats.YAVG") {
            p.yavg += value;
            ++frames;
        } else if (key == "lavfi.signalstats.YHIGH") {
            p.yhigh += value;
        } else if (key == "lavfi.signalstats.SATAVG") {
            p.satavg += value;
        }
    }
    if (frames > 0) {
        p.yavg /= frames;
        p.yhigh /= frames;
        p.satavg /= frames;
    }
    return p;
}

// The test picture as an ordinary screen should show it: its mean brightness mid-range, its whites
// bright, its colour bars coloured. (Shown as BT.709 without tone-mapping, PQ pixels come out grey:
// whites near 140, saturation under 20.)
::testing::AssertionResult LooksRightOnAnSdrScreen(const std::string& path)
{
    const Picture p = Measure(path);
    if (p.yavg > 70 && p.yavg < 180 && p.yhigh >= 160 && p.satavg >= 40)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << ": mean luma " << p.yavg << ", near-top luma " << p.yhigh
                                         << ", mean saturation " << p.satavg;
}

std::map<std::string, std::string> ColourOf(const std::string& path)
{
    Probed probed(path);
    const int v = probed.streams("video").at(0);
    return {{"pix_fmt", probed.stream(v, "pix_fmt")},
            {"primaries", probed.stream(v, "color_primaries")},
            {"transfer", probed.stream(v, "color_transfer")},
            {"matrix", probed.stream(v, "color_space")}};
}

// The colour of the coded video stream itself, copied out of its container into a raw stream that
// has no container fields: what a player reads when the container says nothing.
std::map<std::string, std::string> CodedColourOf(const std::string& path, const std::string& rawExtension)
{
    const std::string raw = path + rawExtension;
    if (Run({Ffmpeg(), "-nostdin", "-v", "error", "-y", "-i", path, "-map", "0:v", "-c", "copy", raw}).exitCode != 0)
        return {};
    return ColourOf(raw);
}

// HDR10's static metadata of the first picture, as ffprobe reads it from the coded stream
// ("red_x" -> 0.68, "max_luminance" -> 1000, "max_content" -> 1000); empty without any.
std::map<std::string, double> Hdr10Of(const std::string& path)
{
    const RunResult r = acmtest::Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#1",
                                      "-show_entries", "frame_side_data_list", "-of", "default=nw=1", path},
                                     60);
    static const std::vector<std::string> keys = {
        "red_x",         "red_y",         "green_x",       "green_y",       "blue_x",      "blue_y",
        "white_point_x", "white_point_y", "min_luminance", "max_luminance", "max_content", "max_average"};
    std::map<std::string, double> values;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos ||
            std::find(keys.begin(), keys.end(), line.substr(0, eq)) == keys.end())
            continue;
        const std::string text = line.substr(eq + 1);
        const auto slash = text.find('/');
        const double den = slash == std::string::npos ? 1.0 : std::atof(text.c_str() + slash + 1);
        values[line.substr(0, eq)] = std::atof(text.c_str()) / den;
    }
    return values;
}

// x265's units for a P3 display with a D65 white, 1000 cd/m2 down to 0.005, and what they mean.
const std::string kMasterDisplay = "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50)";
const std::map<std::string, double> kP3Display = {
    {"red_x", 0.68},         {"red_y", 0.32},         {"green_x", 0.265},      {"green_y", 0.69},
    {"blue_x", 0.15},        {"blue_y", 0.06},        {"white_point_x", 0.3127}, {"white_point_y", 0.329},
    {"max_luminance", 1000}, {"min_luminance", 0.005}};
const std::map<std::string, double> kLight = {{"max_content", 1000}, {"max_average", 400}};

// The same keys, each value within `tolerance` of its share of `expected` (AV1 stores chromaticities
// in 1/65536, HEVC in 1/50000: a round trip through AV1 is not exact).
::testing::AssertionResult SameMetadata(const std::map<std::string, double>& got,
                                        const std::map<std::string, double>& expected, double tolerance)
{
    std::ostringstream diff;
    if (got.size() != expected.size())
        diff << got.size() << " values, " << expected.size() << " expected; ";
    for (const auto& [key, value] : expected) {
        const auto it = got.find(key);
        if (it == got.end())
            diff << key << " missing; ";
        else if (std::abs(it->second - value) > tolerance * std::max(1.0, value))
            diff << key << " " << it->second << " for " << value << "; ";
    }
    if (diff.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diff.str();
}

class HdrProfiles : public ::testing::Test
{
protected:
    TempDir m_dir;
};

TEST_F(HdrProfiles, An8BitProfileToneMapsHdrToBt709)
{
    struct Case
    {
        const char* name;
        const char* transfer;
        std::vector<std::string> tags;
        const char* note;
    };
    const Case cases[] = {
        {"PQ", "smpte2084", kPqTags, "HDR (PQ) source tone-mapped to BT.709"},
        {"HLG", "arib-std-b67", kHlgTags, "HDR (HLG) source tone-mapped to BT.709"},
        // HDR10 whose transfer tag was lost: BT.2020 10-bit is taken as PQ.
        {"BT.2020 without a transfer", "smpte2084", {"-color_primaries", "bt2020", "-colorspace", "bt2020nc"},
         "names no transfer; taken as HDR (PQ)"},
    };
    const std::map<std::string, std::string> bt709 = {
        {"pix_fmt", "yuv420p"}, {"primaries", "bt709"}, {"transfer", "bt709"}, {"matrix", "bt709"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = m_dir.file("hdr.mp4");
        const std::string out = m_dir.file("out.mp4");
        ASSERT_TRUE(MakeHdrClip(in, c.transfer, c.tags));
        const RunResult r = acmtest::Run(ModernLine(kH264_1080, in, out));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        EXPECT_EQ(ColourOf(out), bt709);
        EXPECT_EQ(CodedColourOf(out, ".h264"), bt709);
        EXPECT_TRUE(LooksRightOnAnSdrScreen(out));
        EXPECT_TRUE(DecodesToTheEnd(out));
    }

    // The measure tells a tone-mapped picture from HDR pixels merely squeezed into 8 bits.
    const std::string in = m_dir.file("pq.mp4");
    const std::string naive = m_dir.file("naive.mp4");
    ASSERT_TRUE(MakeHdrClip(in, "smpte2084", kPqTags));
    ASSERT_EQ(acmtest::Run({Ffmpeg(), "-nostdin", "-v", "error", "-y", "-i", in, "-vf", "format=yuv420p", "-c:v", "libx264",
                   "-preset", "ultrafast", "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                   naive})
                  .exitCode,
              0);
    EXPECT_FALSE(LooksRightOnAnSdrScreen(naive));
}

// Nothing in an untagged file tells HDR from standard range: it is converted as standard range,
// and the trace says so.
TEST_F(HdrProfiles, AnUntaggedSourceIsConvertedAsStandardRangeWithANote)
{
    const std::string in = m_dir.file("untagged.mp4");
    const std::string out = m_dir.file("out.mp4");
    ASSERT_TRUE(MakeHdrClip(in, "smpte2084", {}));
    const std::string sourceTransfer = ColourOf(in)["transfer"];
    ASSERT_TRUE(sourceTransfer.empty() || sourceTransfer == "unknown") << sourceTransfer;
    const RunResult r = acmtest::Run(ModernLine(kH264_1080, in, out));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("carries no colour tags; converted as standard range"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("source tone-mapped"), std::string::npos) << r.err;
    EXPECT_EQ(ColourOf(out)["pix_fmt"], "yuv420p");
    EXPECT_TRUE(DecodesToTheEnd(out));
}

TEST_F(HdrProfiles, The10BitProfilesKeepTheDepthAndTheColourTags)
{
    struct Case
    {
        const char* transfer;
        std::vector<std::string> tags;
        const Profile& profile;
        const char* codec;
    };
    const Case cases[] = {
        {"smpte2084", kPqTags, kH265Hdr, "hevc"},
        {"arib-std-b67", kHlgTags, kH265Hdr, "hevc"},
        {"smpte2084", kPqTags, kAv1Hdr, "av1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.name + " from " + c.transfer);
        const std::string in = m_dir.file("hdr.mp4");
        const std::string out = m_dir.file("out" + c.profile.extension);
        ASSERT_TRUE(MakeHdrClip(in, c.transfer, c.tags));
        const RunResult r = acmtest::Run(ModernLine(c.profile, in, out));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("source tone-mapped"), std::string::npos) << r.err;
        const std::map<std::string, std::string> expected = {
            {"pix_fmt", "yuv420p10le"}, {"primaries", "bt2020"}, {"transfer", c.transfer}, {"matrix", "bt2020nc"}};
        EXPECT_EQ(ColourOf(out), expected);
        EXPECT_EQ(Probed(out).stream(0, "codec_name"), c.codec);
        EXPECT_EQ(CodedColourOf(out, std::string(".") + (std::string(c.codec) == "av1" ? "obu" : "hevc")), expected);
        EXPECT_TRUE(DecodesToTheEnd(out));
    }
}

} // namespace

namespace {

// HDR10's mastering display and content light reach the 10-bit outputs with the source's values, each
// block only when the source has it, and an 8-bit (tone-mapped) output carries neither. HEVC writes
// them into its own stream, which is where the sources here carry them (their containers do not).
TEST_F(HdrProfiles, The10BitProfilesKeepHdr10Metadata)
{
    std::map<std::string, double> both = kP3Display;
    both.insert(kLight.begin(), kLight.end());
    std::map<std::string, double> displayUnknownLight = kP3Display;
    displayUnknownLight.insert({{"max_content", 0}, {"max_average", 0}});
    const std::map<std::string, double> none;
    struct Case
    {
        const char* name;
        const char* container; // of the source
        std::string x265Params;
        const Profile& profile;
        std::map<std::string, double> expected;
        double tolerance;
    };
    const std::string hdr10 = "log-level=error:hdr10=1";
    const Case cases[] = {
        {"both, MP4 to H.265", ".mp4", hdr10 + ":master-display=" + kMasterDisplay + ":max-cll=1000,400", kH265Hdr,
         both, 1e-9},
        {"both, MKV to AV1", ".mkv", hdr10 + ":master-display=" + kMasterDisplay + ":max-cll=1000,400", kAv1Hdr, both,
         2e-5},
        {"light only, MKV to H.265", ".mkv", hdr10 + ":max-cll=1000,400", kH265Hdr, kLight, 1e-9},
        // x265 writes a light level of 0,0 ("not known") beside a display given without one; the
        // output carries the display alone.
        {"display only, MP4 to AV1", ".mp4", hdr10 + ":master-display=" + kMasterDisplay, kAv1Hdr, kP3Display, 2e-5},
        {"none, to H.265", ".mp4", "log-level=error", kH265Hdr, none, 0},
        {"both, to 8-bit H.264", ".mkv", hdr10 + ":master-display=" + kMasterDisplay + ":max-cll=1000,400", kH264_1080,
         none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = m_dir.file(std::string("hdr10") + c.container);
        const std::string out = m_dir.file("out" + c.profile.extension);
        ASSERT_TRUE(MakeHdrClip(in, "smpte2084", kPqTags, c.x265Params));
        std::map<std::string, double> inSource = c.expected;
        if (c.profile.depth == "8")
            inSource = both;
        else if (c.expected == kP3Display)
            inSource = displayUnknownLight;
        ASSERT_TRUE(SameMetadata(Hdr10Of(in), inSource, 1e-9)) << "the source";
        const RunResult r = acmtest::Run(ModernLine(c.profile, in, out));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(SameMetadata(Hdr10Of(out), c.expected, c.tolerance));
        EXPECT_TRUE(DecodesToTheEnd(out));
    }
}

} // namespace

namespace {

// `in`'s video copied into a Matroska file whose container states HDR10's metadata for it, as a
// mastering tool writes it: a BT.2020 display of 4000 cd/m2 down to 0.05, light level 2000,500.
// (ffmpeg's own tools cannot set a container's copy of it.)
bool RemuxWithContainerMetadata(const std::string& in, const std::string& out)
{
    AVFormatContext* src = nullptr;
    if (avformat_open_input(&src, in.c_str(), nullptr, nullptr) < 0)
        return false;
    AVFormatContext* dst = nullptr;
    bool ok = avformat_find_stream_info(src, nullptr) >= 0 &&
              avformat_alloc_output_context2(&dst, nullptr, "matroska", out.c_str()) >= 0;
    const int video = ok ? av_find_best_stream(src, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    AVStream* st = video >= 0 ? avformat_new_stream(dst, nullptr) : nullptr;
    ok = st && avcodec_parameters_copy(st->codecpar, src->streams[video]->codecpar) >= 0;
    if (ok) {
        st->codecpar->codec_tag = 0;
        st->time_base = src->streams[video]->time_base;
        size_t size = 0;
        AVMasteringDisplayMetadata* m = av_mastering_display_metadata_alloc();
        const AVRational chroma[3][2] = {{{708, 1000}, {292, 1000}}, {{170, 1000}, {797, 1000}}, {{131, 1000}, {46, 1000}}};
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 2; ++k)
                m->display_primaries[c][k] = chroma[c][k];
        m->white_point[0] = {3127, 10000};
        m->white_point[1] = {3290, 10000};
        m->max_luminance = {4000, 1};
        m->min_luminance = {5, 100};
        m->has_primaries = m->has_luminance = 1;
        ok = av_stream_add_side_data(st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, reinterpret_cast<uint8_t*>(m),
                                     sizeof(*m)) >= 0;
        AVContentLightMetadata* light = av_content_light_metadata_alloc(&size);
        light->MaxCLL = 2000;
        light->MaxFALL = 500;
        ok = ok && av_stream_add_side_data(st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, reinterpret_cast<uint8_t*>(light),
                                           size) >= 0;
    }
    ok = ok && avio_open(&dst->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(dst, nullptr) >= 0;
    AVPacket* pkt = av_packet_alloc();
    while (ok && av_read_frame(src, pkt) >= 0) {
        if (pkt->stream_index == video) {
            pkt->stream_index = 0;
            av_packet_rescale_ts(pkt, src->streams[video]->time_base, st->time_base);
            pkt->pos = -1;
            ok = av_interleaved_write_frame(dst, pkt) >= 0;
        }
        av_packet_unref(pkt);
    }
    ok = ok && av_write_trailer(dst) >= 0;
    av_packet_free(&pkt);
    if (dst) {
        avio_closep(&dst->pb);
        avformat_free_context(dst);
    }
    avformat_close_input(&src);
    return ok;
}

// A container that states HDR10's metadata is believed before the pictures: a file whose container
// was corrected after encoding carries the correction there.
TEST_F(HdrProfiles, TheContainersHdr10MetadataComesFirst)
{
    const std::string encoded = m_dir.file("encoded.mkv");
    const std::string in = m_dir.file("mastered.mkv");
    ASSERT_TRUE(MakeHdrClip(encoded, "smpte2084", kPqTags,
                            "log-level=error:hdr10=1:master-display=" + kMasterDisplay + ":max-cll=1000,400"));
    ASSERT_TRUE(RemuxWithContainerMetadata(encoded, in));
    const RunResult stated = acmtest::Run(
        {"ffprobe", "-v", "error", "-show_entries", "stream_side_data_list", "-of", "default=nw=1", in}, 60);
    ASSERT_NE(stated.out.find("Mastering display metadata"), std::string::npos) << stated.out;
    ASSERT_NE(stated.out.find("Content light level metadata"), std::string::npos) << stated.out;
    const std::map<std::string, double> mastered = {
        {"red_x", 0.708},        {"red_y", 0.292},           {"green_x", 0.17},         {"green_y", 0.797},
        {"blue_x", 0.131},       {"blue_y", 0.046},          {"white_point_x", 0.3127}, {"white_point_y", 0.329},
        {"max_luminance", 4000}, {"min_luminance", 0.05},  {"max_content", 2000},     {"max_average", 500}};
    for (const Profile* profile : {&kH265Hdr, &kAv1Hdr}) {
        SCOPED_TRACE(profile->name);
        const std::string out = m_dir.file("out" + profile->extension);
        const RunResult r = acmtest::Run(ModernLine(*profile, in, out));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(SameMetadata(Hdr10Of(out), mastered, 2e-5));
    }
}

} // namespace
