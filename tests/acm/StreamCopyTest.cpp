// Which streams a copy into another container keeps, changes or leaves out, where it starts and how
// long it runs; and the keyframe a cut starts at, found in a real file.

#include "StreamCopy.h"
#include "engine/AvKeyframe.h"
#include "engine/AvProbe.h"

#include "AcmTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Args = std::vector<std::string>;

std::string Joined(const Args& args)
{
    std::string s;
    for (const auto& a : args)
        s += (s.empty() ? "" : " ") + a;
    return s;
}

std::string Notes(const StreamCopyPlan& plan)
{
    std::string s;
    for (const auto& n : plan.notes)
        s += n + "\n";
    return s;
}

// A stream as the probe describes it; its index is its place in the request.
AvStreamInfo S(const std::string& kind, const std::string& codec, int channels = 0, bool picture = false)
{
    AvStreamInfo s;
    s.kind = kind;
    s.codec = codec;
    s.channels = channels;
    s.attachedPicture = picture;
    s.imageSubtitle = codec == "dvd_subtitle" || codec == "hdmv_pgs_subtitle";
    return s;
}

const std::vector<AvStreamInfo> kFilm = {
    S("video", "h264"),       S("audio", "aac", 2),         S("audio", "ac3", 6),
    S("subtitle", "subrip"),  S("subtitle", "dvd_subtitle"), S("attachment", "ttf"),
    S("video", "mjpeg", 0, true),
};

StreamCopyRequest Request(const std::string& format, const std::string& output, std::vector<AvStreamInfo> streams)
{
    StreamCopyRequest r;
    r.format = format;
    r.outputPath = output;
    r.sourceName = "film.mkv";
    for (size_t i = 0; i < streams.size(); ++i)
        streams[i].index = static_cast<int>(i);
    r.streams = std::move(streams);
    return r;
}

TEST(StreamCopy, EachContainerKeepsWhatItCanHold)
{
    struct Case
    {
        const char* name;
        StreamCopyRequest request;
        const char* muxer;
        const char* streamArgs; // the output arguments up to the first option after the codecs
        const char* notes;      // each note's start, in order, ";"-separated
    };
    const std::vector<AvStreamInfo> mkvAudio = {S("video", "h264"), S("audio", "pcm_s16le", 2), S("audio", "truehd", 6),
                                                S("subtitle", "ass"), S("audio", "flac", 2)};
    const Case cases[] = {
        {"everything into MKV",
         Request("matroska", "/o/x.mkv", kFilm),
         "matroska",
         "-map 0:0 -map 0:1 -map 0:2 -map 0:3 -map 0:4 -map 0:5 -map 0:6 -c copy",
         ""},
        {"into MP4: text subtitles become mov_text, image subtitles and fonts stay out",
         Request("mp4", "/o/x.mp4", kFilm),
         "mp4",
         "-map 0:0 -map 0:1 -map 0:2 -map 0:3 -map 0:6 -c copy -c:3 mov_text",
         "subtitle track 2 (dvd_subtitle) left out: the mp4 container cannot hold image subtitles;"
         "attachment stream 5 (ttf) left out;"},
        {"into MP4: audio it cannot hold is re-encoded, 5.1 at a 5.1 rate",
         Request("mp4", "/o/x.mp4", mkvAudio),
         "mp4",
         "-map 0:0 -map 0:1 -map 0:2 -map 0:3 -map 0:4 -c copy -c:1 aac -b:1 160k -c:2 aac -b:2 400k "
         "-c:3 mov_text -movflags +faststart -strict experimental",
         "audio track 1 (pcm_s16le) cannot be kept as it is in the mp4 container, re-encoded as aac 160k;"
         "audio track 2 (truehd) cannot be kept as it is in the mp4 container, re-encoded as aac 400k;"},
        {"into MKV: ASS stays ASS, mov_text becomes SRT",
         Request("matroska", "/o/x.mkv", {S("video", "h264"), S("subtitle", "ass"), S("subtitle", "mov_text")}),
         "matroska",
         "-map 0:0 -map 0:1 -map 0:2 -c copy -c:2 srt",
         ""},
        {"the same container is the output's extension",
         Request("same", "/o/clip.webm", {S("video", "vp9"), S("audio", "opus", 2), S("subtitle", "subrip")}),
         "webm",
         "-map 0:0 -map 0:1 -map 0:2 -c copy -c:2 webvtt",
         ""},
        {"an AVI keeps its streams, has no place for subtitles",
         Request("same", "/o/old.avi", {S("video", "mpeg4"), S("audio", "mp3", 2), S("subtitle", "subrip")}),
         "avi",
         "-map 0:0 -map 0:1 -c copy",
         "subtitle track 1 (subrip) left out: the avi container cannot hold these subtitles;"},
        {"a cover picture MP4 cannot hold, and data streams, stay out",
         Request("mp4", "/o/x.mp4", {S("audio", "aac", 2), S("video", "bmp", 0, true), S("data", "bin_data")}),
         "mp4",
         "-map 0:0 -c copy",
         "cover picture (bmp) left out: the mp4 container cannot hold it;data stream 2 (bin_data) left out;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StreamCopyPlan plan = PlanStreamCopy(c.request);
        ASSERT_TRUE(plan.ok) << plan.error;
        EXPECT_EQ(plan.muxer, c.muxer);
        const std::string args = Joined(plan.outputArgs);
        EXPECT_EQ(args.substr(0, std::string(c.streamArgs).size()), c.streamArgs) << args;
        std::string expectedNotes = c.notes;
        for (auto& ch : expectedNotes)
            ch = ch == ';' ? '\n' : ch;
        EXPECT_EQ(Notes(plan), expectedNotes);
        EXPECT_EQ(plan.outVideo, c.request.streams.front().kind == "video");
        EXPECT_EQ(plan.outAudio, std::any_of(c.request.streams.begin(), c.request.streams.end(),
                                             [](const AvStreamInfo& s) { return s.kind == "audio"; }));
        EXPECT_EQ(args.find("+faststart") != std::string::npos, std::string(c.muxer) == "mp4");
    }
}

TEST(StreamCopy, RefusesWhatCannotBeCopied)
{
    struct Case
    {
        const char* name;
        StreamCopyRequest request;
        const char* error;
    };
    StreamCopyRequest noAudio = Request("mp4", "/o/x.mp4", {S("audio", "aac", 2)});
    noAudio.audio = "none";
    const Case cases[] = {
        {"video MP4 cannot hold", Request("mp4", "/o/x.mp4", {S("video", "theora"), S("audio", "vorbis", 2)}),
         "film.mkv: its theora video cannot be kept as it is in the mp4 container; keep it in MKV, or choose a "
         "profile that re-encodes it"},
        {"an output name without a known container", Request("same", "/o/x.qqq", kFilm),
         "no container is known for the output name '/o/x.qqq'"},
        {"nothing left to keep", noAudio, "film.mkv has no stream to keep"},
        {"only a cover picture", Request("matroska", "/o/x.mkv", {S("video", "mjpeg", 0, true)}),
         "film.mkv has no stream to keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StreamCopyPlan plan = PlanStreamCopy(c.request);
        EXPECT_FALSE(plan.ok);
        EXPECT_EQ(plan.error, c.error);
    }
}

TEST(StreamCopy, StartsAtTheKeyframeAndKeepsTheEndMark)
{
    StreamCopyRequest r = Request("mp4", "/o/x.mp4", {S("video", "h264"), S("audio", "aac", 2)});
    r.startSeconds = 4;
    r.lengthSeconds = 3;
    r.cutMicros = 2021000;
    StreamCopyPlan plan = PlanStreamCopy(r);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(Joined(plan.inputArgs), "-ss 2.021000");
    const std::string args = Joined(plan.outputArgs);
    EXPECT_NE(args.find("-copypriorss 0"), std::string::npos) << args;
    EXPECT_NE(args.find("-t 4.979 "), std::string::npos) << args; // to 7 s, where the end mark is
    EXPECT_DOUBLE_EQ(plan.cutSeconds, 2.021);
    EXPECT_EQ(CutTimesLine(plan.cutSeconds, 4, 4.98),
              "streams copied from 2.021 s to 7.001 s of the source (the copy starts at the keyframe before the "
              "start mark 4 s)");

    // No start mark: nothing to seek, to the end of the source.
    r.startSeconds = 0;
    r.lengthSeconds = -1;
    r.cutMicros = 0;
    plan = PlanStreamCopy(r);
    EXPECT_TRUE(plan.inputArgs.empty());
    EXPECT_EQ(Joined(plan.outputArgs).find("-t "), std::string::npos);
    EXPECT_EQ(CutTimesLine(0, 0, 10), "streams copied from 0 s to 10 s of the source");
}

// The keyframes of a clip made with one every second (25 frames), read back from the file itself.
std::vector<double> KeyframeTimes(const std::string& path)
{
    const auto r = acmtest::Run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                 "packet=pts_time,flags", "-of", "csv=p=0", path});
    std::vector<double> keys;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.find(",K") != std::string::npos)
            keys.push_back(std::stod(line));
    return keys;
}

// Room for an MP4's index at the front: enough for any index the kept packets can need, little more
// than that for a film, less for a cut, and none when a stream's packets cannot be counted.
TEST(StreamCopy, KeepsRoomAtTheFrontForAnIndexItCanBound)
{
    auto counted = [](const std::string& kind, const std::string& codec, long long frames) {
        AvStreamInfo s = S(kind, codec, kind == "audio" ? 2 : 0);
        s.frames = frames;
        s.sampleRate = kind == "audio" ? 48000 : 0;
        return s;
    };
    // Ten minutes of 25 fps H.264 and 48 kHz AAC, as an MP4 source counts them.
    const std::vector<AvStreamInfo> film = {counted("video", "h264", 15000), counted("audio", "aac", 28170)};
    const long long whole = MoovReserveBytes(film, 600, 600, 0);
    // ffmpeg wrote a 430,413-byte index for such a copy; the room may waste a little over a megabyte.
    EXPECT_GE(whole, 430413);
    EXPECT_LE(whole, 2 * 1024 * 1024);
    EXPECT_LT(MoovReserveBytes(film, 600, 60, 0), whole / 4);
    EXPECT_GT(MoovReserveBytes(film, 600, 600, 40), whole);

    // A Matroska source counts nothing: the rates stand in, with room to spare.
    std::vector<AvStreamInfo> mkv = {counted("video", "h264", 0), counted("audio", "aac", 0)};
    mkv[0].frameRate = 25;
    mkv[1].frameSamples = 1024;
    EXPECT_GE(MoovReserveBytes(mkv, 600, 600, 0), whole);
    EXPECT_LE(MoovReserveBytes(mkv, 600, 600, 0), 2 * whole);

    struct Case
    {
        const char* name;
        std::vector<AvStreamInfo> kept;
        double sourceSeconds;
    };
    const Case unbounded[] = {
        {"subtitles without a count", {film[0], counted("subtitle", "subrip", 0)}, 600},
        {"a cover picture, which MP4 keeps inside the index", {film[1], S("video", "mjpeg", 0, true)}, 600},
        {"a video without a count or a rate", {counted("video", "h264", 0)}, 600},
        {"a sound without a count or packet size", {counted("audio", "pcm_s16le", 0)}, 600},
        {"a source of unknown length", film, 0},
        {"more index than is worth padding for", {counted("video", "h264", 5000000)}, 100 * 3600},
    };
    for (const Case& c : unbounded) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MoovReserveBytes(c.kept, c.sourceSeconds, c.sourceSeconds, 0), 0);
    }

    // The plan keeps the room where it can bound the index, and moves the index where it cannot.
    StreamCopyRequest r = Request("mp4", "/o/x.mp4", film);
    r.sourceSeconds = 600;
    StreamCopyPlan plan = PlanStreamCopy(r);
    ASSERT_TRUE(plan.ok) << plan.error;
    EXPECT_NE(Joined(plan.outputArgs).find("-moov_size " + std::to_string(whole)), std::string::npos);
    EXPECT_EQ(Joined(plan.outputArgs).find("faststart"), std::string::npos);
    // A short copy (here the film's first two minutes) costs little to read again and gets no padding.
    StreamCopyRequest shortCopy = r;
    shortCopy.lengthSeconds = 120;
    const std::string shortArgs = Joined(PlanStreamCopy(shortCopy).outputArgs);
    EXPECT_EQ(shortArgs.find("-moov_size"), std::string::npos) << shortArgs;
    EXPECT_NE(shortArgs.find("-movflags +faststart"), std::string::npos) << shortArgs;
    ASSERT_TRUE(MoveIndexAfterTheCopy(&plan.outputArgs));
    EXPECT_EQ(Joined(plan.outputArgs).find("-moov_size"), std::string::npos);
    EXPECT_NE(Joined(plan.outputArgs).find("-movflags +faststart"), std::string::npos);
    EXPECT_FALSE(MoveIndexAfterTheCopy(&plan.outputArgs));
}

TEST(StreamCopy, FindsTheKeyframeAtOrBeforeTheStart)
{
    acmtest::TempDir dir;
    for (const char* ext : {".mp4", ".mkv", ".ts"}) {
        SCOPED_TRACE(ext);
        const std::string clip = dir.file(std::string("clip") + ext);
        ASSERT_TRUE(acmtest::MakeClip(clip, "va", 5, "160x120", 25)); // -g 10: a keyframe every 0.4 s
        const std::vector<double> keys = KeyframeTimes(clip);
        ASSERT_GE(keys.size(), 10u);
        // ffprobe's times are the stream's own; the cut's count from the file's start.
        const auto format = acmtest::Run({"ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of",
                                          "csv=p=0", clip});
        const double fileStart = std::stod(format.out);
        for (double start : {0.0, 0.1, 1.0, 1.2, 2.79, 4.9}) {
            SCOPED_TRACE(start);
            const AvKeyframe k = AvKeyframeAtOrBefore(clip, start);
            ASSERT_TRUE(k.ok) << k.error;
            double expected = keys.front() - fileStart; // before the first keyframe: the first
            for (double t : keys)
                if (t - fileStart <= start + 1e-6)
                    expected = t - fileStart;
            EXPECT_NEAR(k.micros / 1e6, expected, 0.001);
        }
    }
    EXPECT_FALSE(AvKeyframeAtOrBefore(dir.file("none.mp4"), 1).ok);
}

} // namespace
