/*
 * Checks how CEncoderCntl::GetMediaInfo fills a MediaItem. It has two routes: the in-process
 * reader, marked by probedByDetector 1, and the encoder's "-info" mode, whose single result line
 * ProbeWithEncoder parses. ProbeTest runs the real acm built next to the test binaries.
 * InfoLineTest links a scripted encoder as acm into the test folder and sets environment
 * variables, so the parsing rules can be driven with chosen lines. Every route adds one second to
 * the length it reads, and files that name other files must be refused within fixed time limits.
 */
#include "TestSupport.h"

#include "engine/AvProbe.h"
#include "engine/CEncoderCntl.h"
#include "engine/CommandLine.h"
#include "engine/MediaProbe.h"

#include "HostileFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>

using namespace enginetest;

namespace {

// Progress reports are dropped; these tests only look at what the probe writes into the MediaItem.
void ignoreProgress(int, void*) {}

// The probe through the controller, with the real encoder of the build's program folder.
class ProbeTest : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        EncoderInit init;
        init.progressCallback = &ignoreProgress;
        init.appFolder = ZEM_TEST_BIN_DIR;
        // Create answers 1 on success. The acm check after it turns a missing build target into a
        // clear message instead of a puzzling probe failure.
        ASSERT_EQ(m_cntl.Create(&init), 1);
        ASSERT_TRUE(std::filesystem::exists(std::string(ZEM_TEST_BIN_DIR) + "acm")) << "build the acm target";
    }
    CEncoderCntl m_cntl;
};

// The encoder path alone, against the scripted encoder printing a chosen information line.
class InfoLineTest : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // ProbeWithEncoder and Create are given dir() as the program folder, so this link makes
        // the scripted encoder answer as acm.
        std::filesystem::create_symlink(fakeEncoder(), dir() + "acm");
        ::setenv("FAKE_ENCODER_SCENARIO", "info", 1);
    }
    // The line to print is passed through the environment before each call, so one fixture can try
    // many lines. The path need not exist: the scripted encoder answers whatever it is given.
    int probe(const std::string& line, const std::string& path = "/x/clip.mp3")
    {
        ::setenv("FAKE_ENCODER_INFO", line.c_str(), 1);
        return ProbeWithEncoder(dir(), path, &seconds, &width, &height, &video, &audio);
    }
    // Starting at -1 shows whether the probe wrote a value at all.
    int seconds = -1, width = -1, height = -1, video = -1, audio = -1;
};

} // namespace

// A 2.0 s clip must come back as 3.0 s, its length plus the added second. audioDuration stays 0
// because the clip has a picture.
TEST_F(ProbeTest, VideoWithAudioIsReadInProcessWithTheAddedSecond)
{
    MediaItem item;
    const std::string clip = makeClip("clip.mp4", true, true, 2.0);
    ASSERT_EQ(m_cntl.GetMediaInfo(clip.c_str(), &item), 1);
    EXPECT_EQ(item.probedByDetector, 1);
    EXPECT_EQ(item.hasVideo, 1);
    EXPECT_EQ(item.hasAudio, 1);
    EXPECT_NEAR(item.source.duration, 3.0, 0.1);
    EXPECT_EQ(item.source.width, 160);
    EXPECT_EQ(item.source.height, 120);
    EXPECT_NEAR(item.source.frameRate, 25.0, 0.01);
    EXPECT_GT(item.source.videoBitrate, 0);
    EXPECT_GT(item.source.audioBitrate, 0);
    EXPECT_DOUBLE_EQ(item.source.sampleRate, 44100.0);
    EXPECT_EQ(item.source.channels, 2);
    EXPECT_DOUBLE_EQ(item.source.audioDuration, 0.0);
}

TEST_F(ProbeTest, VideoOnlyFileHasNoAudio)
{
    MediaItem item;
    const std::string clip = makeClip("silent.avi", true, false, 3.0);
    ASSERT_EQ(m_cntl.GetMediaInfo(clip.c_str(), &item), 1);
    EXPECT_EQ(item.probedByDetector, 1);
    EXPECT_EQ(item.hasVideo, 1);
    EXPECT_EQ(item.hasAudio, 0);
    EXPECT_NEAR(item.source.duration, 4.0, 0.1);
}

// MP3 is not read in process: probedByDetector 0 shows the encoder's line was used.
TEST_F(ProbeTest, Mp3TakesTheEncoderPath)
{
    MediaItem item;
    const std::string clip = makeClip("tone.mp3", false, true, 3.0);
    ASSERT_EQ(m_cntl.GetMediaInfo(clip.c_str(), &item), 1);
    EXPECT_EQ(item.probedByDetector, 0);
    EXPECT_EQ(item.hasVideo, 0);
    EXPECT_EQ(item.hasAudio, 1);
    // Whole seconds from the information line, plus one.
    EXPECT_GE(item.source.audioDuration, 4.0);
    EXPECT_LE(item.source.audioDuration, 5.0);
    // The length must have no fractional part, since the information line only gives whole
    // seconds.
    EXPECT_DOUBLE_EQ(item.source.audioDuration, static_cast<int>(item.source.audioDuration));
}

// The three paths are a zero-byte file, 4000 bytes of text under a video name, and no file at all.
// None may fail over to a made-up result.
TEST_F(ProbeTest, EmptyMissingAndNonMediaFilesFail)
{
    writeFile(dir() + "empty.avi", "");
    writeFile(dir() + "notes.avi", std::string(4000, 'n'));
    for (const std::string& path : {dir() + "empty.avi", dir() + "notes.avi", dir() + "missing.avi"}) {
        MediaItem item;
        EXPECT_EQ(m_cntl.GetMediaInfo(path.c_str(), &item), 0) << path;
        EXPECT_EQ(item.probedByDetector, 0) << path;
    }
}

TEST_F(ProbeTest, ImplausiblyLongDeclaredLengthCountsAsUnknown)
{
    // A Matroska header's Duration (a big-endian double, in milliseconds) rewritten in place: the
    // frames are those of a 2-second clip whatever the header claims.
    const std::string clip = makeClip("clip.mkv", true, false, 2.0);
    std::string bytes = readFile(clip);
    // The three bytes are the marker the assertion message names; the 8 value bytes follow at at +
    // 3.
    const size_t at = bytes.find("\x44\x89\x88");
    ASSERT_NE(at, std::string::npos) << "no 8-byte Duration element";
    // The first value is absurd. The second is 100 hours plus one second (360,001,000 ms), and
    // both must be treated as no length.
    for (const double declaredMs : {1e15, 100.0 * 3600 * 1000 + 1000}) {
        uint64_t bits = 0;
        std::memcpy(&bits, &declaredMs, sizeof bits);
        // The double's bits are written most significant byte first: i = 0 takes bits 63..56 and i
        // = 7 takes bits 7..0.
        for (int i = 0; i < 8; ++i)
            bytes[at + 3 + i] = static_cast<char>(bits >> (56 - 8 * i));
        const std::string path = dir() + "declared.mkv";
        writeFile(path, bytes);
        MediaItem item;
        ASSERT_EQ(m_cntl.GetMediaInfo(path.c_str(), &item), 1) << declaredMs;
        // Unknown to the reader, so the information mode answers, and a video of unknown length
        // counts as 300 seconds.
        EXPECT_EQ(item.probedByDetector, 0) << declaredMs;
        // 301 is the no-length rule's 300 seconds plus the added second.
        EXPECT_EQ(item.source.duration, 301.0) << declaredMs;
    }
}

// A playlist, list of files or manifest under a media name is refused at once by both
// readers, and the encoder's information mode says which file and why.
TEST_F(ProbeTest, FilesThatReferToOtherFilesOrAddressesAreRefusedQuickly)
{
    using std::chrono::seconds;
    const std::string folder = ZEM_TEST_BIN_DIR;
    WriteHostileFiles(dir());
    for (const HostileFile& f : HostileFiles()) {
        const std::string path = dir() + f.name;
        // FinishedWithin gives an empty optional when the work has not returned in time, which the
        // assertion below reports as a hang.
        const auto read = FinishedWithin(seconds(5), [path] { return AvProbeFile(path); });
        ASSERT_TRUE(read.has_value()) << f.name << ": the in-process reader still reads after 5 s";
        EXPECT_FALSE(read->ok) << f.name;
        EXPECT_EQ(read->error, "a playlist or a list of other files or addresses, not a media file") << f.name;

        // Each file gets its own controller built inside the lambda. The lambda captures path and
        // folder by value.
        const auto probed = FinishedWithin(seconds(10), [path, folder] {
            CEncoderCntl cntl;
            EncoderInit init;
            init.progressCallback = &ignoreProgress;
            init.appFolder = folder;
            cntl.Create(&init);
            MediaItem item;
            return cntl.GetMediaInfo(path.c_str(), &item);
        });
        ASSERT_TRUE(probed.has_value()) << f.name << ": adding the file still probes after 10 s";
        EXPECT_EQ(*probed, 0) << f.name;

        // The command runs acm directly under timeout, which exits with 124 if it has to kill it.
        // 2>&1 merges the error text into what popen reads.
        const std::string command = "timeout 10 '" + folder + "acm' " + kEncoderToken + " -info '" + path + "' 2>&1";
        std::string said;
        FILE* p = ::popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[512];
        // fread returns 0 at end of output, which ends the loop.
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            said.append(buf, n);
        const int status = ::pclose(p);
        // The command must exit 1 and print exactly one line naming the file and the reason.
        EXPECT_EQ(WEXITSTATUS(status), 1) << f.name << " (124: acm -info was still reading after 10 s)";
        EXPECT_EQ(said, "acm: cannot read '" + path +
                            "': a playlist or a list of other files or addresses, not a media file\n");
    }
}

// The call with the default limit succeeds first, so the failure that follows comes from the
// zero-millisecond limit alone.
TEST_F(ProbeTest, AProbePastItsTimeLimitFailsAndSaysSo)
{
    const std::string clip = makeClip("clip.mp4", true, true, 1.0);
    EXPECT_TRUE(AvProbeFile(clip).ok);
    const AvProbeResult late = AvProbeFile(clip, std::chrono::milliseconds(0));
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.error, "not read within 1 s");
}

// Duration 125 is passed through unchanged. Duration 0 with Video:1 becomes 300. Duration 0 with
// no video fails, and so does any text before "Duration:".
TEST_F(InfoLineTest, ReadsTheLineAndAppliesTheNoLengthRule)
{
    EXPECT_EQ(probe("Duration:125 Width:320 Height:240 Video:1 Audio:1"), 1);
    EXPECT_EQ(seconds, 125);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(video, 1);
    EXPECT_EQ(audio, 1);

    EXPECT_EQ(probe("Duration:0 Width:160 Height:120 Video:1 Audio:0"), 1);
    EXPECT_EQ(seconds, 300);

    EXPECT_EQ(probe("Duration:0 Width:0 Height:0 Video:0 Audio:1"), 0);
    EXPECT_EQ(probe("garbage Duration:9 Width:1 Height:1 Video:1 Audio:1"), 0) << "the line must start the chunk";
}

// A path of 1101 characters fails and one of 901 succeeds, so the command buffer's bound lies
// between them.
TEST_F(InfoLineTest, CommandLineBeyondItsBufferFails)
{
    EXPECT_EQ(probe("Duration:5 Width:1 Height:1 Video:1 Audio:1", "/" + std::string(1100, 'p')), 0);
    EXPECT_EQ(probe("Duration:5 Width:1 Height:1 Video:1 Audio:1", "/" + std::string(900, 'p')), 1);
}

// appFolder = dir() makes the controller run the linked scripted encoder rather than the built
// one.
TEST_F(InfoLineTest, EncoderPathStoresFlagsAndTheAddedSecond)
{
    CEncoderCntl cntl;
    EncoderInit init;
    init.progressCallback = &ignoreProgress;
    init.appFolder = dir();
    ASSERT_EQ(cntl.Create(&init), 1);
    ::setenv("FAKE_ENCODER_INFO", "Duration:0 Width:176 Height:144 Video:2 Audio:3", 1);
    MediaItem item;
    // Not a file the in-process reader can open, so the encoder's line decides.
    EXPECT_EQ(cntl.GetMediaInfo((dir() + "missing.rm").c_str(), &item), 0) << "Video 2 is not the 300-second case";
    ::setenv("FAKE_ENCODER_INFO", "Duration:7 Width:176 Height:144 Video:2 Audio:3", 1);
    // Duration 7 gives 8.0 s. The flags Video:2 and Audio:3 are stored as 1, while Video:2 with
    // Duration 0 above was refused.
    EXPECT_EQ(cntl.GetMediaInfo((dir() + "missing.rm").c_str(), &item), 1);
    EXPECT_EQ(item.hasVideo, 1);
    EXPECT_EQ(item.hasAudio, 1);
    EXPECT_DOUBLE_EQ(item.source.duration, 8.0);
    EXPECT_EQ(item.source.width, 176);
    EXPECT_EQ(item.probedByDetector, 0);
}
