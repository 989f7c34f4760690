// zemconvert as a user runs it: a copy of the program folder (zemconvert, acm, option.ini) in a
// temporary folder, real clips made with ffmpeg, the outputs checked with libavformat.
#include "engine/AvProbe.h"
#include "profiles/ProfileTable.h"

#include "TestClip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
extern char** environ;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct RunResult
{
    int status = -1;
    std::string out;
    std::string err;
};

class ZemConvertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::temp_directory_path() / ("zemconvert-" + std::to_string(::getpid())) / info->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "bin");
        fs::create_directories(m_dir / "media");
        for (const char* program : {"zemconvert", "acm"})
            fs::copy_file(std::string(ZEM_TEST_BIN_DIR) + program, m_dir / "bin" / program);
    }
    void TearDown() override
    {
        if (!HasFailure()) {
            std::error_code ec;
            fs::remove_all(m_dir, ec);
            fs::remove(m_dir.parent_path(), ec); // only when no other test left anything
        }
    }

    void writeSettings(const std::string& text) { std::ofstream(m_dir / "bin" / "option.ini") << text; }

    std::string clip(const std::string& name, bool video, bool audio, double seconds = 2.0)
    {
        fs::path path = m_dir / "media" / name;
        EXPECT_TRUE(MakeTestClip(path.string(), video, audio, seconds)) << path;
        return path.string();
    }

    // Starts zemconvert without a shell; stdout and stderr go to files read back after the end.
    pid_t start(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {(m_dir / "bin" / "zemconvert").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (m_dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (m_dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    RunResult finish(pid_t pid)
    {
        RunResult r;
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        r.out = readFile(m_dir / "stdout");
        r.err = readFile(m_dir / "stderr");
        return r;
    }
    RunResult run(const std::vector<std::string>& args) { return finish(start(args)); }

    std::string out(const std::string& name) const { return (m_dir / "out" / name).string(); }
    std::string dest() const { return (m_dir / "out").string(); }
    std::string trace() const { return readFile(m_dir / "bin" / "zem.dbg"); }

    fs::path m_dir;
};

} // namespace

TEST_F(ZemConvertTest, ListPrintsEveryFormatAndProfileWithIndices)
{
    RunResult r = run({"--list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("* 4  To DVD/SVCD/VCD/MPEG\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("      * 0  PAL DVD Video\n"), std::string::npos);
    EXPECT_NE(r.out.find("  10  To BlackBerry/3GP/Mobile\n"), std::string::npos);
    EXPECT_NE(r.out.find("        21  Apple TV(Normal Quality)\n"), std::string::npos);
    int rows = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        rows += line.rfind("      ", 0) == 0;
    EXPECT_EQ(rows, 81);
}

TEST_F(ZemConvertTest, BadArgumentsGiveAOneLineReasonAndStatusTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", "a.mp4"},
        {"--format"},
        {"--start", "1:2", "a.mp4"},
        {"--end", "00:61:00", "a.mp4"},
        {"--format", "To Nowhere", "a.mp4"},
        {"--format", "11", "a.mp4"},
        {"--format", "0", "--profile", "No Such Row", "a.mp4"},
        {"--format", "1", "--profile", "2", "a.mp4"},
    };
    for (const auto& args : cases) {
        RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args) << r.err;
        EXPECT_EQ(r.err.rfind("zemconvert: ", 0), 0u) << r.err;
    }
}

TEST_F(ZemConvertTest, MissingAndUnsupportedFilesNameTheFileAndConvertNothing)
{
    const std::string good = clip("good.mp4", true, true);
    std::ofstream(m_dir / "media" / "notes.txt") << "not media at all";
    std::ofstream(m_dir / "media" / "empty.avi");
    struct Case
    {
        std::string file;
        std::string reason;
    };
    for (const Case& c : {Case{(m_dir / "media" / "gone.mp4").string(), "no such file"},
                          Case{(m_dir / "media" / "notes.txt").string(), "unsupported or unreadable media"},
                          Case{(m_dir / "media" / "empty.avi").string(), "unsupported or unreadable media"},
                          Case{(m_dir / "media").string(), "not a regular file"}}) {
        RunResult r = run({"--dest", dest(), good, c.file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zemconvert: " + c.file + ": " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(out("good.mpg"))) << "nothing is converted when a file is bad";
    }
}

TEST_F(ZemConvertTest, StoredSelectionAndDestinationAreTheDefaults)
{
    writeSettings("[Options]\nDIR=" + dest() +
                  "\n[Video]\nOutFMT=8\nProfile=0\nVCodec=1\nVFR=4\nVBR=8\nSize=11\n"
                  "Apsect=0\nACodec=0\nACH=1\nABR=8\nASR=4\nVOL=256\n");
    const std::string a = clip("a.mkv", true, true), b = clip("b.mp3", false, true);
    RunResult r = run({a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    // Not a terminal: one line per new percentage, from 0 to 100, then where the output went.
    EXPECT_EQ(r.out.rfind("a.mkv: 0%\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("a.mkv: 100%\n" + a + " -> " + out("a.mp4") + "\nb.mp3: 0%\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("b.mp3: 100%\n" + b + " -> " + out("b.mp4") + "\n"), std::string::npos) << r.out;
    for (const char* name : {"a.mp4", "b.mp4"}) {
        AvProbeResult p = AvProbeFile(out(name));
        ASSERT_TRUE(p.ok) << name << p.error;
        EXPECT_NE(p.formatName.find("mp4"), std::string::npos);
    }
    // The log was emptied at start and holds each command line from "-i" on.
    const std::string log = trace();
    // Script input is on by default (option.ini "Core"): the .mkv goes through zem.avs, the MP3
    // (read by the encoder's information mode) directly.
    const std::string script = (m_dir / "bin" / "zem.avs").string();
    EXPECT_NE(log.find("-i \"" + script + "\" -b 768k -s 320x240 -r 23.97 -scodec copy  -ab 128.00k"),
              std::string::npos)
        << log;
    EXPECT_NE(readFile(script).find("DirectShowSource(\"" + a + "\")"), std::string::npos);
    EXPECT_NE(log.find("-i \"" + b + "\" -ab 128.00k  -ac 2 -ar 44100.00 -vol 256 -ss 00:00:00 -t "),
              std::string::npos);
}

TEST_F(ZemConvertTest, MarksLimitTheConvertedStretch)
{
    const std::string a = clip("long.mp4", true, true, 6.0);
    RunResult r = run({"--format", "To AVI/DIVX/XVID", "--profile", "XVID Video", "--dest", dest(), "--start",
                       "00:00:01", "--end", "00:00:03", a});
    ASSERT_EQ(r.status, 0) << r.err;
    AvProbeResult p = AvProbeFile(out("long.avi"));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_NEAR(p.durationSeconds, 2.0, 0.5);
    EXPECT_NE(trace().find(" -ss 00:00:01 -t 2 "), std::string::npos);
}

TEST_F(ZemConvertTest, OutputThatWouldReplaceTheSourceOrAnotherOutputIsRefused)
{
    const std::string a = clip("same.avi", true, true);
    RunResult r = run({"--format", "0", "--dest", (m_dir / "media").string(), a});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("would overwrite the source"), std::string::npos) << r.err;

    const std::string b = clip("twin.mkv", true, true), c = clip("twin.mp4", true, true);
    r = run({"--format", "0", "--dest", dest(), b, c});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("twin.mp4: its output"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out("twin.avi")));
}

TEST_F(ZemConvertTest, FailedConversionKeepsEarlierOutputsAndSaysWhy)
{
    const std::string a = clip("first.mp4", true, true);
    const std::string b = clip("second.mp4", true, true);
    const std::string c = clip("third.mp4", true, true);
    // A folder where the second output should go: the encoder cannot write it.
    fs::create_directories(out("second.mp4"));
    RunResult r = run({"--format", "8", "--dest", dest(), a, b, c});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zemconvert: " + b + ": conversion failed, no output written (see the trace file " +
                         (m_dir / "bin").string() + "/zem.dbg)\n");
    EXPECT_GT(fs::file_size(out("first.mp4")), 0u);
    EXPECT_FALSE(fs::exists(out("third.mp4"))) << "the run ends at the failed file";
}

TEST_F(ZemConvertTest, InterruptStopsTheEncoderWithItsQuitKeyAndConvertsNoMore)
{
    const std::string a = clip("long.mp4", true, true, 60.0);
    const std::string b = clip("next.mp4", true, true);
    // "Apple TV(HD Quality)" at 1280x720 keeps the encoder busy for a while.
    pid_t pid = start({"--format", "5", "--profile", "18", "--dest", dest(), a, b});
    for (int i = 0; i < 500 && readFile(m_dir / "stdout").find("long.mp4: 1%") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(pid, SIGINT);
    RunResult r = finish(pid);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("long.mp4: stopped, output kept up to that point: " + out("long.m4v")), std::string::npos)
        << r.err;
    AvProbeResult p = AvProbeFile(out("long.m4v"));
    ASSERT_TRUE(p.ok) << "the quit key finalises a playable file: " << p.error;
    EXPECT_LT(p.durationSeconds, 59.0);
    EXPECT_FALSE(fs::exists(out("next.m4v")));
}

// One profile of each of the eleven formats converts a real clip into a readable file.
class EachFormat : public ZemConvertTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(EachFormat, ConvertsAClipIntoAValidFile)
{
    const int format = GetParam();
    const std::string a = clip("clip.mp4", true, true, 2.0);
    RunResult r = run({"--format", std::to_string(format), "--profile", "0", "--dest", dest(), a});
    ASSERT_EQ(r.status, 0) << r.err << trace();
    const std::string line = r.out.substr(r.out.find(" -> ") + 4);
    const std::string output = line.substr(0, line.size() - 1);
    ASSERT_GT(fs::file_size(output), 0u);
    AvProbeResult p = AvProbeFile(output);
    ASSERT_TRUE(p.ok) << output << ": " << p.error;
    EXPECT_TRUE(p.hasVideo) << output;
    EXPECT_TRUE(p.hasAudio) << output;
    EXPECT_NEAR(p.durationSeconds, 2.0, 0.6) << output;
    EXPECT_NE(trace().find("-i \"" + a + "\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(AllElevenFormats, EachFormat, ::testing::Range(0, 11),
                         [](const auto& info) { return "Format" + std::to_string(info.param); });
