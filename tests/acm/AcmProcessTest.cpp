// acm as the converter runs it: the token, the information line, progress lines, the quit key,
// failures that must leave no output file, awkward paths and script input.

#include "AcmTestSupport.h"

#include "engine/AvProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/file.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace acmtest;

namespace {

// Any kind of entry counts, so a folder left at an output path also reads as existing; a failed
// stat for any other reason reads as absent.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Splits on newlines without keeping an empty piece after a final newline: "a\nb\n" gives {"a",
// "b"}, and empty text gives no lines, which lets a check count exactly one error line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// Each test gets its own TempDir, created before the test body and removed with everything in it
// when the fixture is destroyed.
class AcmProcess : public ::testing::Test
{
protected:
    TempDir dir;
    // Without a name the clip goes to "src-<kind>.mp4", or "src-a.mp3" for audio only, so two
    // calls with one kind write the same path. A failed generation is only an EXPECT, so the test
    // goes on and fails later on the missing file.
    std::string clip(const std::string& kind, int seconds = 2, const std::string& name = "")
    {
        const std::string path = dir.file(name.empty() ? "src-" + kind + (kind == "a" ? ".mp3" : ".mp4") : name);
        EXPECT_TRUE(MakeClip(path, kind, seconds)) << "cannot generate a clip with " << Ffmpeg();
        return path;
    }
};

TEST_F(AcmProcess, RefusesAMissingOrWrongTokenWithoutWritingAnything)
{
    // Three calls: no token at all, a token that is not kToken, and a full DivxLine whose token is
    // replaced. Each must exit with 2, print nothing to stdout and exactly one line to stderr, and
    // create no output file.
    const std::string src = clip("va");
    const std::string out = dir.file("out.avi");
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{AcmPath()},
          std::vector<std::string>{AcmPath(), "yvvqoq-jdzbeykxgwt-fqjd", "-info", src}, [&] {
              auto a = DivxLine(src, out);
              // DivxLine puts the program at index 0 and kToken at index 1, so index 1 is the
              // token slot.
              a[1] = "token";
              return a;
          }()}) {
        // A run still going after 30 s comes back as Child::kRunning (-1000), which fails the
        // exit-code check instead of hanging the test.
        const RunResult r = acmtest::Run(argv, 30);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_FALSE(Exists(out));
    }
}

TEST_F(AcmProcess, InformationLineForRealFiles)
{
    struct Case
    {
        std::string kind;
        std::string expected;
    };
    // The whole first line must match exactly. For audio only, a 2.04 s file is expected to report
    // 3, so a part second counts as a whole one.
    for (const Case& c : {Case{"va", "Duration:2 Width:160 Height:120 Video:1 Audio:1"},
                          Case{"v", "Duration:2 Width:160 Height:120 Video:1 Audio:0"},
                          Case{"a", "Duration:3 Width:0 Height:0 Video:0 Audio:1"}}) { // MP3 padding: 2.04 s
        const RunResult r = acmtest::Run(AcmArgs({"-info", clip(c.kind)}), 30);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto nl = r.out.find('\n');
        ASSERT_NE(nl, std::string::npos) << r.out;
        // The information line must be short and must end with a newline of its own.
        EXPECT_LT(nl, 100u);
        EXPECT_EQ(r.out.substr(0, nl), c.expected);
        int d, w, h, v, a;
        // A second check that the line parses with the fixed field order; all 5 fields must be
        // read.
        EXPECT_EQ(std::sscanf(r.out.c_str(), "Duration:%d Width:%d Height:%d Video:%d Audio:%d", &d, &w, &h, &v, &a),
                  5);
    }
}

TEST_F(AcmProcess, InformationModeRefusesWhatIsNotMedia)
{
    const std::string good = clip("va");
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the first 2000 bytes of a valid clip are kept, so the container header may still be
    // there while the rest is gone.
    WriteFile(dir.file("truncated.mp4"), bytes.substr(0, 2000));
    WriteFile(dir.file("empty.mp4"), "");
    WriteFile(dir.file("notes.txt"), "just some words\n");
    std::filesystem::create_directory(dir.file("folder.mp4"));
    // A cut file, an empty file, plain text, a folder with a media extension and a path that does
    // not exist. Each must fail, print no "Duration:" line and explain itself on stderr.
    for (const std::string name : {"truncated.mp4", "empty.mp4", "notes.txt", "folder.mp4", "missing.mp4"}) {
        const RunResult r = acmtest::Run(AcmArgs({"-info", dir.file(name)}), 30);
        EXPECT_NE(r.exitCode, 0) << name;
        EXPECT_EQ(r.out.find("Duration:"), std::string::npos) << name;
        EXPECT_FALSE(r.err.empty()) << name;
    }
}

TEST_F(AcmProcess, ProgressLinesCarryThePositionInBothLayouts)
{
    struct Case
    {
        std::string kind;
        const char* pattern;
    };
    // %*s skips one whitespace-separated word, so "time=" must begin the seventh word of a line
    // with video and the third word of an audio-only line.
    for (const Case& c : {Case{"va", "%*s %*s %*s %*s %*s %*s time=%d"}, Case{"a", "%*s %*s time=%d"}}) {
        const std::string src = clip(c.kind, 20);
        const std::string out = dir.file("progress-" + c.kind + ".avi");
        // Start at 5 s: positions are the source's, so they run from 5 to 20.
        auto argv = DivxLine(src, out, "-ss 00:00:05 -t 15");
        // Index 9 holds the -b value and index 11 the -s value of DivxLine. The extra words are
        // added after "-vol 256", so these indices stay the same.
        argv[9] = "2000k";
        argv[11] = "1280x720";
        const RunResult r = acmtest::Run(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto lines = Lines(r.out);
        ASSERT_FALSE(lines.empty());
        // The last progress line must end with a newline too, or a reader waiting for whole lines
        // would miss it.
        EXPECT_EQ(r.out.back(), '\n');
        // Starting at -1 lets the first line pass the ordering check with any position from 0 up.
        int previous = -1;
        for (const auto& line : lines) {
            int seconds = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), c.pattern, &seconds), 1) << line;
            // Positions may repeat but never go back.
            EXPECT_GE(seconds, previous) << line;
            EXPECT_GE(seconds, 5) << line;
            previous = seconds;
        }
        // The stretch runs from 5 s for 15 s, so it ends at 20; the last report must be 19 or 20.
        EXPECT_GE(previous, 19) << lines.back(); // the last one at the end position
        EXPECT_LE(previous, 20) << lines.back();
    }
}

TEST_F(AcmProcess, QuitKeyEndsPromptlyWithAPlayableFile)
{
    // A 40 s clip at 4000k and 1920x1080, so the quit key arrives long before the encode could
    // finish.
    const std::string src = clip("va", 40);
    // One ffmpeg, and (AAC) two: one encodes the audio beside the other.
    for (const auto& argv : {DivxLine(src, dir.file("stopped.avi"), "-b 4000k -s 1920x1080"),
                             AacLine(src, dir.file("stopped.mp4"), "-b 4000k -s 1920x1080")}) {
        const std::string& out = argv.back();
        SCOPED_TRACE(out);
        Child acm(argv);
        ASSERT_TRUE(acm.started());
        // Wait until it has converted something, then send q and nine zero bytes.
        ASSERT_TRUE(acm.waitForOutput(
            [](const std::string& o) {
                // These are substring matches, so time=10 to time=29 also count; either way at
                // least one second has been converted.
                return o.find("time=1") != std::string::npos || o.find("time=2") != std::string::npos;
            },
            60))
            << acm.out() << acm.err();
        // The length 10 is given because the literal contains NUL bytes; built from the bare
        // pointer, the string would end after "q".
        acm.writeStdin(std::string("q\0\0\0\0\0\0\0\0\0", 10));
        // Child::kRunning here means acm was still running 20 s after the key.
        const int status = acm.wait(20);
        ASSERT_NE(status, Child::kRunning) << "acm did not end after the quit key";
        EXPECT_EQ(status, 0) << acm.err();
        const AvProbeResult o = AvProbeFile(out);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_TRUE(o.hasVideo);
        EXPECT_TRUE(o.hasAudio);
        // Between 0.5 and 35 s of a 40 s source: the file holds the converted part, not nothing
        // and not the whole clip.
        EXPECT_GT(o.durationSeconds, 0.5);
        EXPECT_LT(o.durationSeconds, 35);
        // The quit path must still rename or remove every ".acm-" work file.
        EXPECT_EQ(LeftoverWorkFiles(dir.path()), 0);
    }
}

TEST_F(AcmProcess, QuitBeforeTheSoundStartsKeepsTheVideo)
{
    // The sound starts 20 s in: a stop before that has no audio to keep, yet what was converted is
    // the user's.
    const std::string src = dir.file("late-sound.mkv");
    std::vector<std::string> make = {Ffmpeg(), "-nostdin", "-v", "error", "-y"};
    make.insert(make.end(), {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=40"});
    // -itsoffset 20 delays the second input, so the audio covers 20 to 40 s of the 40 s video.
    make.insert(make.end(), {"-itsoffset", "20", "-f", "lavfi", "-i", "sine=sample_rate=44100:duration=20"});
    make.insert(make.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", src});
    ASSERT_EQ(acmtest::Run(make).exitCode, 0);
    for (const auto& argv : {DivxLine(src, dir.file("late.avi"), "-b 4000k -s 1920x1080"),
                             AacLine(src, dir.file("late.mp4"), "-b 4000k -s 1920x1080")}) {
        const std::string& out = argv.back();
        SCOPED_TRACE(out);
        Child acm(argv);
        ASSERT_TRUE(acm.started());
        ASSERT_TRUE(acm.waitForOutput(
            [](const std::string& o) {
                return o.find("time=1") != std::string::npos || o.find("time=2") != std::string::npos;
            },
            60))
            << acm.out() << acm.err();
        acm.writeStdin(std::string("q\0\0\0\0\0\0\0\0\0", 10));
        const int status = acm.wait(20);
        ASSERT_NE(status, Child::kRunning) << "acm did not end after the quit key";
        EXPECT_EQ(status, 0) << acm.err();
        const AvProbeResult o = AvProbeFile(out);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_TRUE(o.hasVideo);
        // No audio check here: a stop after one or two seconds comes before any sound exists.
        EXPECT_LT(o.durationSeconds, 35) << acm.err();
        EXPECT_EQ(LeftoverWorkFiles(dir.path()), 0);
    }
}

TEST_F(AcmProcess, FfmpegDoesNotOutliveAKilledAcm)
{
    // A silent, hanging ffmpeg would never notice its reader is gone; it must die with acm.
    const std::string src = clip("va");
    const std::string fake = dir.file("hanging-ffmpeg");
    // The script replaces its shell with sleep, so the child ffmpeg PID is the sleeping process
    // itself.
    WriteFile(fake, "#!/bin/sh\nexec sleep 600\n");
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    // ZEM_FFMPEG points acm at the fake, which prints nothing and never exits.
    Child acm(AacLine(src, dir.file("killed.mp4")), {"ZEM_FFMPEG=" + fake});
    ASSERT_TRUE(acm.started());
    // Video and audio: one ffmpeg writes the output, another encodes the audio beside it.
    std::vector<pid_t> ffmpeg;
    // Polls up to 200 × 50 ms = 10 s for both ffmpeg children to appear under acm.
    for (int i = 0; i < 200 && ffmpeg.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ffmpeg = ChildrenOf(acm.pid());
    }
    ASSERT_EQ(ffmpeg.size(), 2u);
    ::kill(acm.pid(), SIGKILL);
    acm.wait(10);
    for (const pid_t child : ffmpeg) {
        bool gone = false;
        // Each child gets up to 10 s to go. IsAlive treats a zombie as gone, since a reaped or
        // reparented child may linger in that state.
        for (int i = 0; i < 200 && !gone; ++i) {
            gone = !IsAlive(child);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(gone);
        // Ends a survivor so it does not sleep on after the test.
        if (!gone)
            ::kill(child, SIGKILL);
    }
    // Work files a killed acm leaves (its own, empty here, and one as an older acm named it) are
    // swept by the next conversion into that folder.
    WriteFile(dir.file(".acm-" + std::to_string(acm.pid()) + "-killed.avi.part"), "half a file");
    // Two: the one acm left behind and the one written just above.
    EXPECT_EQ(LeftoverWorkFiles(dir.path()), 2);
    const RunResult next = acmtest::Run(DivxLine(src, dir.file("next.avi")), 60);
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(LeftoverWorkFiles(dir.path()), 0);
}

TEST_F(AcmProcess, WorkFilesAreLockedWhileInUseAndOnlyUnlockedOnesAreSwept)
{
    const std::string src = clip("va");
    const std::string fake = dir.file("hanging-ffmpeg");
    WriteFile(fake, "#!/bin/sh\nexec sleep 600\n");
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    std::filesystem::create_directory(dir.file("out"));
    // Lists the ".acm-" entries in the out folder only; the outputs themselves never start with
    // that prefix.
    auto workFiles = [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("out")))
            if (e.path().filename().string().rfind(".acm-", 0) == 0)
                found.push_back(e.path().string());
        return found;
    };
    // A free file is one that opens and takes a non-blocking exclusive flock. Closing the
    // descriptor drops the lock again, and a file that cannot be opened counts as not free.
    auto lockable = [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            ::close(fd);
        return free;
    };

    // A work file whose PID means nothing here (a conversion in another PID namespace), held by its
    // lock, survives the sweep; one nobody holds is removed.
    const std::string foreign = dir.file("out/.acm-4194000-abcdef-clip.avi.part");
    const std::string stale = dir.file("out/.acm-4194001-ghijkl-clip.avi.part");
    WriteFile(foreign, "being written");
    WriteFile(stale, "left behind");
    // The test process holds this lock itself, so the flock that acm tries on the file fails as it
    // would against another running conversion.
    const int foreignLock = ::open(foreign.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(foreignLock, LOCK_EX | LOCK_NB), 0);
    const RunResult next = acmtest::Run(DivxLine(src, dir.file("out/first.avi")), 60);
    EXPECT_EQ(next.exitCode, 0) << next.err;
    // The locked file must survive the sweep, and the unlocked one with the same name pattern must
    // be removed.
    EXPECT_TRUE(Exists(foreign));
    EXPECT_FALSE(Exists(stale));
    ::close(foreignLock);
    std::filesystem::remove(foreign);

    // A running conversion holds its work file.
    Child running(DivxLine(src, dir.file("out/running.avi")), {"ZEM_FFMPEG=" + fake});
    ASSERT_TRUE(running.started());
    std::vector<std::string> held;
    // Polls up to 10 s for the running conversion's work file to appear.
    for (int i = 0; i < 200 && held.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held = workFiles();
    }
    ASSERT_EQ(held.size(), 1u);
    // Not lockable means the running acm holds the lock on its work file.
    EXPECT_FALSE(lockable(held[0]));

    // A second conversion into the same folder must finish and leave the held file alone.
    EXPECT_EQ(acmtest::Run(DivxLine(src, dir.file("out/next.avi")), 60).exitCode, 0);
    EXPECT_TRUE(Exists(held[0])) << "the running conversion's work file was swept";

    // Ended by force, its file is no longer held, and the next conversion sweeps it.
    ::kill(running.pid(), SIGKILL);
    running.wait(10);
    EXPECT_TRUE(lockable(held[0]));
    EXPECT_EQ(acmtest::Run(DivxLine(src, dir.file("out/last.avi")), 60).exitCode, 0);
    // The work file of the killed run is gone, and so is any file of the three later runs.
    EXPECT_EQ(workFiles().size(), 0u);
}

TEST_F(AcmProcess, LongOutputNamesWithinTheFileNameLimitConvert)
{
    const std::string src = clip("va");
    // Names up to the 255-byte limit, one with multi-byte characters where a cut would fall.
    for (const std::string& name :
         {std::string(232, 'n') + ".avi", std::string(251, 'n') + ".avi",
          std::string(230, 'n') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" +
              ".avi"}) {
        // 255 bytes is the usual limit for a single name in a path.
        ASSERT_LE(name.size(), 255u);
        const std::string out = dir.file(name);
        const RunResult r = acmtest::Run(DivxLine(src, out), 60);
        EXPECT_EQ(r.exitCode, 0) << name.size() << ": " << r.err;
        EXPECT_TRUE(AvProbeFile(out).ok) << name.size();
        // The count is taken after each name, so a leftover from one case cannot hide behind the
        // next.
        EXPECT_EQ(LeftoverWorkFiles(dir.path()), 0);
    }
}

TEST_F(AcmProcess, OutputsTakeTheUmaskNotTheWorkFilesPrivateMode)
{
    const std::string src = clip("va");
    // With umask 002 the output must be 0664, and with 077 it must be 0600: 0666 with the masked
    // bits cleared.
    for (const mode_t mask : {mode_t(002), mode_t(077)}) {
        for (const auto& argv : {DivxLine(src, dir.file("umask" + std::to_string(mask) + ".avi")),
                                 AacLine(src, dir.file("umask" + std::to_string(mask) + ".mp4"))}) {
            const std::string& out = argv.back();
            SCOPED_TRACE(out);
            // acm inherits the umask as any child does.
            const mode_t old = ::umask(mask);
            const RunResult r = acmtest::Run(argv, 60);
            ::umask(old);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            struct stat st = {};
            ASSERT_EQ(::stat(out.c_str(), &st), 0);
            // & 07777 drops the file-type bits from st_mode and keeps the permission bits.
            EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
        }
    }
}

TEST_F(AcmProcess, MissingFfmpegFailsWithItsName)
{
    const std::string src = clip("va");
    const std::string out = dir.file("result.avi");
    // The error must name both the failure ("cannot start") and the configured path.
    const RunResult r = acmtest::Run(DivxLine(src, out), 30, {"ZEM_FFMPEG=" + dir.file("no-such-ffmpeg")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot start"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no-such-ffmpeg"), std::string::npos) << r.err;
    // The missing ffmpeg must not leave even an empty output file.
    EXPECT_FALSE(Exists(out));
}

TEST_F(AcmProcess, FailedConversionsLeaveNoOutputFile)
{
    const std::string src = clip("va");
    WriteFile(dir.file("notes.txt"), "not media\n");
    std::filesystem::create_directory(dir.file("out"));
    struct Case
    {
        std::string why;
        std::vector<std::string> argv;
        std::string mentions;
    };
    const std::string out = dir.file("out/result.avi");
    // `mentions` is a word the stderr message must contain, so each kind of failure is named, not
    // just reported.
    std::vector<Case> cases = {
        {"unreadable source", DivxLine(dir.file("notes.txt"), out), "notes.txt"},
        {"missing source", DivxLine(dir.file("nothing.mp4"), out), "nothing.mp4"},
        {"source is a folder", DivxLine(dir.file("out"), out), "folder"},
        {"unknown option", DivxLine(src, out, "-frobnicate 3"), "-frobnicate"},
        {"empty stretch", DivxLine(src, out, "-ss 00:00:01 -t 0"), "-t"},
        {"picture format", AcmArgs({"-i", src, "-f", "image2", "-y", out}), "image2"},
        // h263 only knows a few frame sizes; ffmpeg's encoder refuses this one.
        {"encoder error",
         AcmArgs({"-i", src, "-s", "320x240", "-vcodec", "h263", "-acodec", "libfaac", "-f", "3gp", "-y", out}),
         "ffmpeg"},
    };
    for (const auto& c : cases) {
        // An older file is put back at the output path before each case, so every case checks that
        // a failed run leaves no file at that path, even one that was there before.
        WriteFile(out, "an older file at the output path");
        const RunResult r = acmtest::Run(c.argv, 60);
        EXPECT_NE(r.exitCode, 0) << c.why;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.why << ": " << r.err;
        EXPECT_FALSE(Exists(out)) << c.why;
        EXPECT_EQ(LeftoverWorkFiles(dir.file("out")), 0) << c.why;
    }
    // A missing output folder must be reported as not existing and must fail.
    const RunResult noFolder = acmtest::Run(DivxLine(src, dir.file("absent/result.avi")), 30);
    EXPECT_NE(noFolder.exitCode, 0);
    EXPECT_NE(noFolder.err.find("does not exist"), std::string::npos) << noFolder.err;
}

TEST_F(AcmProcess, OutputWithoutFramesOfAWantedStreamFails)
{
    // A raw H.264 stream declares no length, so a start past its end cannot be refused up front.
    const std::string raw = dir.file("raw.h264");
    // A 2 s raw H.264 stream; the start at one minute lies far past its end.
    ASSERT_EQ(acmtest::Run({Ffmpeg(), "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                            "testsrc=size=160x120:rate=25:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-f",
                            "h264", raw})
                  .exitCode,
              0);
    // Audio that ends after one second of four.
    const std::string shortAudio = dir.file("short-audio.mp4");
    ASSERT_TRUE(MakeShortAudioClip(shortAudio));
    struct Case
    {
        std::string source;
        std::string extra;
        std::string mentions;
    };
    // Each case asks for a stretch where the source has no frames of one wanted stream: no video
    // at 60 s, or no audio from 2 s on when the audio ends at 1 s.
    for (const Case& c : {Case{raw, "-ss 00:01:00 -t 10", "beyond the end of the source's video"},
                          Case{shortAudio, "-ss 00:00:02 -t 2", "beyond the end of the source's audio"}}) {
        const std::string out = dir.file("empty.avi");
        WriteFile(out, "an older file at the output path");
        const RunResult r = acmtest::Run(DivxLine(c.source, out, c.extra), 60);
        // Exit 1 is expected, not just any failure.
        EXPECT_EQ(r.exitCode, 1) << c.source;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(out)) << c.source;
        EXPECT_EQ(LeftoverWorkFiles(dir.path()), 0);
    }
}

TEST_F(AcmProcess, WriteFailureHalfwayLeavesNoFile)
{
    // A file-size limit makes the output's writes fail part way, as a full disk would.
    if (std::system("prlimit --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "prlimit is not available";
    // With -b raised to 3000k, 10 s come to about 30000 kbit, near 3.75 MB, far past the
    // 150000-byte limit.
    const std::string src = clip("va", 10);
    const std::string out = dir.file("full.avi");
    auto argv = DivxLine(src, out);
    // Indices 9 and 11 are set before prlimit is inserted in front, which moves every argument two
    // places on.
    argv[9] = "3000k";
    argv[11] = "640x480";
    // prlimit runs acm with the file-size limit, and acm's children inherit it.
    argv.insert(argv.begin(), {"prlimit", "--fsize=150000"});
    const RunResult r = acmtest::Run(argv, 60);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("conversion failed"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(out));
    EXPECT_EQ(LeftoverWorkFiles(dir.path()), 0);
}

TEST_F(AcmProcess, NeverWritesOverOrRemovesItsOwnSource)
{
    // The source is named like an output so that it can be named as the output too.
    const std::string src = clip("va", 2, "same.avi");
    const auto size = std::filesystem::file_size(src);
    std::filesystem::create_hard_link(src, dir.file("link.avi"));
    const std::string script = dir.file("zem.avs");
    WriteFile(script, "LoadPlugin(\"DirectShowSource.dll\")\nDirectShowSource(\"" + src + "\")\nreturn last");
    // Output equal to the source, output through a hard link to the same inode, a script whose
    // named source is the output, and output equal to the source with an unknown option. Each must
    // exit with 1 and leave the source whole.
    for (const auto& argv : {DivxLine(src, src), DivxLine(src, dir.file("link.avi")), DivxLine(script, src),
                             DivxLine(src, src, "-frobnicate 1")}) {
        const RunResult r = acmtest::Run(argv, 60);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        ASSERT_TRUE(Exists(src)) << r.err;
        // An equal size shows the source was neither truncated nor overwritten.
        EXPECT_EQ(std::filesystem::file_size(src), size);
    }
}

TEST_F(AcmProcess, OutputFolderThatIsNotWritable)
{
    const std::string src = clip("va");
    const std::string locked = dir.file("locked");
    std::filesystem::create_directory(locked);
    // Owner read and execute only: the folder can be listed but not written to.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Root ignores permission bits; an immutable folder stops root too, where the file system has them.
    const bool root = ::geteuid() == 0;
    // Root bypasses the mode bits, so the folder is made immutable instead; if chattr fails the
    // test is skipped.
    if (root && std::system(("chattr +i '" + locked + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "root may write anywhere and chattr is not available here";
    const RunResult r = acmtest::Run(DivxLine(src, locked + "/result.avi"), 30);
    // The flag is cleared before the checks, or TempDir could not remove the folder.
    if (root)
        std::system(("chattr -i '" + locked + "'").c_str());
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("not writable"), std::string::npos) << r.err;
    // Nothing may be created in the folder, not even a work file.
    EXPECT_TRUE(std::filesystem::is_empty(locked));
}

TEST_F(AcmProcess, StalledEncoderIsEndedAndTheConversionFails)
{
    const std::string src = clip("va");
    // Stands in for an ffmpeg that hangs without a word; no real one can be made to.
    const std::string fake = dir.file("hanging-ffmpeg");
    WriteFile(fake, "#!/bin/sh\nexec sleep 600\n");
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    const std::string out = dir.file("result.avi");
    // ZEM_ACM_STALL_SECONDS=1 shortens the allowed silence so the silent fake is caught within the
    // 60 s limit.
    const RunResult r = acmtest::Run(DivxLine(src, out), 60, {"ZEM_FFMPEG=" + fake, "ZEM_ACM_STALL_SECONDS=1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("stopped making progress"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(out));
    EXPECT_EQ(LeftoverWorkFiles(dir.path()), 0);
}

TEST_F(AcmProcess, AStoppedAudioEncoderIsAStallThoughItsPeerStillReports)
{
    // The ffmpeg that encodes the sound beside the one writing the output (in one piece, so that it
    // feeds the writer as the writer goes) is stopped: the writer waits for its sound and keeps
    // reporting the position it waits at.
    const std::string src = clip("va", 40);
    const std::string out = dir.file("stalled.mp4");
    // ZEM_ACM_AUDIO_PIECES=1 keeps the audio in one encoder for the whole run; the allowed stall
    // is 3 s.
    Child acm(AacLine(src, out, "-b 4000k -s 1920x1080"), {"ZEM_ACM_STALL_SECONDS=3", "ZEM_ACM_AUDIO_PIECES=1"});
    ASSERT_TRUE(acm.started());
    ASSERT_TRUE(acm.waitForOutput([](const std::string& o) { return o.find("time=1") != std::string::npos; }, 60))
        << acm.out() << acm.err();
    pid_t audio = -1;
    for (const pid_t child : ChildrenOf(acm.pid())) {
        std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
        const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        // /proc/<pid>/cmdline separates arguments with NUL bytes, so matching "\0-vn\0", with its
        // length given, finds an argument that is exactly "-vn".
        if (args.find(std::string("\0-vn\0", 5)) != std::string::npos)
            audio = child;
    }
    ASSERT_GT(audio, 0) << "no audio encoder beside the writer";
    ::kill(audio, SIGSTOP);
    const int status = acm.wait(40);
    ::kill(audio, SIGKILL);
    ASSERT_NE(status, Child::kRunning) << "a stopped audio encoder went unnoticed";
    EXPECT_EQ(status, 1) << acm.err();
    EXPECT_NE(acm.err().find("stopped making progress"), std::string::npos) << acm.err();
    EXPECT_FALSE(Exists(out));
    EXPECT_EQ(LeftoverWorkFiles(dir.path()), 0);
}

TEST_F(AcmProcess, PathsWithBlanksQuotesAndAccents)
{
    // Double quotes, a literal $HOME, a colon, blanks and an accented letter must reach ffmpeg
    // unchanged, with nothing expanded.
    const std::string src = clip("va", 2, "my \"best\" clip é $HOME:1.mp4");
    std::filesystem::create_directory(dir.file("out dir ü"));
    const std::string out = dir.file("out dir ü/résultat 'final' 2:3.avi");
    const RunResult r = acmtest::Run(DivxLine(src, out));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(AvProbeFile(out).ok);
    const RunResult info = acmtest::Run(AcmArgs({"-info", src}), 30);
    // rfind(..., 0) == 0 checks that the information line starts with these words.
    EXPECT_EQ(info.out.rfind("Duration:2 Width:160", 0), 0u) << info.out;
}

TEST_F(AcmProcess, AcceptsTheWholeLineAsOneArgument)
{
    const std::string src = clip("va");
    const std::string out = dir.file("one arg.avi");
    // The whole command sits in one string: the paths are in double quotes because they contain
    // blanks, and some options are separated by two blanks.
    const std::string line = " -async 24 -vsync 24 -i \"" + src +
                             "\" -b 1150k -s 320x240 -r 29.97 -scodec copy  "
                             "-vol 256 -t 1 -f avi -vcodec  mpeg4 -vtag divx  -aspect 4:3  -acodec libmp3lame -y \"" +
                             out + "\"";
    const RunResult r = acmtest::Run({AcmPath(), kToken, line});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const AvProbeResult o = AvProbeFile(out);
    ASSERT_TRUE(o.ok);
    // -t 1 asks for one second; 0.3 s either way is allowed.
    EXPECT_NEAR(o.durationSeconds, 1.0, 0.3);
}

TEST_F(AcmProcess, ScriptInputOpensTheNamedSource)
{
    // A 3 s clip with uneven frame spacing and audio, from ClipRecipe's "vfr" kind.
    const std::string vfr = clip("vfr", 3);
    struct Case
    {
        std::string second;
        bool ok;
    };
    // Three scripts name the clip, with or without fps and convertfps; one names a file that does
    // not exist, and one uses ImageSource. Only the first three must convert.
    const Case cases[] = {
        {"DirectShowSource(\"" + vfr + "\")", true},
        {"DirectShowSource(\"" + vfr + "\", fps=23.976, convertfps=true )", true},
        {"DirectShowSource(\"" + vfr + "\", fps=23.976, convertfps=false )", true},
        {"DirectShowSource(\"" + dir.file("gone.wmv") + "\")", false},
        {"ImageSource(\"" + vfr + "\")", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string script = dir.file("zem" + std::to_string(n) + ".avs");
        // Every script is three lines: a LoadPlugin line, the case's source line and "return
        // last".
        WriteFile(script, "LoadPlugin(\"DirectShowSource.dll\")\n" + c.second + "\nreturn last");
        // n is increased only here, so script zem0.avs goes with scripted0.avi, and so on.
        const std::string out = dir.file("scripted" + std::to_string(n++) + ".avi");
        const RunResult r = acmtest::Run(DivxLine(script, out));
        if (c.ok) {
            EXPECT_EQ(r.exitCode, 0) << c.second << "\n" << r.err;
            const AvProbeResult o = AvProbeFile(out);
            EXPECT_TRUE(o.ok) << c.second;
            EXPECT_TRUE(o.hasVideo && o.hasAudio) << c.second;
            EXPECT_NEAR(o.durationSeconds, 3.0, 0.35) << c.second;
            // 29.97 is DivxLine's -r value, which is expected to hold even when the script gives
            // fps=23.976.
            EXPECT_NEAR(o.frameRate, 29.97, 0.05) << c.second;
        } else {
            EXPECT_NE(r.exitCode, 0) << c.second;
            // Refused scripts must not leave an output file behind, and they must say why on
            // stderr.
            EXPECT_FALSE(Exists(out)) << c.second;
            EXPECT_FALSE(r.err.empty());
        }
    }
}

} // namespace
