/*
 * Runs whole conversions with the real encoder from the test binary folder. Each test makes a
 * clip, probes it with GetMediaInfo and fills the job from a row of the output format table
 * through PrepareJob. It then converts the clip and probes the output with AvProbeFile to check
 * the container, codecs, size and length. Progress from every conversion goes to one global list
 * behind a mutex, cleared in SetUp, because the callback ignores its context.
 */
#include "TestSupport.h"

#include "engine/AvProbe.h"
#include "engine/CEncoderCntl.h"
#include "engine/JobPreparation.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace enginetest;

namespace {

std::mutex g_progressMutex;
std::vector<int> g_progress;

void recordProgress(int percent, void*)
{
    std::lock_guard lock(g_progressMutex);
    g_progress.push_back(percent);
}

// One conversion as the program runs it: probe, prepare from a table row, Convert, judge the file.
class EndToEndTest : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        {
            std::lock_guard lock(g_progressMutex);
            g_progress.clear();
        }
        EncoderInit init;
        init.useScript = 0;
        init.progressCallback = &recordProgress;
        init.appFolder = ZEM_TEST_BIN_DIR;
        ASSERT_EQ(m_cntl.Create(&init), 1);
    }

    MediaItem convert(const std::string& source, int format, int row, int expectedResult = 1)
    {
        MediaItem item;
        item.srcPath = source;
        EXPECT_EQ(m_cntl.GetMediaInfo(source.c_str(), &item), 1);
        // The end mark is the video duration when there is video, else the audio duration,
        // truncated to whole seconds for FormatHms.
        const double length = item.hasVideo ? item.source.duration : item.source.audioDuration;
        JobInputs in{dir() + "out/",
                     "00:00:00",
                     FormatHms(static_cast<long long>(length)),
                     OutputFormats()[format].rows[row],
                     FormatIdOf(format),
                     dir()};
        std::filesystem::create_directories(dir() + "out");
        PrepareJob(item, in);
        EXPECT_EQ(m_cntl.Convert(&item), expectedResult);
        return item;
    }

    static std::string FormatHms(long long s)
    {
        char buf[32];
        // Hours are not wrapped: 3725 gives 01:02:05, and 360000 gives 100:00:00, since %02lld
        // only sets a minimum width.
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
        return buf;
    }

    std::vector<int> progress()
    {
        std::lock_guard lock(g_progressMutex);
        return g_progress;
    }

    CEncoderCntl m_cntl;
};

} // namespace

TEST_F(EndToEndTest, VideoWithAudioToDivxAvi)
{
    MediaItem item = convert(makeClip("clip.mp4", true, true, 3.0), 0, 0);
    EXPECT_EQ(item.outPath, dir() + "out/clip.avi");
    AvProbeResult out = AvProbeFile(item.outPath);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_NE(out.formatName.find("avi"), std::string::npos);
    EXPECT_EQ(out.videoCodec, "mpeg4");
    EXPECT_EQ(out.audioCodec, "mp3");
    EXPECT_EQ(out.width, 320);
    EXPECT_EQ(out.height, 240);
    EXPECT_NEAR(out.durationSeconds, 3.0, 0.5);
    std::vector<int> p = progress();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back(), 100);
    // The 100 arrives exactly once, as the last report.
    EXPECT_EQ(std::count(p.begin(), p.end(), 100), 1);
    EXPECT_NE(trace().find("-i \"" + dir() + "clip.mp4\" -b 1150k -s 320x240 -r 29.97"), std::string::npos);
}

TEST_F(EndToEndTest, VideoOnlyToMp4)
{
    MediaItem item = convert(makeClip("silent.mkv", true, false, 2.0), 8, 0);
    EXPECT_EQ(item.outPath, dir() + "out/silent.mp4");
    AvProbeResult out = AvProbeFile(item.outPath);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_NE(out.formatName.find("mp4"), std::string::npos);
    EXPECT_TRUE(out.hasVideo);
    EXPECT_FALSE(out.hasAudio);
    EXPECT_EQ(out.videoCodec, "mpeg4");
    EXPECT_NEAR(out.durationSeconds, 2.0, 0.5);
}

TEST_F(EndToEndTest, AudioOnlyToWmv)
{
    MediaItem item = convert(makeClip("tone.mp3", false, true, 2.0), 1, 0);
    EXPECT_EQ(item.outPath, dir() + "out/tone.wmv");
    AvProbeResult out = AvProbeFile(item.outPath);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_NE(out.formatName.find("asf"), std::string::npos);
    EXPECT_FALSE(out.hasVideo);
    EXPECT_EQ(out.audioCodec, "wmav2");
    EXPECT_EQ(out.sampleRate, 48000);
    EXPECT_NEAR(out.durationSeconds, 2.0, 0.5);
}

TEST_F(EndToEndTest, StopEndsTheEncoderWithAPlayableFile)
{
    const std::string clip = makeClip("long.mp4", true, true, 60.0);
    MediaItem item;
    item.srcPath = clip;
    ASSERT_EQ(m_cntl.GetMediaInfo(clip.c_str(), &item), 1);
    // "Apple TV(HD Quality)": 1280x720 keeps the encoder busy long enough to be stopped.
    PrepareJob(item, {dir(), "", "", OutputFormats()[5].rows[18], FormatIdOf(5), dir()});
    int result = -1;
    std::thread worker([&] { result = m_cntl.Convert(&item); });
    // Polls every 20 ms, at most 600 times or twelve seconds, until a percentage from 1 to 99
    // shows the encoder is under way.
    for (int i = 0; i < 600; ++i) {
        std::vector<int> p = progress();
        if (std::any_of(p.begin(), p.end(), [](int v) { return v >= 1 && v < 100; }))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_cntl.Stop();
    worker.join();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(m_cntl.WasStopped());
    std::vector<int> p = progress();
    EXPECT_EQ(std::count(p.begin(), p.end(), 100), 0) << "a stopped file never shows as complete";
    // The output takes the source's stem in dir() with this row's .m4v extension; a length under
    // 59 seconds shows the stop cut it short.
    AvProbeResult out = AvProbeFile(dir() + "long.m4v");
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_LT(out.durationSeconds, 59.0);
}

TEST_F(EndToEndTest, ScriptInputUsesAScriptOfItsOwnOrTheSourceWhenNoScriptCanCarryItsPath)
{
    EncoderInit init;
    init.useScript = 1;
    init.progressCallback = &recordProgress;
    init.appFolder = ZEM_TEST_BIN_DIR;
    ASSERT_EQ(m_cntl.Create(&init), 1);
    const std::string clip = makeClip("plain.mkv", true, true, 1.0);
    // Copies of the clip whose names hold a line feed or a double quote cannot be carried in a
    // script, so the encoder reads those sources directly.
    for (const std::string name : {"plain.mkv", "line\nbreak.mkv", "quote\",comma.mkv"}) {
        const std::string source = dir() + name;
        if (name != "plain.mkv")
            std::filesystem::copy_file(clip, source);
        MediaItem item = convert(source, 0, 0);
        ASSERT_EQ(item.probedByDetector, 1) << name;
        EXPECT_GT(AvProbeFile(item.outPath).durationSeconds, 0.5) << name;
        const bool scripted = name == "plain.mkv";
        // Only the plain name gets a script under dir() with the zem- prefix, and the traced -i
        // argument names the script or the source to match.
        EXPECT_EQ(item.avsPath.find(dir() + "zem-") == 0, scripted) << name << ": " << item.avsPath;
        EXPECT_NE(trace().find("-i \"" + (scripted ? item.avsPath : source) + "\""), std::string::npos) << name;
    }
    // Each script went with its conversion.
    for (const auto& entry : std::filesystem::directory_iterator(dir()))
        EXPECT_NE(entry.path().extension(), ".avs") << entry.path();
}
