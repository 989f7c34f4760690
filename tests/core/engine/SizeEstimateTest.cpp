/*
 * Tests the output size arithmetic: EstimateOutputSize, ScaleSample, FitVideoKbps, FitJobToSize
 * and FormatBytes. The first tests use a hand-built job. An estimate is Exact when bit rates and a
 * length give a number, and Sample when only a trial encode can tell. It is About when scaled from
 * such a sample, and Unknown without a usable length. SizeEstimateOutputTest then converts a
 * generated busy source with real table rows and compares file sizes. Estimates must land within 5
 * % of the written file, and fitted two-pass jobs within 3 % of the size asked for.
 */
#include "TestSupport.h"

#include "engine/CEncoderCntl.h"
#include "engine/JobPreparation.h"
#include "engine/SizeEstimate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace enginetest;

namespace {

// A prepared 60 s job at 1000 kbit/s video and 128 kbit/s MP3 sound.
MediaItem job(const std::string& start = {}, const std::string& end = {})
{
    MediaItem item;
    item.hasVideo = 1;
    item.hasAudio = 1;
    // 61.0 is a probed length, which carries the added second, so the job converts 60 s.
    item.source.duration = 61.0;
    item.output.videoCodec = "mpeg4";
    item.output.videoBitrate = 1000;
    item.output.audioCodec = "libmp3lame";
    item.output.audioBitrate = 128;
    item.output.sampleRate = 44100;
    item.output.channels = 2;
    item.startTime = start;
    item.endTime = end;
    return item;
}

} // namespace

TEST(SizeEstimate, BitRatesTimesTheStretch)
{
    struct Case
    {
        const char* name;
        MediaItem item;
        SizeKind kind;
        double kbps;    // the streams' rate the estimate is made of
        double seconds; // the length converted
    };
    // Sound alone takes its length from audioDuration, which also carries the added second: 31.0
    // gives 30 s.
    MediaItem audioOnly = job();
    audioOnly.hasVideo = 0;
    audioOnly.source.duration = 0;
    audioOnly.source.audioDuration = 31.0;
    MediaItem alaw = job();
    alaw.output.audioCodec = "pcm_alaw";
    alaw.output.audioBitrate = 128; // what the profile says; A-law has its own rate
    // The expected 1012.2 kbit/s uses the codec's own rate, 12.2, not the profile's 128.
    MediaItem amr = job();
    amr.output.audioCodec = "libamr_nb";
    MediaItem noLength = job();
    noLength.source.duration = 0;
    MediaItem mjpeg = job();
    mjpeg.output.videoCodec = "mjpeg";
    MediaItem noBitrate = job();
    noBitrate.output.videoBitrate = 0;
    MediaItem silent = job();
    silent.hasAudio = 0;
    // Quality-based profiles: sound alone at a bit rate is arithmetic, a picture at a quality is not.
    MediaItem soundOnly = job();
    // The estimate must take the quality profile's 160 kbit/s, not the 128 in output.audioBitrate.
    soundOnly.modern = {"m4a", "none", 0, "-", 0, 0, 8, "aac", 160};
    MediaItem crf = job();
    crf.modern = {"mp4", "libx264", 22, "fast", 0, 0, 8, "aac", 160};
    MediaItem lossless = soundOnly;
    lossless.modern.audio = "flac";
    lossless.modern.audioKbps = 0;

    // Stretches are clipped to the 60 s. From 50 s with an end at 5:00 gives 10 s. A start of 45 s
    // alone gives 15 s. Starts at or past the end give Unknown. A-law adds 44100 × 2 × 8 / 1000 =
    // 705.6 kbit/s.
    const std::vector<Case> cases = {
        {"whole file", job(), SizeKind::Exact, 1128, 60},
        {"a stretch", job("00:00:10", "00:00:40"), SizeKind::Exact, 1128, 30},
        {"end past the file", job("00:00:50", "00:05:00"), SizeKind::Exact, 1128, 10},
        {"start mark only", job("00:00:45"), SizeKind::Exact, 1128, 15},
        {"no picture", audioOnly, SizeKind::Exact, 128, 30},
        {"no sound", silent, SizeKind::Exact, 1000, 60},
        {"A-law: 8 bits a sample", alaw, SizeKind::Exact, 1000 + 44100 * 2 * 8 / 1000.0, 60},
        {"AMR's own rate", amr, SizeKind::Exact, 1012.2, 60},
        {"a stretch of 0 s", job("00:00:10", "00:00:10"), SizeKind::Unknown, 0, 0},
        {"start past the end", job("00:02:00", "00:03:00"), SizeKind::Unknown, 0, 0},
        {"unknown length", noLength, SizeKind::Unknown, 0, 0},
        {"Motion JPEG needs a sample", mjpeg, SizeKind::Sample, 0, 0},
        {"no video bit rate needs a sample", noBitrate, SizeKind::Sample, 0, 0},
        {"quality profile, sound alone", soundOnly, SizeKind::Exact, 160, 60},
        {"quality profile, x264 at CRF 22", crf, SizeKind::Sample, 0, 0},
        {"quality profile, lossless sound", lossless, SizeKind::Sample, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SizeEstimate e = EstimateOutputSize(c.item, "avi");
        EXPECT_EQ(e.kind, c.kind);
        if (c.kind == SizeKind::Exact)
            EXPECT_NEAR(e.bytes, c.kbps * 125 * c.seconds * (1 + ContainerOverhead("avi").fraction), 1);
    }
    // A sample of 10 s that came out 2 MB: five times that for 50 s.
    const SizeEstimate about = ScaleSample(job("00:00:10"), 2e6, 10);
    EXPECT_EQ(about.kind, SizeKind::About);
    EXPECT_DOUBLE_EQ(about.bytes, 10e6);
    // Without a length there is nothing to scale the sample to.
    EXPECT_EQ(ScaleSample(noLength, 2e6, 10).kind, SizeKind::Unknown);
}

TEST(SizeEstimate, FitsAVideoBitRateToASize)
{
    std::string error;
    // 60 s in 10 MB: 1333 kbit/s for everything, less the container's share and the sound.
    const int kbps = FitVideoKbps(job(), "avi", 10, &error);
    // Two passes do without the one-pass overshoot: half the container's share is left.
    EXPECT_NEAR(kbps, 10e6 * 8 / 1000 / 60 / (1 + ContainerOverhead("avi").fraction / 2) - 128, 1) << error;

    struct Refused
    {
        const char* name;
        MediaItem item;
        double megabytes;
        const char* says;
    };
    MediaItem noLength = job();
    noLength.source.duration = 0;
    // The "960 KB" in the message is the sound alone: 128 × 125 × 60 = 960,000 bytes, too much to
    // leave room for a picture in 1 MB.
    for (const Refused& r :
         {Refused{"0 MB", job(), 0, "Give a size from 1 MB"}, Refused{"10 TB", job(), 10e6, "Give a size from 1 MB"},
          Refused{"too small for the sound", job(), 1, "too small: the sound alone takes about 960 KB"},
          Refused{"no length", noLength, 10, "not known"}}) {
        SCOPED_TRACE(r.name);
        error.clear();
        EXPECT_EQ(FitVideoKbps(r.item, "avi", r.megabytes, &error), 0);
        EXPECT_NE(error.find(r.says), std::string::npos) << error;
    }
}

TEST(SizeEstimate, QualityProfilesAreNotFittedToASize)
{
    MediaItem crf = job();
    crf.modern = {"mp4", "libx264", 22, "fast", 0, 0, 8, "aac", 160};
    std::string error;
    EXPECT_FALSE(FitJobToSize(crf, 10, ZEM_TEST_BIN_DIR, &error));
    EXPECT_NE(error.find("chooses a quality, not a size"), std::string::npos) << error;
    // A refused fit leaves the job's passes untouched at 0.
    EXPECT_EQ(crf.output.passes, 0);
}

TEST(SizeEstimate, Texts)
{
    // Units step by 1000. Below 10 units one decimal is kept (3.456e6 gives "3.5 MB"); from 10
    // upward the figure is whole (12345 gives "12 KB"). A negative size shows a dash.
    for (const auto& [bytes, text] : std::vector<std::pair<double, std::string>>{{-1, "\u2014"},
                                                                                 {512, "512 bytes"},
                                                                                 {12345, "12 KB"},
                                                                                 {3.456e6, "3.5 MB"},
                                                                                 {340e6, "340 MB"},
                                                                                 {1.234e9, "1.2 GB"},
                                                                                 {40e9, "40 GB"},
                                                                                 {2.5e12, "2.5 TB"}})
        EXPECT_EQ(FormatBytes(bytes), text) << bytes;
}

// The estimate against what the encoder really writes, for profiles of several containers and codecs.
class SizeEstimateOutputTest : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        EncoderInit init;
        init.useScript = 0;
        init.progressCallback = [](int, void*) {};
        init.appFolder = ZEM_TEST_BIN_DIR;
        ASSERT_EQ(m_cntl.Create(&init), 1);
        // Busy picture and sound, as a filmed scene is, so the encoders spend the bit rates they get.
        m_source = dir() + "busy.avi";
        // Makes 10 s of 320x240 video at 25 frames per second with added noise, stored as MPEG-4
        // at q 2, plus stereo pink noise as 16-bit PCM. std::system returns 0 only when ffmpeg
        // succeeds.
        const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i "
                                "'testsrc2=size=320x240:rate=25:duration=10,noise=alls=20:allf=t' "
                                "-f lavfi -i 'anoisesrc=d=10:c=pink:r=44100' -ac 2 -c:v mpeg4 -q:v 2 "
                                "-c:a pcm_s16le '" +
                                m_source + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // Probes the source and prepares it for a table row, as the program does before a run.
    MediaItem prepare(int format, int row)
    {
        MediaItem item;
        item.srcPath = m_source;
        EXPECT_EQ(m_cntl.GetMediaInfo(m_source.c_str(), &item), 1);
        std::filesystem::create_directories(dir() + "out");
        // The job runs from 00:00:00 with no end mark, writes into out/, and uses the chosen table
        // row.
        PrepareJob(item, JobInputs{dir() + "out/", "00:00:00", "", OutputFormats()[format].rows[row],
                                   FormatIdOf(format), dir()});
        return item;
    }
    static std::string extensionOf(const MediaItem& prepared)
    {
        const std::string path = FinalOutputPath(prepared, ZEM_TEST_BIN_DIR);
        // The text after the last dot is the container name passed to EstimateOutputSize.
        return path.substr(path.rfind('.') + 1);
    }

    CEncoderCntl m_cntl;
    std::string m_source;
};

TEST_F(SizeEstimateOutputTest, BitRateProfilesLandWithinFivePercent)
{
    struct Row
    {
        int format;
        int row;
        const char* name;
    };
    for (const Row& r : {Row{0, 3, "H.264 in AVI"}, Row{1, 0, "WMV"}, Row{4, 0, "PAL DVD"}, Row{4, 3, "NTSC SVCD"},
                         Row{5, 3, "iPod TV out (MPEG-4, AAC)"}}) {
        SCOPED_TRACE(r.name);
        MediaItem item = prepare(r.format, r.row);
        const std::string extension = extensionOf(item);
        const std::string output = FinalOutputPath(item, ZEM_TEST_BIN_DIR);
        const SizeEstimate estimate = EstimateOutputSize(item, extension);
        // Only rows whose estimate is Exact belong here; a Sample row would make the 5 % check
        // meaningless.
        ASSERT_EQ(estimate.kind, SizeKind::Exact);
        ASSERT_EQ(m_cntl.Convert(&item), 1);
        const double written = static_cast<double>(std::filesystem::file_size(output));
        EXPECT_NEAR(estimate.bytes, written, written * 0.05) << FormatBytes(estimate.bytes) << " for " << written;
        // Removing the output keeps a later row from being measured against an earlier file.
        std::filesystem::remove(output);
    }
}

TEST_F(SizeEstimateOutputTest, FitToSizeLandsWithinThreePercent)
{
    struct Row
    {
        int format;
        int row;
        int megabytes;
        const char* name;
    };
    for (const Row& r : {Row{0, 3, 2, "H.264 in AVI, two passes"}, Row{4, 3, 2, "NTSC SVCD (MPEG-2), two passes"},
                         Row{5, 3, 2, "iPod TV out (MPEG-4), two passes"}, Row{1, 0, 2, "WMV, one pass"}}) {
        SCOPED_TRACE(r.name);
        MediaItem item = prepare(r.format, r.row);
        std::string error;
        ASSERT_TRUE(FitJobToSize(item, r.megabytes, ZEM_TEST_BIN_DIR, &error)) << error;
        // Fitting to a size must switch the job to two passes.
        EXPECT_EQ(item.output.passes, 2);
        const std::string output = FinalOutputPath(item, ZEM_TEST_BIN_DIR);
        ASSERT_EQ(m_cntl.Convert(&item), 1);
        const double written = static_cast<double>(std::filesystem::file_size(output));
        // 3 % of 2 MB allows 60,000 bytes either way.
        EXPECT_NEAR(written, r.megabytes * 1e6, r.megabytes * 1e6 * 0.03) << written;
        std::filesystem::remove(output);
    }
    // The pass log went with the conversion.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        EXPECT_NE(entry.path().filename().string().rfind("acm-passes-", 0), 0u) << entry.path();
}
