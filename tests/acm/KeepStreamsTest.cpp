// "Keep the streams" through acm's -zm- lines: the output holds the source's own packets, byte for
// byte, from the keyframe at or before the start mark to the end mark, in the same or another
// container, and acm says which stretch of the source it kept.

#include "AcmTestSupport.h"
#include "ModernTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace acmtest;

namespace {

const Profile kSameContainer{"Same container", "same", "copy", "0", "-", "0x0", "8", "copy", "0", ""};
const Profile kToMkv{"To MKV", "matroska", "copy", "0", "-", "0x0", "8", "copy", "0", ".mkv"};
const Profile kToMp4{"To MP4", "mp4", "copy", "0", "-", "0x0", "8", "copy", "0", ".mp4"};

struct Packet
{
    double pts = 0;
    bool key = false;
    std::string hash; // of the packet's data
};

// The packets of one kind of stream ("v", "a", "s") of the file's first stream of that kind, in file order.
std::vector<Packet> Packets(const std::string& path, const std::string& kind)
{
    const RunResult r = acmtest::Run({"ffprobe", "-v", "error", "-select_streams", kind + ":0", "-show_entries",
                                      "packet=pts_time,flags,data_hash", "-show_data_hash", "crc32", "-of", "csv=p=0",
                                      path},
                                     60);
    // A packet's side data (MPEG-TS has some) goes on lines of its own that start with a comma.
    std::string text = r.out;
    for (size_t at; (at = text.find("\n,")) != std::string::npos;)
        text.erase(at, 1);
    std::vector<Packet> packets;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, ',');)
            f.push_back(x);
        const auto hash = std::find_if(f.begin(), f.end(), [](const std::string& x) { return x.rfind("CRC32:", 0) == 0; });
        if (f.size() < 3 || hash == f.end())
            continue;
        packets.push_back({std::atof(f[0].c_str()), f[1].find('K') != std::string::npos, *hash});
    }
    return packets;
}

double FileStart(const std::string& path)
{
    return std::atof(Probed(path).get("format.start_time").c_str());
}

// The output's packets are the source's, in order, from the source packet that holds the output's
// first one. Returns that packet's place in the source, or -1 with the reason.
::testing::AssertionResult SameRunOfPackets(const std::vector<Packet>& source, const std::vector<Packet>& output,
                                            size_t* at)
{
    if (output.empty())
        return ::testing::AssertionFailure() << "no packets in the output";
    const auto first = std::find_if(source.begin(), source.end(),
                                    [&](const Packet& p) { return p.hash == output.front().hash; });
    if (first == source.end())
        return ::testing::AssertionFailure() << "the output's first packet is not one of the source's";
    *at = static_cast<size_t>(first - source.begin());
    for (size_t k = 0; k < output.size(); ++k) {
        if (*at + k >= source.size() || source[*at + k].hash != output[k].hash)
            return ::testing::AssertionFailure() << "packet " << k << " of the output differs from the source's";
    }
    return ::testing::AssertionSuccess();
}

// The cut line acm writes: "streams copied from A s to B s of the source ...".
bool CutTimes(const std::string& err, double* from, double* to)
{
    const std::string key = "streams copied from ";
    const auto at = err.find(key);
    return at != std::string::npos && std::sscanf(err.c_str() + at + key.size(), "%lf s to %lf s", from, to) == 2;
}

class KeepStreams : public ::testing::Test
{
protected:
    static TempDir* s_dir;
    static std::string s_mp4; // H.264 with B-frames and a keyframe every second, AAC, a text subtitle
    static std::string s_mkv; // the same streams, and a PCM track MP4 cannot hold
    static std::string s_ts;  // the same video and sound in MPEG-TS, which starts at 1.4 s and has no index

    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        WriteFile(s_dir->file("subs.srt"), "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n"
                                           "2\n00:00:03,000 --> 00:00:04,500\nTwo\n");
        s_mp4 = s_dir->file("source.mp4");
        const RunResult made = acmtest::Run(
            {Ffmpeg(), "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=6",
             "-f", "lavfi", "-i", "aevalsrc=0.3*sin(2*PI*(200+100*t)*t):s=48000:d=6", "-i", s_dir->file("subs.srt"), "-map",
             "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-keyint_min", "25",
             "-sc_threshold", "0", "-bf", "2", "-c:a", "aac", "-ac", "2", "-c:s", "mov_text", "-metadata",
             "title=Kept", s_mp4});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        s_mkv = s_dir->file("source.mkv");
        const RunResult remuxed = acmtest::Run({Ffmpeg(), "-nostdin", "-v", "error", "-y", "-i", s_mp4, "-f", "lavfi",
                                                "-i", "sine=f=660:sample_rate=48000:duration=6", "-map", "0:v", "-map",
                                                "0:a", "-map", "1", "-map", "0:s", "-c:v", "copy", "-c:a:0", "copy",
                                                "-c:a:1", "pcm_s16le", "-c:s", "srt", s_mkv});
        ASSERT_EQ(remuxed.exitCode, 0) << remuxed.err;
        s_ts = s_dir->file("source.ts");
        const RunResult ts = acmtest::Run({Ffmpeg(), "-nostdin", "-v", "error", "-y", "-i", s_mp4, "-map", "0:v",
                                           "-map", "0:a", "-c", "copy", s_ts});
        ASSERT_EQ(ts.exitCode, 0) << ts.err;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
};

TempDir* KeepStreams::s_dir = nullptr;
std::string KeepStreams::s_mp4;
std::string KeepStreams::s_mkv;
std::string KeepStreams::s_ts;

TEST_F(KeepStreams, TheOutputHoldsTheSourcesPacketsFromTheKeyframeBeforeTheStart)
{
    struct Case
    {
        const Profile& profile;
        std::string source;
        std::string output;
        const char* subtitleCodec;
    };
    const Case cases[] = {
        {kToMkv, s_mp4, "out.mkv", "subrip"},
        {kToMp4, s_mkv, "out.mp4", "mov_text"},
        {kSameContainer, s_mp4, "same.mp4", "mov_text"},
        {kSameContainer, s_ts, "same.ts", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.name + " from " + c.source);
        const std::string out = s_dir->file(c.output);
        // Start mark 2.5 s: between the keyframes of 2 s and 3 s. End mark 4.5 s.
        const RunResult r = acmtest::Run(ModernLine(c.profile, c.source, out, {"-ss", "00:00:02.5", "-t", "2"}));
        ASSERT_EQ(r.exitCode, 0) << r.err;

        const std::vector<Packet> sourceVideo = Packets(c.source, "v");
        const std::vector<Packet> outputVideo = Packets(out, "v");
        size_t at = 0;
        ASSERT_TRUE(SameRunOfPackets(sourceVideo, outputVideo, &at));
        // It starts at the last keyframe at or before the start mark: the one of 2 s.
        const double start = FileStart(c.source);
        EXPECT_TRUE(sourceVideo[at].key);
        EXPECT_NEAR(sourceVideo[at].pts - start, 2.0, 0.1);
        for (size_t k = at + 1; k < sourceVideo.size() && sourceVideo[k].pts - start <= 2.5; ++k)
            EXPECT_FALSE(sourceVideo[k].key) << "a later keyframe lies before the start mark";
        // To the end mark: the pictures up to 4.5 s, none much later.
        double last = 0;
        for (size_t k = 0; k < outputVideo.size(); ++k)
            last = std::max(last, sourceVideo[at + k].pts - start);
        EXPECT_NEAR(last, 4.5, 0.15);

        size_t audioAt = 0;
        ASSERT_TRUE(SameRunOfPackets(Packets(c.source, "a"), Packets(out, "a"), &audioAt));

        double from = 0, to = 0;
        ASSERT_TRUE(CutTimes(r.err, &from, &to)) << r.err;
        EXPECT_NEAR(from, sourceVideo[at].pts - start, 0.002);
        EXPECT_NEAR(to, 4.5, 0.2); // the last frame, held for its duration
        EXPECT_NE(r.err.find("before the start mark 2.5 s"), std::string::npos) << r.err;

        EXPECT_TRUE(DecodesToTheEnd(out));
        if (!c.subtitleCodec)
            continue;
        Probed probed(out);
        const std::vector<int> subs = probed.streams("subtitle");
        ASSERT_EQ(subs.size(), 1u);
        EXPECT_EQ(probed.stream(subs[0], "codec_name"), c.subtitleCodec);
        EXPECT_EQ(probed.tag("title"), "Kept");
    }
}

// MP4 has no place for PCM: that track is re-encoded (and says so) rather than lost; the rest stays
// as it was, and without split marks the whole of it.
TEST_F(KeepStreams, AnAudioTrackMp4CannotHoldIsReencodedAndTheRestCopiedWhole)
{
    const std::string out = s_dir->file("whole.mp4");
    const RunResult r = acmtest::Run(ModernLine(kToMp4, s_mkv, out));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("audio track 2 (pcm_s16le) cannot be kept as it is in the mp4 container, re-encoded as aac"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("streams copied from 0 s to "), std::string::npos) << r.err;
    const std::vector<Packet> video = Packets(out, "v");
    EXPECT_EQ(video.size(), Packets(s_mkv, "v").size());
    size_t at = 0;
    EXPECT_TRUE(SameRunOfPackets(Packets(s_mkv, "v"), video, &at));
    EXPECT_EQ(at, 0u);
    Probed probed(out);
    const std::vector<int> audio = probed.streams("audio");
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(probed.stream(audio[0], "codec_name"), "aac");
    EXPECT_EQ(probed.stream(audio[1], "codec_name"), "aac");
    const std::vector<std::string> boxes = TopLevelBoxes(out);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    EXPECT_TRUE(moov < std::find(boxes.begin(), boxes.end(), "mdat"));
    EXPECT_TRUE(DecodesToTheEnd(out));
}

// The index written in room kept for it at the front (as for a film; the clip is seconds long, so the
// room is set here): the file is written once. An index that outgrows its room (made too small
// here) costs a second copy with the index moved there afterwards, never a broken file.
TEST_F(KeepStreams, TheIndexGoesInRoomKeptAtTheFrontOrIsMovedThereWhenItOutgrowsIt)
{
    for (const bool tooSmall : {false, true}) {
        SCOPED_TRACE(tooSmall ? "room too small" : "room kept");
        const std::string out = s_dir->file(tooSmall ? "small-room.mp4" : "room.mp4");
        const RunResult r = acmtest::Run(ModernLine(kToMp4, s_mp4, out), 60,
                                         {std::string("ZEM_ACM_INDEX_ROOM=") + (tooSmall ? "600" : "65536")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("the index outgrew the room kept for it") != std::string::npos, tooSmall) << r.err;
        const std::vector<std::string> boxes = TopLevelBoxes(out);
        ASSERT_GE(boxes.size(), 3u);
        EXPECT_EQ(boxes[1], "moov");
        // The room the index did not use is left as a free box right after it.
        EXPECT_EQ(boxes[2] == "free" && boxes.size() > 4 && boxes[3] == "free", !tooSmall) << boxes.size();
        EXPECT_TRUE(std::find(boxes.begin() + 1, boxes.end(), "mdat") > boxes.begin() + 1);
        for (const char* kind : {"v", "a", "s"}) {
            SCOPED_TRACE(kind);
            size_t at = 0;
            EXPECT_TRUE(SameRunOfPackets(Packets(s_mp4, kind), Packets(out, kind), &at));
            EXPECT_EQ(Packets(out, kind).size(), Packets(s_mp4, kind).size());
        }
        EXPECT_TRUE(DecodesToTheEnd(out));
    }
}

// A video codec the container cannot hold is refused by name; nothing is left behind.
TEST_F(KeepStreams, AVideoCodecTheContainerCannotHoldIsRefused)
{
    const std::string in = s_dir->file("theora.mkv");
    ASSERT_EQ(acmtest::Run({Ffmpeg(), "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=160x120:rate=25:duration=1", "-c:v", "libtheora", in})
                  .exitCode,
              0);
    const std::string out = s_dir->file("theora.mp4");
    const RunResult r = acmtest::Run(ModernLine(kToMp4, in, out));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("theora.mkv: its theora video cannot be kept as it is in the mp4 container"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(LeftoverWorkFiles(s_dir->path()), 0);
}

} // namespace
