// Conversions whose audio is encoded by a second ffmpeg beside the one that writes the output: the
// result must be the single command's, and the pair must stop, fail and die as one.

#include "AcmTestSupport.h"
#include "AudioPieces.h"

#include "engine/AvProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace acmtest;

namespace {

struct Packet
{
    double pts;
    int size;
    double duration; // 0 when the container does not tell
    bool operator==(const Packet& o) const { return std::fabs(pts - o.pts) < 1e-6 && size == o.size; }
};

struct Streams
{
    std::vector<Packet> video;
    std::vector<Packet> audio;
    double frameSeconds = 0; // one video frame
};

Streams ReadStreams(const std::string& path)
{
    Streams s;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return s;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(ctx, pkt) >= 0) {
            const AVStream* st = ctx->streams[pkt->stream_index];
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            const Packet p{ts == AV_NOPTS_VALUE ? -1e9 : ts * av_q2d(st->time_base), pkt->size,
                           std::max<int64_t>(pkt->duration, 0) * av_q2d(st->time_base)};
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                s.video.push_back(p);
                if (st->avg_frame_rate.num > 0)
                    s.frameSeconds = av_q2d(av_inv_q(st->avg_frame_rate));
            } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                s.audio.push_back(p);
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    for (auto* list : {&s.video, &s.audio})
        std::sort(list->begin(), list->end(), [](const Packet& a, const Packet& b) { return a.pts < b.pts; });
    return s;
}

class ConcurrentAudio : public ::testing::Test
{
protected:
    TempDir dir;
    std::string clip(int seconds)
    {
        const std::string path = dir.file("src-" + std::to_string(seconds) + ".mp4");
        if (!std::filesystem::exists(path))
            EXPECT_TRUE(MakeClip(path, "va", seconds)) << "cannot generate a clip with " << Ffmpeg();
        return path;
    }
    // Stands in for ffmpeg: the real one, except that the run whose arguments hold `which` is killed
    // a second after it starts, as a crash half way would end it.
    std::string crashingFfmpeg(const std::string& which)
    {
        const std::string path = dir.file("crash-" + which.substr(5));
        WriteFile(path, "#!/bin/sh\ncase \"$*\" in *" + which + "*) \"" + Ffmpeg() +
                            "\" \"$@\" & pid=$!; sleep 1; kill -9 $pid; wait $pid; exit 1;;\nesac\nexec \"" + Ffmpeg() +
                            "\" \"$@\"\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
};

TEST_F(ConcurrentAudio, GivesTheSingleCommandsPacketsInSyncAtStartAndEnd)
{
    const std::string src = clip(6);
    struct Case
    {
        std::string name;
        std::vector<std::string> argv; // without the output
    };
    const std::vector<Case> cases = {
        {"mp4", AacLine(src, "", "-ss 00:00:01 -t 4")},
        // A muxer with a brand of its own, and the 3GP row with H.263.
        {"psp.mp4", AcmArgs({"-i", src, "-s", "320x240", "-r", "29.97", "-vcodec", "mpeg4", "-acodec", "libfaac", "-ab",
                             "128k", "-ar", "48000", "-f", "psp", "-y", ""})},
        {"3gp", AcmArgs({"-i",      src,    "-b",      "512k",    "-s",       "176x144", "-r",       "12.00", "-ab",
                         "96.00k",  "-ac",  "2",       "-ar",     "48000.00", "-ss",     "00:00:02", "-t",    "3",
                         "-vcodec", "h263", "-acodec", "libfaac", "-f",       "3gp",     "-y",       ""})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto split = c.argv, serial = c.argv;
        split.back() = dir.file("split." + c.name);
        serial.back() = dir.file("serial." + c.name);
        const RunResult a = acmtest::Run(split, 120, {"ZEM_ACM_SHOW_COMMAND=1"});
        ASSERT_EQ(a.exitCode, 0) << a.err;
        EXPECT_NE(a.err.find("pipe:1"), std::string::npos) << "the audio was not encoded apart:\n" << a.err;
        // One stream of progress lines whose position never goes back.
        double previous = -1;
        std::istringstream lines(a.out);
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find("time=");
            ASSERT_NE(at, std::string::npos) << line;
            const double position = std::stod(line.substr(at + 5));
            EXPECT_GE(position, previous) << line;
            previous = position;
        }
        const RunResult b = acmtest::Run(serial, 120, {"ZEM_ACM_SERIAL=1"});
        ASSERT_EQ(b.exitCode, 0) << b.err;

        const Streams got = ReadStreams(split.back());
        const Streams want = ReadStreams(serial.back());
        ASSERT_FALSE(got.video.empty());
        ASSERT_FALSE(got.audio.empty());
        EXPECT_TRUE(got.video == want.video);
        EXPECT_TRUE(got.audio == want.audio);
        // The source's streams start and end together; so do the output's, within a frame.
        ASSERT_GT(got.frameSeconds, 0);
        EXPECT_NEAR(got.audio.front().pts, got.video.front().pts, got.frameSeconds);
        EXPECT_NEAR(got.audio.back().pts + got.audio.back().duration, got.video.back().pts + got.frameSeconds,
                    got.frameSeconds);
    }
}

TEST_F(ConcurrentAudio, AFailureOfEitherStreamFailsTheWholeConversion)
{
    const std::string src = clip(40);
    struct Case
    {
        std::string why;
        std::vector<std::string> argv;
        std::vector<std::string> env;
        std::string mentions;
    };
    const std::string out = dir.file("result.mp4");
    const std::string big = "-b 4000k -s 1920x1080";
    const std::vector<Case> cases = {
        {"audio encoder refuses its settings", AacLine(src, out, "-ar 1000"), {}, "1000"},
        {"audio crashes half way", AacLine(src, out, big), {"ZEM_FFMPEG=" + crashingFfmpeg("pipe:1")}, "failed"},
        {"video crashes half way", AacLine(src, out, big), {"ZEM_FFMPEG=" + crashingFfmpeg("pipe:0")}, "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        WriteFile(out, "an older file at the output path");
        Child acm(c.argv, c.env);
        ASSERT_TRUE(acm.started());
        acm.closeStdin();
        // Without the failure the 40 s at this size would take far longer.
        const int status = acm.wait(60);
        ASSERT_NE(status, Child::kRunning);
        EXPECT_EQ(status, 1) << acm.err();
        EXPECT_NE(acm.err().find(c.mentions), std::string::npos) << acm.err();
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(LeftoverWorkFiles(dir.path()), 0);
    }
}

TEST_F(ConcurrentAudio, AudioEndingBeforeTheStartGetsTheSingleCommandsVerdict)
{
    // The audio encoder then hands over a stream without a packet, which the writer cannot read; the
    // single command tells the user what happened instead.
    const std::string src = dir.file("short-audio.mp4");
    ASSERT_TRUE(MakeShortAudioClip(src));
    const std::string out = dir.file("empty.mp4");
    const RunResult r = acmtest::Run(AacLine(src, out, "-ss 00:00:02 -t 2"), 60, {"ZEM_ACM_SHOW_COMMAND=1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("pipe:1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("beyond the end of the source's audio"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(LeftoverWorkFiles(dir.path()), 0);
}

// Decoded samples, interleaved stereo at 44.1 kHz, as ffmpeg decodes the file (empty when it cannot).
std::vector<float> DecodedStereo(const std::string& path, const std::string& extra = "")
{
    const std::string raw = path + ".raw";
    std::vector<std::string> argv = {Ffmpeg(), "-nostdin", "-v", "error", "-y", "-i", path};
    std::istringstream words(extra);
    for (std::string w; words >> w;)
        argv.push_back(w);
    argv.insert(argv.end(), {"-vn", "-ac", "2", "-ar", "44100", "-f", "f32le", raw});
    if (acmtest::Run(argv).exitCode != 0)
        return {};
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The shown ffmpeg commands that encode AAC, and how many of them code the stereo as left and right.
std::pair<int, int> AacEncoders(const std::string& err)
{
    std::pair<int, int> n{0, 0};
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("ffmpeg command:") == std::string::npos || line.find("'-c:a' 'aac'") == std::string::npos)
            continue;
        ++n.first;
        if (line.find("'-aac_ms' '0'") != std::string::npos)
            ++n.second;
    }
    return n;
}

TEST_F(ConcurrentAudio, SoundTheFastCoderCannotFillIsCodedAsLeftAndRightOnEveryPath)
{
    // With mid/side stereo a clean tone leaves the fast coder a third of the rate it cannot use (it
    // then codes each packet six times); tones with noise use the whole rate and keep mid/side.
    struct Case
    {
        std::string sound;
        bool leftAndRight;
    };
    const std::string tone = "0.5*sin(2*PI*440*t)";
    const std::vector<Case> cases = {
        {"aevalsrc=" + tone + "|" + tone, true},
        {"aevalsrc=0.1*sin(2*PI*220*t)+0.1*sin(2*PI*1479*t)+0.1*(random(0)-0.5)|"
         "0.1*sin(2*PI*330*t)+0.1*sin(2*PI*987*t)+0.1*(random(1)-0.5)",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sound);
        const std::string src = dir.file("sound.mp4");
        ASSERT_EQ(acmtest::Run({Ffmpeg(), "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=size=160x120:rate=25:duration=21", "-f", "lavfi", "-i",
                                c.sound + ":s=44100:d=21", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
                                "aac", "-b:a", "256k", src})
                      .exitCode,
                  0);
        const std::string beside = dir.file("beside.mp4"), single = dir.file("single.mp4");
        const RunResult a = acmtest::Run(AacLine(src, beside), 120, {"ZEM_ACM_SHOW_COMMAND=1"});
        ASSERT_EQ(a.exitCode, 0) << a.err;
        const RunResult b = acmtest::Run(AacLine(src, single), 120, {"ZEM_ACM_SHOW_COMMAND=1", "ZEM_ACM_SERIAL=1"});
        ASSERT_EQ(b.exitCode, 0) << b.err;
        const auto besideEncoders = AacEncoders(a.err), singleEncoders = AacEncoders(b.err);
        EXPECT_GE(besideEncoders.first, 1) << a.err;
        EXPECT_EQ(singleEncoders.first, 1) << b.err;
        EXPECT_EQ(besideEncoders.second, c.leftAndRight ? besideEncoders.first : 0) << a.err;
        EXPECT_EQ(singleEncoders.second, c.leftAndRight ? 1 : 0) << b.err;
        const Streams got = ReadStreams(beside), want = ReadStreams(single);
        ASSERT_FALSE(want.audio.empty());
        EXPECT_EQ(got.audio.size(), want.audio.size());
    }
}

// The coding error of `coded` against `reference` in each window of `frames` stereo sample frames.
std::vector<double> WindowError(const std::vector<float>& coded, const std::vector<float>& reference, size_t frames)
{
    std::vector<double> rms;
    const size_t n = std::min(coded.size(), reference.size()) / 2;
    for (size_t at = 0; at + frames <= n; at += frames) {
        double sum = 0;
        for (size_t i = 2 * at; i < 2 * (at + frames); ++i)
            sum += double(coded[i] - reference[i]) * (coded[i] - reference[i]);
        rms.push_back(std::sqrt(sum / (2 * frames)));
    }
    return rms;
}

TEST_F(ConcurrentAudio, AudioEncodedInPiecesJoinsWithoutASeamAndKeepsThePacketsOfOnePiece)
{
    // Tones and noise: every window carries about the same coding error, so a seam would stand out.
    const std::string src = dir.file("dense.mp4");
    std::string mix = "aevalsrc=";
    for (const char* channel : {"0.1*sin(2*PI*220*t)+0.1*sin(2*PI*1479*t)+0.08*sin(2*PI*5200*t)",
                                "|0.1*sin(2*PI*330*t)+0.1*sin(2*PI*987*t)+0.08*sin(2*PI*7040*t)"})
        mix += channel + std::string("+0.05*(random(0)-0.5)");
    ASSERT_EQ(acmtest::Run({Ffmpeg(), "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=160x120:rate=25:duration=14", "-f", "lavfi", "-i", mix + ":s=48000:d=14",
                            "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "256k", src})
                  .exitCode,
              0);
    // A start and a length: the pieces read the same stretch as the whole, and the last one ends with it.
    const std::string stretch = "-ss 00:00:01 -t 12";
    const std::string joined = dir.file("joined.mp4"), whole = dir.file("whole.mp4");
    const RunResult a = acmtest::Run(AacLine(src, joined, stretch), 120,
                                     {"ZEM_ACM_SHOW_COMMAND=1", "ZEM_ACM_AUDIO_PIECES=3"});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    size_t encoders = 0;
    for (size_t at = a.err.find("pipe:1"); at != std::string::npos; at = a.err.find("pipe:1", at + 1))
        ++encoders;
    EXPECT_EQ(encoders, 3u) << a.err;
    EXPECT_EQ(a.err.find("one piece"), std::string::npos) << "the join was given up:\n" << a.err;
    const RunResult b = acmtest::Run(AacLine(src, whole, stretch), 120, {"ZEM_ACM_AUDIO_PIECES=1"});
    ASSERT_EQ(b.exitCode, 0) << b.err;
    // The first piece held back until the others have ended: they wait for the writer, and the first
    // still writes (here two last bytes, a second apart) after the joined stream is complete; its reader
    // must take it, or that encoder fails on a closed pipe.
    const std::string late = dir.file("late-first-piece");
    WriteFile(late, "#!/bin/sh\ncase \"$*\" in *'-output_ts_offset 10.000000 '*) \"" + Ffmpeg() +
                        "\" \"$@\" | (sleep 3; cat; sleep 1; printf x; sleep 1; env printf y); exit $?;;\nesac\nexec \"" + Ffmpeg() + "\" \"$@\"\n");
    std::filesystem::permissions(late, std::filesystem::perms::owner_all);
    const std::string held = dir.file("held.mp4");
    const RunResult c = acmtest::Run(AacLine(src, held, stretch), 120,
                                     {"ZEM_ACM_AUDIO_PIECES=3", "ZEM_FFMPEG=" + late});
    ASSERT_EQ(c.exitCode, 0) << c.err;
    EXPECT_TRUE(ReadStreams(held).audio == ReadStreams(joined).audio);

    // The packets of one encode: the same count and times, the same length, and up to the first join
    // the very same packets.
    const std::vector<AudioPiece> pieces = PlanAudioPieces(12, 44100, 3, 2.0);
    ASSERT_EQ(pieces.size(), 3u);
    const Streams got = ReadStreams(joined), want = ReadStreams(whole);
    ASSERT_EQ(got.audio.size(), want.audio.size());
    ASSERT_FALSE(got.audio.empty());
    for (size_t i = 0; i < got.audio.size(); ++i) {
        ASSERT_NEAR(got.audio[i].pts, want.audio[i].pts, 1e-6) << "packet " << i;
        if (want.audio[i].pts + 1e-6 < pieces[1].keepFrom / 44100.0)
            EXPECT_EQ(got.audio[i].size, want.audio[i].size) << "packet " << i;
    }
    EXPECT_NEAR(got.audio.back().duration, want.audio.back().duration, 1e-6);
    EXPECT_NEAR(got.audio.back().pts + got.audio.back().duration, 12.0, 0.03);

    // Around each join the sound is coded no worse than a one-piece encode codes it anywhere.
    const std::vector<float> reference = DecodedStereo(src, "-ss 1 -t 12");
    const std::vector<float> g = DecodedStereo(joined), w = DecodedStereo(whole);
    ASSERT_EQ(g.size(), w.size());
    ASSERT_GE(reference.size(), g.size() - 2 * 2048);
    constexpr size_t kWindow = 1024;
    const std::vector<double> joinedError = WindowError(g, reference, kWindow);
    const std::vector<double> wholeError = WindowError(w, reference, kWindow);
    ASSERT_GT(joinedError.size(), 100u);
    const double worstWhole = *std::max_element(wholeError.begin() + 1, wholeError.end() - 1);
    EXPECT_GT(worstWhole, 0.0);
    for (size_t k = 1; k < pieces.size(); ++k) {
        const size_t at = static_cast<size_t>(pieces[k].keepFrom) / kWindow;
        for (size_t i = at - 3; i <= at + 3; ++i)
            EXPECT_LE(joinedError[i], worstWhole) << "join " << k << ", window " << i;
    }
}
} // namespace
