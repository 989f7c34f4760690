// acm running the -zm- lines of the re-encoding profiles on small generated clips, each output
// read back with ffprobe: codecs, sizes, frame rates, bit depth, every track with its language,
// subtitles, chapters, tags, the modification time, the MP4 index at the front, and a decode to the
// end that stops at the first error.

#include "AcmTestSupport.h"
#include "ModernTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace acmtest;

namespace {

// Fields in order: name, container format, video encoder, quality, preset, size box, bit depth,
// audio encoder, audio bit rate, extension. The tests read only the name, the format and the
// extension; ModernLine receives the rest. "0x0" stands where sized profiles give a box such as
// "854x480", and the first test expects the source's own 320x180 from it.
const Profile kH264Same{"H.264 Same as source", "mp4", "libx264", "22", "fast", "0x0", "8", "aac", "160", ".mp4"};
const Profile kH264_480{"H.264 480p", "mp4", "libx264", "22", "fast", "854x480", "8", "aac", "160", ".mp4"};
const Profile kH265Same{"H.265 Same as source", "mp4", "libx265", "24", "fast", "0x0", "8", "aac", "160", ".mp4"};
const Profile kAv1Same{
    "AV1 Same as source (WebM)", "webm", "libsvtav1", "30", "8", "0x0", "8", "libopus", "128", ".webm"};
// The "none" video encoder marks an audio-only profile. The first test expects no video stream
// from it, and the cover test expects the picture kept.
const Profile kMp3{"MP3 192k", "mp3", "none", "0", "-", "0x0", "8", "libmp3lame", "192", ".mp3"};

// The stat buffer starts zeroed, so a path stat cannot read gives a zero time rather than garbage.
// Callers compare seconds and nanoseconds separately.
struct timespec ModificationTime(const std::string& path)
{
    struct stat st = {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

// Only reports whether stat succeeds on the path. Refused runs use it to show that no output was
// left behind.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Every frame time of the first video stream, in seconds.
std::vector<double> FrameTimes(const std::string& path)
{
    // "V:0" picks the first video stream that is not an attached picture. "csv=p=0" prints one
    // bare pts_time per packet line with no section prefix.
    const RunResult r = acmtest::Run({"ffprobe", "-v", "error", "-select_streams", "V:0", "-show_entries",
                                      "packet=pts_time", "-of", "csv=p=0", path},
                                     60);
    std::vector<double> times;
    std::istringstream in(r.out);
    // Packets without a timestamp print "N/A" and are skipped, so they add no false zero time.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "N/A")
            times.push_back(std::atof(line.c_str()));
    // Packets come in decode order, which differs from display order when frames are reordered.
    // Sorting makes index i the i-th shown frame in both the source and the output, so the frames
    // can be compared pair by pair.
    std::sort(times.begin(), times.end());
    return times;
}

// Where the last packet of a stream ends, in seconds (Matroska and WebM store no stream length).
double StreamEnd(const std::string& path, const std::string& stream)
{
    // Each line reads "pts,duration". The end is the largest pts plus duration. For example, a
    // last packet at 1.96 lasting 0.04 gives 2.00.
    const RunResult r = acmtest::Run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                      "packet=pts_time,duration_time", "-of", "csv=p=0", path},
                                     60);
    double end = 0;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const auto comma = line.find(',');
        if (comma != std::string::npos)
            end = std::max(end, std::atof(line.c_str()) + std::atof(line.c_str() + comma + 1));
    }
    return end;
}

// The generated sources, made once for the whole suite.
class ModernProfiles : public ::testing::Test
{
protected:
    // The fixture owns this directory from SetUpTestSuite to TearDownTestSuite, so every test in
    // the suite shares it and the sources inside it.
    static TempDir* s_dir;
    static std::string s_full; // video, three audio tracks, a text subtitle, chapters, tags

    // gtest runs this once, before the first test of the suite. Every test that reads s_full
    // depends on it having succeeded.
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        // Both cues fall inside the 2 s clip, so the subtitle track survives the conversion with
        // packets in it.
        WriteFile(s_dir->file("subs.srt"), "1\n00:00:00,200 --> 00:00:01,000\nHello\n\n"
                                           "2\n00:00:01,200 --> 00:00:01,800\nWorld\n");
        // Two chapters of 1000 ms each split the 2 s clip at 1 s. SplitMarksCutTheStretch relies
        // on "Two" starting exactly at 1 s.
        WriteFile(s_dir->file("chapters.txt"), ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\n"
                                               "title=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\n"
                                               "title=Two\n");
        s_full = s_dir->file("full.mkv");
        // Track 2 is 5.1 with side speakers, as AC-3 and DTS sources have it.
        const std::vector<std::string> make = {
            Ffmpeg(),
            "-nostdin",
            "-v",
            "error",
            "-y",
            "-f",
            "lavfi",
            "-i",
            "testsrc=size=320x180:rate=25:duration=2",
            "-f",
            "lavfi",
            "-i",
            "sine=f=440:sample_rate=48000:duration=2",
            "-f",
            "lavfi",
            "-i",
            "aevalsrc=sin(300*2*PI*t)|sin(400*2*PI*t)|sin(500*2*PI*t)|0.1*sin(50*2*PI*t)|sin(600*2*PI*t)|"
            "sin(700*2*PI*t):c=5.1(side):s=48000:d=2",
            "-f",
            "lavfi",
            "-i",
            "sine=f=660:sample_rate=44100:duration=2",
            "-i",
            s_dir->file("subs.srt"),
            "-i",
            s_dir->file("chapters.txt"),
            "-map",
            "0",
            "-map",
            "1",
            "-map",
            "2",
            "-map",
            "3",
            "-map",
            "4",
            "-map_metadata",
            "5",
            "-map_chapters",
            "5",
            "-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            "-c:a",
            "aac",
            "-ac:a:0",
            "2",
            "-c:s",
            "srt",
            "-metadata:s:a:0",
            "language=eng",
            "-metadata:s:a:1",
            "language=fra",
            "-metadata:s:a:2",
            "language=deu",
            "-metadata:s:s:0",
            "language=eng",
            "-metadata",
            "title=A small clip",
            "-metadata",
            "creation_time=2021-05-06T07:08:09Z",
            s_full};
        // Inputs 0 to 3 give the video and three audio tracks, input 4 the subtitle, and input 5
        // the title, creation time and chapters. The mono sine on a:0 becomes stereo through
        // -ac:a:0 2.
        const RunResult r = acmtest::Run(make);
        // A failed ASSERT returns from SetUpTestSuite at once, so the time stamp below is never
        // set and the tests report the error.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // An old recording: its time must show in the output, not the time of the conversion.
        const struct timespec old[2] = {{1620284889, 0}, {1620284889, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, s_full.c_str(), old, 0), 0);
    }
    // Runs once after the last test. The pointer is nulled so nothing later uses the deleted
    // directory.
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // gtest builds a new fixture for each test, so every test gets its own directory.
    // LeftoverWorkFiles then counts only that test's leftovers.
    TempDir dir;
};

// Static members need definitions outside the class. The pointer stays null until SetUpTestSuite
// runs.
TempDir* ModernProfiles::s_dir = nullptr;
std::string ModernProfiles::s_full;

TEST_F(ModernProfiles, EveryReEncodingProfileKeepsWhatItsContainerCarries)
{
    // One row per profile, giving what ffprobe must report for the output of the full clip.
    struct Expected
    {
        Profile profile;
        std::string videoCodec; // empty: no video
        std::string pixelFormat;
        std::string audioCodec;
        // Index-aligned with channels. Its size is the expected number of audio streams, so {""}
        // means one track with no language tag.
        std::vector<std::string> languages; // of the audio tracks, in order ("" when the container keeps none)
        std::vector<int> channels;
        std::string subtitleCodec; // empty: none
        int chapters;
        // True when the output's creation_time must start with the source's stamp. False where the
        // container keeps none.
        bool creationTime;
    };
    const std::vector<std::string> all = {"eng", "fra", "deu"};
    // Matches the source's tracks: eng is stereo (the sine after -ac:a:0 2), fra is six channels
    // (5.1(side)), and deu is the mono 44.1 kHz sine.
    const std::vector<int> allChannels = {2, 6, 1};
    const Expected cases[] = {
        {kH264Same, "h264", "yuv420p", "aac", all, allChannels, "mov_text", 2, true},
        {{"H.264 2160p", "mp4", "libx264", "22", "fast", "3840x2160", "8", "aac", "160", ".mp4"},
         "h264",
         "yuv420p",
         "aac",
         all,
         allChannels,
         "mov_text",
         2,
         true},
        {{"H.264 1080p", "mp4", "libx264", "22", "fast", "1920x1080", "8", "aac", "160", ".mp4"},
         "h264",
         "yuv420p",
         "aac",
         all,
         allChannels,
         "mov_text",
         2,
         true},
        {{"H.264 720p", "mp4", "libx264", "22", "fast", "1280x720", "8", "aac", "160", ".mp4"},
         "h264",
         "yuv420p",
         "aac",
         all,
         allChannels,
         "mov_text",
         2,
         true},
        {kH264_480, "h264", "yuv420p", "aac", all, allChannels, "mov_text", 2, true},
        {kH265Same, "hevc", "yuv420p", "aac", all, allChannels, "mov_text", 2, true},
        {{"H.265 1080p", "mp4", "libx265", "24", "fast", "1920x1080", "8", "aac", "160", ".mp4"},
         "hevc",
         "yuv420p",
         "aac",
         all,
         allChannels,
         "mov_text",
         2,
         true},
        {{"H.265 10-bit Same as source (HDR)", "mp4", "libx265", "24", "fast", "0x0", "10", "aac", "160", ".mp4"},
         "hevc",
         "yuv420p10le",
         "aac",
         all,
         allChannels,
         "mov_text",
         2,
         true},
        {kAv1Same, "av1", "yuv420p", "opus", all, allChannels, "webvtt", 2, true},
        {{"AV1 1080p (WebM)", "webm", "libsvtav1", "30", "8", "1920x1080", "8", "libopus", "128", ".webm"},
         "av1",
         "yuv420p",
         "opus",
         all,
         allChannels,
         "webvtt",
         2,
         true},
        {{"AV1 10-bit Same as source (MKV, HDR)", "matroska", "libsvtav1", "30", "8", "0x0", "10", "libopus", "128",
          ".mkv"},
         "av1",
         "yuv420p10le",
         "opus",
         all,
         allChannels,
         "subrip",
         2,
         true},
        {{"VP9 1080p (WebM)", "webm", "libvpx-vp9", "32", "4", "1920x1080", "8", "libopus", "128", ".webm"},
         "vp9",
         "yuv420p",
         "opus",
         all,
         allChannels,
         "webvtt",
         2,
         true},
        // One track in the single-stream containers; ID3 keeps no language; FLAC and WAV as ffmpeg
        // writes them hold no chapters, WAV no creation time.
        {kMp3, "", "", "mp3", {""}, {2}, "", 2, true},
        {{"AAC 192k (M4A)", "m4a", "none", "0", "-", "0x0", "8", "aac", "192", ".m4a"},
         "",
         "",
         "aac",
         all,
         allChannels,
         "",
         2,
         true},
        {{"Opus 128k", "opus", "none", "0", "-", "0x0", "8", "libopus", "128", ".opus"},
         "",
         "",
         "opus",
         {"eng"},
         {2},
         "",
         2,
         true},
        {{"FLAC (lossless)", "flac", "none", "0", "-", "0x0", "8", "flac", "0", ".flac"},
         "",
         "",
         "flac",
         {""},
         {2},
         "",
         0,
         true},
        {{"WAV (PCM)", "wav", "none", "0", "-", "0x0", "8", "pcm_s16le", "0", ".wav"},
         "",
         "",
         "pcm_s16le",
         {""},
         {2},
         "",
         0,
         false},
    };
    // Read once, after SetUpTestSuite set it. Each output must carry this same time.
    const struct timespec sourceTime = ModificationTime(s_full);
    for (const Expected& c : cases) {
        // Adds the profile name to every failure inside this iteration.
        SCOPED_TRACE(c.profile.name);
        // Profiles that share an extension write to the same path in turn, so each run replaces
        // the file left by the one before.
        const std::string out = dir.file("out" + c.profile.extension);
        // Encoders such as libx265 and libsvtav1 get up to 300 s.
        const RunResult r = acmtest::Run(ModernLine(c.profile, s_full, out), 300);
        // A failed run stops the whole test, so later profiles are not tried.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Probed p(out);
        const std::vector<int> video = p.streams("video");
        if (c.videoCodec.empty()) {
            EXPECT_TRUE(video.empty());
        } else {
            ASSERT_EQ(video.size(), 1u);
            EXPECT_EQ(p.stream(video[0], "codec_name"), c.videoCodec);
            // Even the 2160p, 1080p, 720p and 480p profiles must give 320x180. The source already
            // fits inside each box and is not enlarged.
            EXPECT_EQ(p.stream(video[0], "width"), "320");
            EXPECT_EQ(p.stream(video[0], "height"), "180");
            EXPECT_EQ(p.stream(video[0], "avg_frame_rate"), "25/1");
            EXPECT_EQ(p.stream(video[0], "pix_fmt"), c.pixelFormat);
        }
        const std::vector<int> audio = p.streams("audio");
        // Fatal, because the loop below indexes languages and channels with the audio positions.
        ASSERT_EQ(audio.size(), c.languages.size());
        for (size_t k = 0; k < audio.size(); ++k) {
            EXPECT_EQ(p.stream(audio[k], "codec_name"), c.audioCodec) << "track " << k;
            // An absent tag reads as the empty string, which the rows for MP3, FLAC and WAV
            // expect.
            EXPECT_EQ(p.stream(audio[k], "tags.language"), c.languages[k]) << "track " << k;
            EXPECT_EQ(p.stream(audio[k], "channels"), std::to_string(c.channels[k])) << "track " << k;
        }
        const std::vector<int> subtitles = p.streams("subtitle");
        if (c.subtitleCodec.empty()) {
            EXPECT_TRUE(subtitles.empty());
        } else {
            ASSERT_EQ(subtitles.size(), 1u);
            EXPECT_EQ(p.stream(subtitles[0], "codec_name"), c.subtitleCodec);
            // A kept subtitle track must keep the source's "eng" whatever codec it became.
            EXPECT_EQ(p.stream(subtitles[0], "tags.language"), "eng");
        }
        EXPECT_EQ(p.chapters(), c.chapters);
        EXPECT_EQ(p.tag("title"), "A small clip");
        // rfind with position 0 is a starts-with test, so fractional seconds or a zone suffix
        // after the stamp still match. For WAV the expectation is that it does not match.
        EXPECT_EQ(p.tag("creation_time").rfind("2021-05-06T07:08:09", 0) == 0, c.creationTime)
            << p.tag("creation_time");
        // The output takes the source's modification time to the nanosecond (zero here), not the
        // time of the conversion.
        const struct timespec outTime = ModificationTime(out);
        EXPECT_EQ(outTime.tv_sec, sourceTime.tv_sec);
        EXPECT_EQ(outTime.tv_nsec, sourceTime.tv_nsec);
        // For MP4 and M4A the moov box must come before mdat. Iterators into the same vector
        // compare by position.
        if (c.profile.format == "mp4" || c.profile.format == "m4a") {
            const std::vector<std::string> boxes = TopLevelBoxes(out);
            const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
            const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
            EXPECT_TRUE(moov != boxes.end() && mdat != boxes.end() && moov < mdat) << "the index is not at the front";
        }
        EXPECT_TRUE(DecodesToTheEnd(out));
        // After each run, no temporary work file of the conversion may remain in the test's
        // directory.
        EXPECT_EQ(LeftoverWorkFiles(dir.path()), 0);
    }
}

} // namespace

namespace {

// A 2 s clip of `size` at `rate` with a sound track, for the sizes and turns below.
std::string MakeSized(const TempDir& dir, const std::string& name, const std::string& size, double seconds,
                      const std::vector<std::string>& extra = {})
{
    // Options in extra go after the encoders and before the output path, since ffmpeg applies
    // options to the file that follows them.
    const std::string path = dir.file(name);
    // std::to_string(0.2) gives "0.200000", which lavfi takes as a duration. The sine uses its
    // default frequency.
    std::vector<std::string> a = {Ffmpeg(),
                                  "-nostdin",
                                  "-v",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "testsrc=size=" + size + ":rate=25:duration=" + std::to_string(seconds),
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "sine=sample_rate=48000:duration=" + std::to_string(seconds),
                                  "-c:v",
                                  "libx264",
                                  "-preset",
                                  "ultrafast",
                                  "-c:a",
                                  "aac"};
    a.insert(a.end(), extra.begin(), extra.end());
    a.push_back(path);
    // EXPECT rather than ASSERT, since a fatal assertion cannot return a value. The path is
    // returned even when the run failed, and later checks then fail on it.
    EXPECT_EQ(acmtest::Run(a).exitCode, 0) << path;
    return path;
}

TEST_F(ModernProfiles, SizesFitTheBoxEvenAndUpright)
{
    // 3840x2160 into the 854x480 box: the height sets the scale (480/2160), giving a width of
    // 853.3, which must become the even 854.
    const std::string uhd = MakeSized(dir, "uhd.mp4", "3840x2160", 0.2); // a few 4K frames are enough
    // 1919x1079 already fits both the source size and the 1080p box. Each side must drop to the
    // even 1918x1078 rather than be scaled.
    const std::string odd = MakeSized(dir, "odd.mp4", "1919x1079", 0.2);
    const std::string portrait = MakeSized(dir, "portrait.mp4", "360x640", 1);
    // A phone's landscape sensor held upright: stored 320x180, shown turned by a quarter.
    const std::string stored = MakeSized(dir, "stored.mp4", "320x180", 1);
    const std::string turned = dir.file("turned.mp4");
    // The stream is copied and only the rotation tag is added, so the stored 320x180 picture is
    // shown as 180x320.
    ASSERT_EQ(acmtest::Run({Ffmpeg(), "-nostdin", "-v", "error", "-y", "-i", stored, "-c", "copy", "-metadata:s:v:0",
                            "rotate=90", turned})
                  .exitCode,
              0);
    const Profile av1_1080{"AV1 1080p (WebM)", "webm", "libsvtav1", "30",  "8",
                           "1920x1080",        "8",    "libopus",   "128", ".webm"};
    const Profile h264_720{"H.264 720p", "mp4", "libx264", "22", "fast", "1280x720", "8", "aac", "160", ".mp4"};
    struct Case
    {
        std::string source;
        Profile profile;
        std::string width, height;
    };
    // The portrait 360x640 fits inside the 1280x720 box and must stay as it is. The turned clip
    // must come out stored upright as 180x320 for both encoders.
    const Case cases[] = {
        {uhd, kH264_480, "854", "480"},     {odd, kH264Same, "1918", "1078"},  {odd, av1_1080, "1918", "1078"},
        {portrait, h264_720, "360", "640"}, {turned, kH264Same, "180", "320"}, {turned, av1_1080, "180", "320"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " through " + c.profile.name);
        // One name per extension, reused by the cases that share it.
        const std::string out = dir.file("sized" + c.profile.extension);
        const RunResult r = acmtest::Run(ModernLine(c.profile, c.source, out), 300);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Probed p(out);
        // at(0) throws when there is no video stream, and gtest reports the exception as a failure
        // of this test.
        const int v = p.streams("video").at(0);
        EXPECT_EQ(p.stream(v, "width"), c.width);
        EXPECT_EQ(p.stream(v, "height"), c.height);
        // Square pixels: the size change must not be carried as a stretched aspect ratio.
        EXPECT_EQ(p.stream(v, "sample_aspect_ratio"), "1:1");
        // Turned once, by ffmpeg: a player must not turn the upright picture again.
        EXPECT_EQ(p.stream(v, "side_data_list.side_data.0.rotation"), "");
        EXPECT_TRUE(DecodesToTheEnd(out));
    }
}

// Phone footage: frames at uneven times. Every frame keeps its time, so the picture ends where the
// sound does. (A 3 s clip: what holds for its frames holds for a long one, as no rate is imposed.)
TEST_F(ModernProfiles, VariableFrameRateKeepsEveryFrameAtItsTime)
{
    std::vector<std::string> make = ClipRecipe("vfr", 3, "320x180", 30);
    const std::string src = dir.file("vfr.mp4");
    // The output path goes last in the recipe, after its options.
    make.push_back(src);
    ASSERT_EQ(acmtest::Run(make).exitCode, 0);
    const std::vector<double> before = FrameTimes(src);
    // Guards against a source too short for the frame-by-frame comparison to mean anything.
    ASSERT_GT(before.size(), 40u);
    for (const Profile& profile : {kH264Same, kAv1Same}) {
        SCOPED_TRACE(profile.name);
        const std::string out = dir.file("vfr-out" + profile.extension);
        const RunResult r = acmtest::Run(ModernLine(profile, src, out), 300);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<double> after = FrameTimes(out);
        // Equal counts: no frame was dropped or duplicated to reach a fixed rate.
        ASSERT_EQ(after.size(), before.size());
        // At 1/30 s per frame, the tolerance of half a frame is about 0.0167 s. Times are taken
        // from each file's first frame, so a shifted start does not count.
        const double frame = 1.0 / 30;
        for (size_t i = 0; i < after.size(); ++i)
            ASSERT_NEAR(after[i] - after[0], before[i] - before[0], frame / 2) << "frame " << i;
        // The sound ends where it did, beside the picture's last frame: within a video frame, plus the
        // padding of the encoder's last audio frame (1024 samples at most), which packets count.
        EXPECT_NEAR(StreamEnd(out, "a:0"), StreamEnd(src, "a:0"), frame + 1024.0 / 48000);
        EXPECT_NEAR(StreamEnd(out, "V:0"), StreamEnd(src, "V:0"), frame);
        EXPECT_TRUE(DecodesToTheEnd(out));
    }
}

TEST_F(ModernProfiles, SourcesWithoutVideoOrSound)
{
    const std::string sound = dir.file("sound.mp3");
    // Fatal, because the refusals below only mean something with valid one-track sources.
    ASSERT_TRUE(MakeClip(sound, "a", 1));
    const std::string silent = dir.file("silent.mp4");
    ASSERT_TRUE(MakeClip(silent, "v", 1));

    // A video profile for a sound file: refused with the words the engine uses, and no file left.
    const std::string out = dir.file("out.mp4");
    // A file already at the output path, so the check below shows a refused run leaves nothing
    // there, not even the old file.
    WriteFile(out, "an older file of the same name");
    RunResult r = acmtest::Run(ModernLine(kH264Same, sound, out), 60);
    EXPECT_EQ(r.exitCode, 1);
    // The whole of stderr is compared: the prefix, the bare file name and the trailing newline.
    EXPECT_EQ(r.err, "acm: sound.mp3 holds no video; choose an audio-only profile (To Audio only) for it\n");
    EXPECT_FALSE(Exists(out));

    // No sound: the video alone.
    r = acmtest::Run(ModernLine(kAv1Same, silent, dir.file("silent.webm")), 120);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Probed p(dir.file("silent.webm"));
    EXPECT_EQ(p.streams("video").size(), 1u);
    EXPECT_TRUE(p.streams("audio").empty());

    // An audio-only profile with a silent source is refused in the same way, with the wording
    // checked only in part.
    r = acmtest::Run(ModernLine(kMp3, silent, dir.file("silent.mp3")), 60);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("silent.mp4 holds no audio"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir.file("silent.mp3")));
}

TEST_F(ModernProfiles, ALineMixedWithLegacyOptionsIsRefused)
{
    std::vector<std::string> line = ModernLine(kH264Same, s_full, dir.file("mixed.mp4"));
    // The legacy option goes two places before the end of the line, among its options rather than
    // after them.
    line.insert(line.end() - 2, {"-b", "1000k"});
    const RunResult r = acmtest::Run(line, 60);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("option '-b' cannot be used with the -zm- options"), std::string::npos) << r.err;
    // The refusal comes before any output is written.
    EXPECT_FALSE(Exists(dir.file("mixed.mp4")));
}

// The split marks: the stretch between them, with the chapters moved along.
TEST_F(ModernProfiles, SplitMarksCutTheStretch)
{
    const std::string out = dir.file("cut.mkv");
    const Profile av1Mkv{"AV1 10-bit Same as source (MKV, HDR)",
                         "matroska",
                         "libsvtav1",
                         "30",
                         "8",
                         "0x0",
                         "10",
                         "libopus",
                         "128",
                         ".mkv"};
    // The extra arguments select the stretch from 1.0 s to 1.8 s of the full clip.
    const RunResult r = acmtest::Run(ModernLine(av1Mkv, s_full, out, {"-ss", "00:00:01", "-t", "0.8"}), 120);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Probed p(out);
    // 0.8 s within 0.1 s: the cut may move to a nearby frame or audio packet.
    EXPECT_NEAR(std::atof(p.get("format.duration").c_str()), 0.8, 0.1);
    // Cutting keeps all three audio tracks.
    EXPECT_EQ(p.streams("audio").size(), 3u);
    ASSERT_GE(p.chapters(), 1);
    // The second chapter began 1 s in: at the start of the stretch.
    EXPECT_EQ(p.get("chapters.chapter." + std::to_string(p.chapters() - 1) + ".tags.title"), "Two");
    EXPECT_TRUE(DecodesToTheEnd(out));
}

} // namespace

namespace {

// A Matroska file holding one DVD subtitle (a 4x2 picture shown from 0.5 s for about a second):
// ffmpeg cannot make picture subtitles from text, so the packet is written here.
bool MakeDvdSubtitleFile(const std::string& path)
{
    // Size, offset of the control sequences, the two fields' run-length lines (4 pixels of colour
    // 1 each), then "show" with colours, contrast, area and field offsets, and "hide" 100 ticks later.
    const std::vector<uint8_t> spu = {0x00, 0x24, 0x00, 0x06, 0x11, 0x11,
                                      // at 0: next block at 30; show; colours; contrast; area 0..3 x 0..1; fields
                                      0x00, 0x00, 0x00, 0x1e, 0x01, 0x03, 0x32, 0x10, 0x04, 0xff, 0xf0, 0x05, 0x00,
                                      0x00, 0x03, 0x00, 0x00, 0x01, 0x06, 0x00, 0x04, 0x00, 0x05, 0xff,
                                      // at 100 ticks: last block; hide
                                      0x00, 0x64, 0x00, 0x1e, 0x02, 0xff};
    AVFormatContext* ctx = nullptr;
    // Nothing is allocated yet when this fails, so returning at once leaves nothing to free.
    if (avformat_alloc_output_context2(&ctx, nullptr, "matroska", path.c_str()) < 0)
        return false;
    AVStream* st = avformat_new_stream(ctx, nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    st->codecpar->codec_id = AV_CODEC_ID_DVD_SUBTITLE;
    // The picture subtitle takes the full clip's 320x180 frame size, so it fits that video when
    // the two are put together.
    st->codecpar->width = 320;
    st->codecpar->height = 180;
    st->time_base = {1, 1000};
    av_dict_set(&st->metadata, "language", "fra", 0);
    // The header is written only if the file opened. The && stops at the first failure.
    bool ok = avio_open(&ctx->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(ctx, nullptr) >= 0;
    if (ok) {
        AVPacket* pkt = av_packet_alloc();
        // av_new_packet allocates the payload plus the library's padding, so the copy below fits
        // exactly.
        ok = av_new_packet(pkt, static_cast<int>(spu.size())) == 0;
        if (ok) {
            std::copy(spu.begin(), spu.end(), pkt->data);
            // The time base is read after avformat_write_header, because the muxer may have
            // changed it. The 500 ms start and 1000 ms length are rescaled into whatever it chose.
            pkt->pts = pkt->dts = av_rescale_q(500, {1, 1000}, st->time_base);
            pkt->duration = av_rescale_q(1000, {1, 1000}, st->time_base);
            pkt->stream_index = 0;
            // Every subtitle packet is a key packet, so readers can start at it.
            pkt->flags |= AV_PKT_FLAG_KEY;
            // The trailer is written only if the packet was. Either failure makes the function
            // return false.
            ok = av_interleaved_write_frame(ctx, pkt) >= 0 && av_write_trailer(ctx) >= 0;
        }
        av_packet_free(&pkt);
    }
    // Runs on success and failure alike. avio_closep also nulls ctx->pb before the context is
    // freed.
    avio_closep(&ctx->pb);
    // Frees the context together with the stream created above.
    avformat_free_context(ctx);
    return ok;
}

TEST_F(ModernProfiles, PictureSubtitlesOnlyWhereTheContainerTakesThem)
{
    const std::string pictures = dir.file("pictures.mkv");
    // Fatal, because every later step reads this file.
    ASSERT_TRUE(MakeDvdSubtitleFile(pictures));
    const std::string src = dir.file("with-pictures.mkv");
    // The text subtitles of the full clip, then the picture ones.
    const RunResult made =
        acmtest::Run({Ffmpeg(), "-nostdin", "-v",    "error", "-y",  "-i",   s_full, "-i", pictures, "-map",
                      "0:v",    "-map",     "0:a:0", "-map",  "0:s", "-map", "1:s",  "-c", "copy",   src});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const std::string mp4 = dir.file("pictures.mp4");
    RunResult r = acmtest::Run(ModernLine(kH264Same, src, mp4), 120);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Leaving out a track the container cannot hold is a note, not a failure; the run still exits
    // 0.
    EXPECT_NE(r.err.find("note: subtitle track 2 (dvd_subtitle, fra) left out: subtitles made of pictures cannot go "
                         "into the mp4 container"),
              std::string::npos)
        << r.err;
    const Probed inMp4(mp4);
    // Only the text track reaches MP4, converted to mov_text.
    ASSERT_EQ(inMp4.streams("subtitle").size(), 1u);
    EXPECT_EQ(inMp4.stream(inMp4.streams("subtitle")[0], "codec_name"), "mov_text");
    EXPECT_TRUE(DecodesToTheEnd(mp4));

    const Profile av1Mkv{"AV1 10-bit Same as source (MKV, HDR)",
                         "matroska",
                         "libsvtav1",
                         "30",
                         "8",
                         "0x0",
                         "10",
                         "libopus",
                         "128",
                         ".mkv"};
    const std::string mkv = dir.file("pictures-out.mkv");
    r = acmtest::Run(ModernLine(av1Mkv, src, mkv), 120);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Probed inMkv(mkv);
    const std::vector<int> subtitles = inMkv.streams("subtitle");
    // Matroska takes both, in the source's order. The picture track keeps its codec and its "fra"
    // language.
    ASSERT_EQ(subtitles.size(), 2u);
    EXPECT_EQ(inMkv.stream(subtitles[0], "codec_name"), "subrip");
    EXPECT_EQ(inMkv.stream(subtitles[1], "codec_name"), "dvd_subtitle");
    EXPECT_EQ(inMkv.stream(subtitles[1], "tags.language"), "fra");
}

} // namespace

namespace {

// The stop key acts on a re-encoding as on any conversion: what was converted stays, playable, with
// every track and the index at the front.
TEST_F(ModernProfiles, QuitKeyKeepsWhatWasConverted)
{
    // The 30 s source is long enough that the stop arrives well before the natural end.
    const std::string src = MakeSized(dir, "long.mkv", "320x180", 30);
    for (const Profile& slow :
         // AV1 at a middle preset: the frames its look-ahead holds are flushed after the stop, well
         // within the time a stop is given before it is forced even on a loaded machine.
         {Profile{"AV1", "webm", "libsvtav1", "30", "6", "0x0", "8", "libopus", "128", ".webm"},
          Profile{"slow H.264", "mp4", "libx264", "22", "placebo", "0x0", "8", "aac", "160", ".mp4"}}) {
        SCOPED_TRACE(slow.name);
        const std::string out = dir.file("stopped" + slow.extension);
        Child acm(ModernLine(slow, src, out));
        ASSERT_TRUE(acm.started());
        // Waits up to 120 s for progress text containing "time=1" before sending the key, so some
        // output already exists.
        ASSERT_TRUE(acm.waitForOutput([](const std::string& o) { return o.find("time=1") != std::string::npos; }, 120))
            << acm.out() << acm.err();
        // The explicit length of 10 keeps the nine NUL bytes after "q". A plain literal would end
        // at the first NUL.
        acm.writeStdin(std::string("q\0\0\0\0\0\0\0\0\0", 10));
        const int status = acm.wait(30);
        // kRunning from wait(30) means the process outlived the 30 s allowed after the key.
        ASSERT_NE(status, Child::kRunning) << "acm did not end after the quit key";
        // A stop by the key counts as a success.
        EXPECT_EQ(status, 0) << acm.err();
        const Probed p(out);
        EXPECT_EQ(p.streams("video").size(), 1u);
        EXPECT_EQ(p.streams("audio").size(), 1u);
        const double length = std::atof(p.get("format.duration").c_str());
        // Between 0.5 s and 25 s: some of the source was converted, but less than all 30 s.
        EXPECT_GT(length, 0.5);
        EXPECT_LT(length, 25);
        if (slow.format == "mp4") {
            const std::vector<std::string> boxes = TopLevelBoxes(out);
            // Even after a stop, the MP4 index must come before the media data.
            EXPECT_LT(std::find(boxes.begin(), boxes.end(), "moov"), std::find(boxes.begin(), boxes.end(), "mdat"));
        }
        EXPECT_TRUE(DecodesToTheEnd(out));
        EXPECT_EQ(LeftoverWorkFiles(dir.path()), 0);
    }
}

} // namespace

namespace {

// A song's cover picture stays with the sound where the container stores one.
TEST_F(ModernProfiles, ASongsCoverStaysWhereTheContainerKeepsOne)
{
    const std::string cover = dir.file("cover.jpg");
    const std::string song = dir.file("song.mp3");
    // A single 200x200 test frame as a JPEG, used as the cover.
    ASSERT_EQ(acmtest::Run({Ffmpeg(), "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=200x200:duration=0.04", "-frames:v", "1", cover})
                  .exitCode,
              0);
    // Input 1 is the JPEG copied as a second stream and marked attached_pic, so the MP3 carries it
    // as its cover.
    ASSERT_EQ(acmtest::Run({Ffmpeg(),
                            "-nostdin",
                            "-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=duration=2",
                            "-i",
                            cover,
                            "-map",
                            "0",
                            "-map",
                            "1",
                            "-c:a",
                            "libmp3lame",
                            "-c:v",
                            "copy",
                            "-disposition:v",
                            "attached_pic",
                            song})
                  .exitCode,
              0);
    struct Case
    {
        Profile profile;
        bool keepsCover;
    };
    // MP3, M4A and FLAC can store a cover; Opus and WAV as written here cannot.
    const Case cases[] = {
        {kMp3, true},
        {{"AAC 192k (M4A)", "m4a", "none", "0", "-", "0x0", "8", "aac", "192", ".m4a"}, true},
        {{"FLAC (lossless)", "flac", "none", "0", "-", "0x0", "8", "flac", "0", ".flac"}, true},
        {{"Opus 128k", "opus", "none", "0", "-", "0x0", "8", "libopus", "128", ".opus"}, false},
        {{"WAV (PCM)", "wav", "none", "0", "-", "0x0", "8", "pcm_s16le", "0", ".wav"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.name);
        const std::string out = dir.file("song-out" + c.profile.extension);
        const RunResult r = acmtest::Run(ModernLine(c.profile, song, out), 60);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Probed p(out);
        EXPECT_EQ(p.streams("audio").size(), 1u);
        const std::vector<int> pictures = p.streams("video");
        // Fatal, so pictures[0] is valid in the branch below.
        ASSERT_EQ(pictures.size(), c.keepsCover ? 1u : 0u);
        if (c.keepsCover) {
            EXPECT_EQ(p.stream(pictures[0], "disposition.attached_pic"), "1");
            // The JPEG must pass through as mjpeg, with the cover mark kept.
            EXPECT_EQ(p.stream(pictures[0], "codec_name"), "mjpeg");
        } else {
            // Dropping the cover must be reported in stderr while the run still succeeds.
            EXPECT_NE(r.err.find("the cover picture is left out"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(DecodesToTheEnd(out));
    }
    // A cover is not a video: a video profile refuses the song.
    const RunResult r = acmtest::Run(ModernLine(kH264Same, song, dir.file("song.mp4")), 60);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("song.mp3 holds no video"), std::string::npos) << r.err;
}

} // namespace
