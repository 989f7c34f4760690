// acm running the -zm- lines of the re-encoding profiles on small generated clips, each output
// read back with ffprobe: codecs, sizes, frame rates, bit depth, every track with its language,
// subtitles, chapters, tags, the modification time, the MP4 index at the front, and a decode to the
// end that stops at the first error.

#include "AcmTestSupport.h"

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

// The -zm- values of one profile, as the engine writes them.
struct Profile
{
    std::string name;
    std::string format, video, crf, preset, box, depth, audio, kbps;
    std::string extension;
};

const Profile kH264Same{"H.264 Same as source", "mp4", "libx264", "22", "fast", "0x0", "8", "aac", "160", ".mp4"};
const Profile kH264_480{"H.264 480p", "mp4", "libx264", "22", "fast", "854x480", "8", "aac", "160", ".mp4"};
const Profile kH265Same{"H.265 Same as source", "mp4", "libx265", "24", "fast", "0x0", "8", "aac", "160", ".mp4"};
const Profile kAv1Same{
    "AV1 Same as source (WebM)", "webm", "libsvtav1", "30", "8", "0x0", "8", "libopus", "128", ".webm"};
const Profile kMp3{"MP3 192k", "mp3", "none", "0", "-", "0x0", "8", "libmp3lame", "192", ".mp3"};

std::vector<std::string> ModernLine(const Profile& p, const std::string& in, const std::string& out,
                                    const std::vector<std::string>& marks = {})
{
    std::vector<std::string> a =
        AcmArgs({"-i", in, "-zm-format", p.format, "-zm-video", p.video, "-zm-crf", p.crf, "-zm-preset", p.preset,
                 "-zm-box", p.box, "-zm-depth", p.depth, "-zm-audio", p.audio, "-zm-abitrate", p.kbps});
    a.insert(a.end(), marks.begin(), marks.end());
    a.insert(a.end(), {"-y", out});
    return a;
}

// What ffprobe says of a file, in its flat layout ("streams.stream.0.codec_name" -> "h264").
class Probed
{
public:
    explicit Probed(const std::string& path, const std::string& extra = "")
    {
        std::vector<std::string> a = {"ffprobe", "-v",           "error",         "-of",
                                      "flat",    "-show_format", "-show_streams", "-show_chapters"};
        if (!extra.empty())
            a.push_back(extra);
        a.push_back(path);
        const RunResult r = acmtest::Run(a, 60);
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            m_values[line.substr(0, eq)] = value;
        }
    }
    std::string get(const std::string& key) const
    {
        const auto it = m_values.find(key);
        return it == m_values.end() ? "" : it->second;
    }
    std::string stream(int i, const std::string& key) const
    {
        return get("streams.stream." + std::to_string(i) + "." + key);
    }
    // The file's streams of one type, in order.
    std::vector<int> streams(const std::string& type) const
    {
        std::vector<int> found;
        for (int i = 0; !stream(i, "codec_type").empty(); ++i)
            if (stream(i, "codec_type") == type)
                found.push_back(i);
        return found;
    }
    int chapters() const
    {
        int n = 0;
        while (!get("chapters.chapter." + std::to_string(n) + ".start_time").empty())
            ++n;
        return n;
    }
    // A tag of the container, or of its one stream where the container keeps its tags there (Ogg).
    std::string tag(const std::string& name) const
    {
        const std::string own = get("format.tags." + name);
        return !own.empty() ? own : stream(0, "tags." + name);
    }

private:
    std::map<std::string, std::string> m_values;
};

// The top-level boxes of an ISO media file, in order.
std::vector<std::string> TopLevelBoxes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<std::string> boxes;
    unsigned char head[16];
    while (f.read(reinterpret_cast<char*>(head), 8)) {
        uint64_t size = (uint64_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        boxes.emplace_back(reinterpret_cast<char*>(head + 4), 4);
        uint64_t headerSize = 8;
        if (size == 1) {
            if (!f.read(reinterpret_cast<char*>(head + 8), 8))
                break;
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | head[i];
            headerSize = 16;
        }
        if (size == 0 || size < headerSize)
            break;
        f.seekg(static_cast<std::streamoff>(size - headerSize), std::ios::cur);
    }
    return boxes;
}

// ffmpeg decodes every video and audio stream to the end and stops at the first error.
::testing::AssertionResult DecodesToTheEnd(const std::string& path)
{
    const RunResult r = Run(
        {Ffmpeg(), "-nostdin", "-v", "error", "-xerror", "-i", path, "-map", "0:V?", "-map", "0:a?", "-f", "null", "-"},
        120);
    if (r.exitCode == 0 && r.err.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " does not decode cleanly: " << r.err;
}

struct timespec ModificationTime(const std::string& path)
{
    struct stat st = {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Every frame time of the first video stream, in seconds.
std::vector<double> FrameTimes(const std::string& path)
{
    const RunResult r = acmtest::Run({"ffprobe", "-v", "error", "-select_streams", "V:0", "-show_entries",
                                      "packet=pts_time", "-of", "csv=p=0", path},
                                     60);
    std::vector<double> times;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "N/A")
            times.push_back(std::atof(line.c_str()));
    std::sort(times.begin(), times.end());
    return times;
}

// The generated sources, made once for the whole suite.
class ModernProfiles : public ::testing::Test
{
protected:
    static TempDir* s_dir;
    static std::string s_full; // video, three audio tracks, a text subtitle, chapters, tags

    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        WriteFile(s_dir->file("subs.srt"), "1\n00:00:00,200 --> 00:00:01,000\nHello\n\n"
                                           "2\n00:00:01,200 --> 00:00:01,800\nWorld\n");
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
        const RunResult r = acmtest::Run(make);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // An old recording: its time must show in the output, not the time of the conversion.
        const struct timespec old[2] = {{1620284889, 0}, {1620284889, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, s_full.c_str(), old, 0), 0);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    TempDir dir;
};

TempDir* ModernProfiles::s_dir = nullptr;
std::string ModernProfiles::s_full;

TEST_F(ModernProfiles, EveryReEncodingProfileKeepsWhatItsContainerCarries)
{
    struct Expected
    {
        Profile profile;
        std::string videoCodec; // empty: no video
        std::string pixelFormat;
        std::string audioCodec;
        std::vector<std::string> languages; // of the audio tracks, in order ("" when the container keeps none)
        std::vector<int> channels;
        std::string subtitleCodec; // empty: none
        int chapters;
        bool creationTime;
    };
    const std::vector<std::string> all = {"eng", "fra", "deu"};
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
    const struct timespec sourceTime = ModificationTime(s_full);
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.profile.name);
        const std::string out = dir.file("out" + c.profile.extension);
        const RunResult r = acmtest::Run(ModernLine(c.profile, s_full, out), 300);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Probed p(out);
        const std::vector<int> video = p.streams("video");
        if (c.videoCodec.empty()) {
            EXPECT_TRUE(video.empty());
        } else {
            ASSERT_EQ(video.size(), 1u);
            EXPECT_EQ(p.stream(video[0], "codec_name"), c.videoCodec);
            EXPECT_EQ(p.stream(video[0], "width"), "320");
            EXPECT_EQ(p.stream(video[0], "height"), "180");
            EXPECT_EQ(p.stream(video[0], "avg_frame_rate"), "25/1");
            EXPECT_EQ(p.stream(video[0], "pix_fmt"), c.pixelFormat);
        }
        const std::vector<int> audio = p.streams("audio");
        ASSERT_EQ(audio.size(), c.languages.size());
        for (size_t k = 0; k < audio.size(); ++k) {
            EXPECT_EQ(p.stream(audio[k], "codec_name"), c.audioCodec) << "track " << k;
            EXPECT_EQ(p.stream(audio[k], "tags.language"), c.languages[k]) << "track " << k;
            EXPECT_EQ(p.stream(audio[k], "channels"), std::to_string(c.channels[k])) << "track " << k;
        }
        const std::vector<int> subtitles = p.streams("subtitle");
        if (c.subtitleCodec.empty()) {
            EXPECT_TRUE(subtitles.empty());
        } else {
            ASSERT_EQ(subtitles.size(), 1u);
            EXPECT_EQ(p.stream(subtitles[0], "codec_name"), c.subtitleCodec);
            EXPECT_EQ(p.stream(subtitles[0], "tags.language"), "eng");
        }
        EXPECT_EQ(p.chapters(), c.chapters);
        EXPECT_EQ(p.tag("title"), "A small clip");
        EXPECT_EQ(p.tag("creation_time").rfind("2021-05-06T07:08:09", 0) == 0, c.creationTime)
            << p.tag("creation_time");
        const struct timespec outTime = ModificationTime(out);
        EXPECT_EQ(outTime.tv_sec, sourceTime.tv_sec);
        EXPECT_EQ(outTime.tv_nsec, sourceTime.tv_nsec);
        if (c.profile.format == "mp4" || c.profile.format == "m4a") {
            const std::vector<std::string> boxes = TopLevelBoxes(out);
            const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
            const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
            EXPECT_TRUE(moov != boxes.end() && mdat != boxes.end() && moov < mdat) << "the index is not at the front";
        }
        EXPECT_TRUE(DecodesToTheEnd(out));
        EXPECT_EQ(LeftoverWorkFiles(dir.path()), 0);
    }
}

} // namespace
