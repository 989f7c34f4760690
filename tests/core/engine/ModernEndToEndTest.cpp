// The quality-based profiles through the real engine and acm: one profile of each of the four
// formats, a tiny generated clip each, the output judged with libavformat.
#include "TestSupport.h"

#include "engine/AvProbe.h"
#include "engine/CEncoderCntl.h"
#include "engine/JobPreparation.h"
#include "profiles/ProfileFile.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace enginetest;

namespace {

std::mutex g_mutex;
std::vector<int> g_progress;

void recordProgress(int percent, void*)
{
    std::lock_guard lock(g_mutex);
    g_progress.push_back(percent);
}

class ModernEndToEnd : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        const auto problems =
            LoadProfileFiles(std::string(ZEM_TEST_SOURCE_DIR) + "../../../res/profiles.ini", dir() + "none.ini");
        ASSERT_TRUE(problems.empty()) << problems.front();
        {
            std::lock_guard lock(g_mutex);
            g_progress.clear();
        }
        EncoderInit init;
        init.useScript = 1; // a script would hide the source's streams from acm: the engine must not use one
        init.progressCallback = &recordProgress;
        init.appFolder = ZEM_TEST_BIN_DIR;
        ASSERT_EQ(m_cntl.Create(&init), 1);
    }
    void TearDown() override { SetQualityFormats({}); }

    // Converts `source` with the profile named `profile` of format `format`, between the marks.
    MediaItem convert(const std::string& source, int format, const std::string& profile, std::string start = {},
                      std::string end = {})
    {
        MediaItem item;
        item.srcPath = source;
        EXPECT_EQ(m_cntl.GetMediaInfo(source.c_str(), &item), 1);
        const OutputFormat& f = OutputFormats().at(static_cast<std::size_t>(format));
        const int row = FindRowByName(f, profile);
        EXPECT_GE(row, 0) << profile;
        const long long length =
            static_cast<long long>(item.hasVideo ? item.source.duration : item.source.audioDuration);
        JobInputs in{dir() + "out/",
                     start.empty() ? "00:00:00" : start,
                     end.empty() ? FormatHms(length) : end,
                     f.rows[static_cast<std::size_t>(std::max(row, 0))],
                     FormatIdOf(format),
                     dir()};
        std::filesystem::create_directories(dir() + "out");
        PrepareJob(item, in);
        EXPECT_EQ(JobRefusal(item), "");
        EXPECT_EQ(m_cntl.Convert(&item), 1) << trace();
        return item;
    }

    static std::string FormatHms(long long s)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
        return buf;
    }

    // The run followed the file: percentages up to the one 100 at the end, and every progress line
    // of acm's understood (its notes, such as the cut times, are traced as they come).
    void expectFollowed()
    {
        std::lock_guard lock(g_mutex);
        ASSERT_FALSE(g_progress.empty());
        EXPECT_EQ(g_progress.back(), 100);
        EXPECT_EQ(std::count(g_progress.begin(), g_progress.end(), 100), 1);
        const std::string log = trace();
        EXPECT_EQ(log.find("Error Info :frame="), std::string::npos) << log;
        EXPECT_EQ(log.find("Error Info :size="), std::string::npos) << log;
    }

    CEncoderCntl m_cntl;
};

} // namespace

TEST_F(ModernEndToEnd, H264KeepsASmallSourcesSize)
{
    const MediaItem item = convert(makeClip("clip.avi", true, true, 2.0), 11, "H.264 1080p");
    EXPECT_EQ(item.outPath, dir() + "out/clip.mp4");
    const AvProbeResult out = AvProbeFile(item.outPath);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.videoCodec, "h264");
    EXPECT_EQ(out.audioCodec, "aac");
    EXPECT_EQ(out.width, 160); // never scaled up to the box
    EXPECT_EQ(out.height, 120);
    EXPECT_NEAR(out.durationSeconds, 2.0, 0.3);
    EXPECT_NE(trace().find("-i \"" + dir() + "clip.avi\" -zm-format mp4 -zm-video libx264 -zm-crf 22"),
              std::string::npos);
    expectFollowed();
}

TEST_F(ModernEndToEnd, Av1IntoWebm)
{
    const MediaItem item = convert(makeClip("clip.mp4", true, true, 1.0), 12, "AV1 1080p (WebM)");
    EXPECT_EQ(item.outPath, dir() + "out/clip.webm");
    const AvProbeResult out = AvProbeFile(item.outPath);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_NE(out.formatName.find("webm"), std::string::npos);
    EXPECT_EQ(out.videoCodec, "av1");
    EXPECT_EQ(out.audioCodec, "opus");
    expectFollowed();
}

TEST_F(ModernEndToEnd, TheSoundAloneOfAFilm)
{
    const MediaItem item = convert(makeClip("film.mkv", true, true, 2.0), 13, "MP3 192k");
    EXPECT_EQ(item.outPath, dir() + "out/film.mp3");
    const AvProbeResult out = AvProbeFile(item.outPath);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_FALSE(out.hasVideo);
    EXPECT_EQ(out.audioCodec, "mp3");
    EXPECT_NEAR(out.durationSeconds, 2.0, 0.3);
    expectFollowed();
}

TEST_F(ModernEndToEnd, KeepTheStreamsCutsAStretchIntoTheSameKindOfFile)
{
    const std::string source = makeClip("take.mkv", true, true, 4.0);
    const MediaItem item = convert(source, 14, "Same container", "00:00:01", "00:00:03");
    EXPECT_EQ(item.outPath, dir() + "out/take.mkv");
    const AvProbeResult in = AvProbeFile(source);
    const AvProbeResult out = AvProbeFile(item.outPath);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.videoCodec, in.videoCodec);
    EXPECT_EQ(out.audioCodec, in.audioCodec);
    // From the keyframe at or before the start mark: at most the source's keyframe gap longer.
    EXPECT_GE(out.durationSeconds, 1.9);
    EXPECT_LE(out.durationSeconds, 3.1);
    EXPECT_NE(trace().find(" -ss 00:00:01 -t 2 -y "), std::string::npos) << trace();
    // Where the copy was cut is a note, not an error.
    EXPECT_NE(trace().find("Note :streams copied from "), std::string::npos) << trace();
    EXPECT_EQ(trace().find("Error Info :acm: "), std::string::npos) << trace();
    expectFollowed();
}
