// HDR sources through acm's -zm- lines: an 8-bit profile gives a picture that looks right on an
// ordinary screen (tone-mapped, tagged BT.709), the 10-bit profiles keep 10 bits and the source's
// colour tags. The sources are generated: the test picture turned into PQ or HLG BT.2020 10-bit video
// with its white at HDR reference white (203 nits), as HDR footage shows paper white.

#include "AcmTestSupport.h"
#include "ModernTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace acmtest;

namespace {

const Profile kH264_1080{"H.264 1080p", "mp4", "libx264", "22", "fast", "1920x1080", "8", "aac", "160", ".mp4"};
const Profile kH265Hdr{
    "H.265 10-bit Same as source (HDR)", "mp4", "libx265", "24", "fast", "0x0", "10", "aac", "160", ".mp4"};
const Profile kAv1Hdr{
    "AV1 10-bit Same as source (MKV, HDR)", "matroska", "libsvtav1", "30", "8", "0x0", "10", "libopus", "128", ".mkv"};

// `transfer` smpte2084 or arib-std-b67; `tags` the ffmpeg output options that describe the stream
// (none: the pixels are HDR, the file does not say so).
bool MakeHdrClip(const std::string& path, const std::string& transfer, const std::vector<std::string>& tags)
{
    std::vector<std::string> a = {Ffmpeg(), "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc=size=320x180:rate=25:duration=1", "-f", "lavfi", "-i",
                                  "sine=sample_rate=48000:duration=1", "-vf",
                                  "format=gbrpf32le,zscale=tin=iec61966-2-1:pin=bt709:min=gbr:rin=full:t=" + transfer +
                                      ":p=bt2020:m=bt2020nc:r=tv:npl=203,format=yuv420p10le,"
                                      "setparams=color_primaries=unknown:color_trc=unknown:colorspace=unknown",
                                  "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error",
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
