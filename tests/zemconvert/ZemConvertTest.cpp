// zemconvert as a user runs it: a copy of the program folder (zemconvert, acm, profiles.ini, option.ini) in a
// temporary folder, real clips made with ffmpeg, the outputs checked with libavformat.
#include "engine/AvProbe.h"
#include "profiles/ProfileTable.h"

#include "HostileFiles.h"
#include "TestClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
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
// Declared so posix_spawn hands each child the test's current environment, including an
// XDG_DATA_HOME changed with setenv just before a run.
extern char** environ;

namespace {

// Returns the whole file as bytes; when the file cannot be opened nothing is inserted and the
// result is an empty string, which processEnded reads as a process that is gone.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// status holds the exit code, or 1000 plus the signal number when the child was killed, and stays
// -1 until finish fills it in.
struct RunResult
{
    int status = -1;
    std::string out;
    std::string err;
};

// Gives each test a program folder (bin) and a media folder of its own; outputs go to an out
// folder that zemconvert or the test creates when needed.
class ZemConvertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The pid keeps concurrent runs of the test binary apart and the test name keeps tests
        // apart; remove_all then clears whatever an earlier failed test of the same name and pid
        // left.
        m_dir = fs::temp_directory_path() / ("zemconvert-" + std::to_string(::getpid())) / info->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "bin");
        fs::create_directories(m_dir / "media");
        // Only these three are copied, so a run has no option.ini unless the test writes one with
        // writeSettings; ZEM_TEST_BIN_DIR is joined as a plain string and must end with a
        // separator.
        for (const char* program : {"zemconvert", "acm", "profiles.ini"})
            fs::copy_file(std::string(ZEM_TEST_BIN_DIR) + program, m_dir / "bin" / program);
    }
    void TearDown() override
    {
        // A failed test keeps its folder so the outputs, stdout, stderr and trace can be inspected
        // afterwards.
        if (!HasFailure()) {
            std::error_code ec;
            fs::remove_all(m_dir, ec);
            fs::remove(m_dir.parent_path(), ec); // only when no other test left anything
        }
    }

    // Replaces bin/option.ini with the given text; it must be written before the run that should
    // read it.
    void writeSettings(const std::string& text) { std::ofstream(m_dir / "bin" / "option.ini") << text; }

    std::string clip(const std::string& name, bool video, bool audio, double seconds = 2.0)
    {
        fs::path path = m_dir / "media" / name;
        // EXPECT rather than ASSERT: a clip that could not be made marks the test failed, but the
        // path is still returned and the test goes on.
        EXPECT_TRUE(MakeTestClip(path.string(), video, audio, seconds)) << path;
        return path.string();
    }

    // Starts zemconvert without a shell; stdout and stderr go to files read back after the end.
    // `cwd`: the folder it starts in (empty: this one); `prefix` names its stdout and stderr files.
    pid_t start(const std::vector<std::string>& args, const std::string& cwd = {}, const std::string& prefix = {})
    {
        // argv[0] is the full path of the copied program, since posix_spawn, unlike posix_spawnp,
        // does no PATH search.
        std::vector<std::string> argv = {(m_dir / "bin" / "zemconvert").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        // cargv points into the strings of argv, so argv must outlive the posix_spawn call; the
        // trailing nullptr ends the argument list as exec requires.
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard input comes from /dev/null, so zemconvert never sees a terminal on input and
        // never waits for keys.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // Standard output goes to a file, not a terminal, which is why the tests see one progress
        // line per new percentage; O_TRUNC empties the file left by an earlier run with the same
        // prefix.
        posix_spawn_file_actions_addopen(&actions, 1, (m_dir / (prefix + "stdout")).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (m_dir / (prefix + "stderr")).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The open actions come before the chdir action and name files under m_dir, so the capture
        // files stay in the test folder while relative paths given to zemconvert resolve against
        // cwd.
        if (!cwd.empty())
            posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        pid_t pid = 0;
        // On success pid holds the child; callers must pass it to finish exactly once so the child
        // is reaped.
        EXPECT_EQ(posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    RunResult finish(pid_t pid, const std::string& prefix = {})
    {
        RunResult r;
        int status = 0;
        // Blocks until the child ends and reaps it; the capture files are read only afterwards, so
        // they hold everything it wrote.
        waitpid(pid, &status, 0);
        // A run ended by a signal maps above any exit code, for example SIGKILL (9) gives 1009, so
        // it can never pass for an exit status such as 1 or 130.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        r.out = readFile(m_dir / (prefix + "stdout"));
        r.err = readFile(m_dir / (prefix + "stderr"));
        return r;
    }
    // Runs in the test's own working directory with the unprefixed capture files, which each call
    // overwrites.
    RunResult run(const std::vector<std::string>& args) { return finish(start(args)); }
    // The "source -> output" lines of a run's output, without its progress lines.
    static std::string converted(const std::string& out)
    {
        // For example "a.mkv: 100%" is dropped and "/m/a.mkv -> /o/a.mp4" is kept, with its
        // newline added back.
        std::string lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.find(" -> ") != std::string::npos)
                lines += line + "\n";
        return lines;
    }

    // A path inside the out folder, the folder that the tests pass as --dest.
    std::string out(const std::string& name) const { return (m_dir / "out" / name).string(); }
    std::string dest() const { return (m_dir / "out").string(); }
    // The trace that zemconvert keeps in its program folder; empty when no such file was written.
    std::string trace() const { return readFile(m_dir / "bin" / "zemconvert.dbg"); }

    fs::path m_dir;
};

} // namespace

TEST_F(ZemConvertTest, ListPrintsEveryFormatAndProfileWithIndices)
{
    // Every call in this test goes through run, so all output lands in the same unprefixed files.
    RunResult r = run({"--list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("* 4  To DVD/SVCD/VCD/MPEG\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("      * 0  PAL DVD Video\n"), std::string::npos);
    EXPECT_NE(r.out.find("  10  To BlackBerry/3GP/Mobile\n"), std::string::npos);
    EXPECT_NE(r.out.find("        21  Apple TV(Normal Quality)\n"), std::string::npos);
    // The quality-based formats follow, each profile with its description.
    EXPECT_NE(r.out.find("  14  Keep the streams (no re-encoding)\n        0  Same container  -- "), std::string::npos);
    int rows = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        rows += line.rfind("      ", 0) == 0;
    EXPECT_EQ(rows, 81 + 20);
}

TEST_F(ZemConvertTest, BadArgumentsGiveAOneLineReasonAndStatusTwo)
{
    // None of these arguments are valid, and a.mp4 is not made by the test; status 2 rather than
    // the 1 a missing file gives shows that arguments are checked before any file is opened.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", "a.mp4"},
        {"--format"},
        {"--start", "1:2", "a.mp4"},
        {"--end", "00:61:00", "a.mp4"},
        {"--format", "To Nowhere", "a.mp4"},
        {"--format", "15", "a.mp4"},
        {"--format", "0", "--profile", "No Such Row", "a.mp4"},
        {"--format", "1", "--profile", "2", "a.mp4"},
        {"--start", "00:00:05", "--end", "00:00:05", "a.mp4"},
        {"--end", "00:00:00", "a.mp4"},
        {"--start", "00:01:00", "--end", "00:00:30", "a.mp4"},
        {"--jobs", "many", "a.mp4"},
        {"--jobs", "17", "a.mp4"},
        {"--size", "0", "a.mp4"},
        {"--size", "10000000", "a.mp4"}, // 10 TB
        {"--size", "big", "a.mp4"},
    };
    for (const auto& args : cases) {
        RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args) << r.err;
        // Each reason is one line that starts with the program name.
        EXPECT_EQ(r.err.rfind("zemconvert: ", 0), 0u) << r.err;
    }
    // The "--size=0" spelling is accepted as the same option and gets the full range message.
    RunResult r = run({"--size=0", "a.mp4"});
    EXPECT_EQ(r.err.rfind("zemconvert: option --size needs a size in MB from 1 to 1000000 (1 TB)\n", 0), 0u) << r.err;
    r = run({"--start", "00:01:00", "--end", "00:00:30", "a.mp4"});
    EXPECT_EQ(r.err.rfind("zemconvert: --start 00:01:00 must lie before --end 00:00:30\n", 0), 0u) << r.err;
    r = run({"--end", "00:00:00", "a.mp4"});
    EXPECT_EQ(r.err.rfind("zemconvert: --end 00:00:00 leaves nothing to convert\n", 0), 0u) << r.err;

    // Without --end the file's own end counts (the 2 s clip ends at 00:00:03 by the play-length rule).
    const std::string a = clip("short.mp4", true, true);
    // These marks parse, so the file is read first; the clash with the file's own end is still an
    // argument error with status 2, and it names the file.
    r = run({"--dest", dest(), "--start", "00:00:03", a});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, "zemconvert: " + a + ": --start 00:00:03 does not lie before its end (00:00:03)\n");
    // Nor does an --end past it make room.
    r = run({"--dest", dest(), "--start", "00:00:05", "--end", "00:00:10", a});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, "zemconvert: " + a + ": --start 00:00:05 does not lie before its end (00:00:03)\n");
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
        // The good file comes first and the bad one second, so the expected missing output shows
        // that every file is checked before any conversion starts.
        RunResult r = run({"--dest", dest(), good, c.file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zemconvert: " + c.file + ": " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(out("good.mpg"))) << "nothing is converted when a file is bad";
    }
}

TEST_F(ZemConvertTest, StoredSelectionAndDestinationAreTheDefaults)
{
    // DIR supplies the destination and the Video keys the selection, since this run passes neither
    // --format nor --dest; the key names are written exactly as the program reads them.
    writeSettings("[Options]\nDIR=" + dest() +
                  "\n[Video]\nOutFMT=8\nProfile=0\nVCodec=1\nVFR=4\nVBR=8\nSize=11\n"
                  "Apsect=0\nACodec=0\nACH=1\nABR=8\nASR=4\nVOL=256\n");
    const std::string a = clip("a.mkv", true, true), b = clip("b.mp3", false, true);
    // One job at a time keeps the two files' progress lines from interleaving, so b's 0% can be
    // expected right after a's result line.
    RunResult r = run({"--jobs", "1", a, b});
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
    // Script input is on by default (option.ini "Core"): the .mkv goes through a script of its own
    // in the data folder, removed after its conversion; the MP3 (read by the encoder's information
    // mode) goes directly.
    const std::string scriptStart = "-i \"" + (m_dir / "bin").string() + "/zem-";
    const std::size_t at = log.find(scriptStart);
    ASSERT_NE(at, std::string::npos) << log;
    // at + 4 skips the `-i "` prefix, and the script path runs up to the next quote.
    const std::string script = log.substr(at + 4, log.find('"', at + 4) - at - 4);
    EXPECT_EQ(script.substr(script.size() - 4), ".avs");
    EXPECT_NE(log.find("-i \"" + script + "\" -b 768k -s 320x240 -r 23.97 -scodec copy  -ab 128.00k"),
              std::string::npos)
        << log;
    // The script named in the trace must be gone by the time the run has ended.
    EXPECT_FALSE(fs::exists(script));
    EXPECT_NE(log.find("-i \"" + b + "\" -ab 128.00k  -ac 2 -ar 44100.00 -vol 256 -ss 00:00:00 -t "),
              std::string::npos);
}

TEST_F(ZemConvertTest, AFreshProgramFolderConvertsWithThePalDvdRowAndKeepsItsOwnTrace)
{
    // A trace under another name in the program folder; the run must write zemconvert.dbg and
    // leave this file as it was.
    std::ofstream(m_dir / "bin" / "zem.dbg") << "the open window's session\n";
    const std::string a = clip("fresh.mp4", true, true);
    RunResult r = run({"--dest", dest(), a});
    ASSERT_EQ(r.status, 0) << r.err;
    // What the combos show on a fresh start is what is converted.
    const std::string log = trace();
    // Each part must appear somewhere in the traced command line; the test lists no format or
    // profile, so these come from the default selection.
    for (const char* part : {" -b 6000k ", " -r 25.00 ", " -target pal-dvd ", " -ab 448.00k "})
        EXPECT_NE(log.find(part), std::string::npos) << part << " in " << log;
    EXPECT_EQ(readFile(m_dir / "bin" / "zem.dbg"), "the open window's session\n");

    r = run({"--help"});
    // --help names where the trace is written, here in the program folder.
    EXPECT_NE(r.out.find((m_dir / "bin" / "zemconvert.dbg").string()), std::string::npos) << r.out;
}

TEST_F(ZemConvertTest, ADataFolderOthersMayWriteIntoIsRefusedWithAClearMessage)
{
    // The program folder is open to all, so the per-user folder is used, and it is open to all too.
    fs::permissions(m_dir / "bin", fs::perms::all);
    const fs::path data = m_dir / "share" / "zem-video-converter";
    fs::create_directories(data);
    fs::permissions(data, fs::perms::all);
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", (m_dir / "share").c_str(), 1);
    RunResult r = run({"--list"});
    old ? ::setenv("XDG_DATA_HOME", saved.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zemconvert: The folder " + data.string() +
                         "/ cannot keep the settings and the trace: other users may write into it. Make it a private "
                         "folder of your own (chmod 700) or remove it, then start again.\n");
    // A refused run writes nothing into the data folder and no trace into the program folder.
    EXPECT_TRUE(fs::is_empty(data));
    EXPECT_FALSE(fs::exists(m_dir / "bin" / "zemconvert.dbg"));
}

TEST_F(ZemConvertTest, SizeSetsTheBitRateInTwoPassesOrRefusesASizeTooSmallForTheSound)
{
    const std::string a = clip("sized.mp4", true, true, 4.0);
    // A 4 s clip in 1 MB leaves room for the picture, so the run succeeds.
    RunResult r = run({"--format", "To MP4", "--profile", "0", "--size", "1", "--dest", dest(), a});
    ASSERT_EQ(r.status, 0) << r.err;
    // The bit rate for the size comes last, with the two passes.
    EXPECT_NE(trace().find(" -passes 2 -y "), std::string::npos) << trace();
    EXPECT_GT(fs::file_size(out("sized.mp4")), 0u);

    // A minute of sound at 128 kbit/s alone is about 960 KB: 1 MB leaves no room for the picture.
    const std::string longer = clip("minute.mp4", true, true, 60.0);
    r = run({"--format", "To MP4", "--profile", "0", "--size", "1", "--dest", dest(), longer});
    // Refused as an argument error (status 2) once the file's length is known, and before any
    // output is started.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(": --size 1: 1 MB is too small: the sound alone takes about"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out("minute.mp4")));
}

TEST_F(ZemConvertTest, MarksLimitTheConvertedStretch)
{
    const std::string a = clip("long.mp4", true, true, 6.0);
    // --format and --profile are given by name here instead of by index.
    RunResult r = run({"--format", "To AVI/DIVX/XVID", "--profile", "XVID Video", "--dest", dest(), "--start",
                       "00:00:01", "--end", "00:00:03", a});
    ASSERT_EQ(r.status, 0) << r.err;
    AvProbeResult p = AvProbeFile(out("long.avi"));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_NEAR(p.durationSeconds, 2.0, 0.5);
    // The -t value is end minus start: 3 - 1 = 2 seconds, matching the probed length of about 2 s.
    EXPECT_NE(trace().find(" -ss 00:00:01 -t 2 "), std::string::npos);
}

TEST_F(ZemConvertTest, OutputsTakeTheFirstFreeNameUnlessOverwriteIsGiven)
{
    // The source itself, a file of the user's and an earlier output of the same run are all kept.
    const std::string same = clip("same.avi", true, true);
    const std::string before = readFile(same);
    // The destination is the source's own folder, so the plain output name would be the source
    // itself; the next free name, same (2).avi, is taken and the source is left byte for byte.
    RunResult r = run({"--format", "0", "--dest", (m_dir / "media").string(), same});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(converted(r.out), same + " -> " + (m_dir / "media" / "same (2).avi").string() + "\n");
    EXPECT_EQ(readFile(same), before);

    const std::string b = clip("twin.mkv", true, true), c = clip("twin.mp4", true, true);
    fs::create_directories(dest());
    std::ofstream(out("twin.avi")) << "the user's own file";
    // twin.mkv and twin.mp4 both map to twin.avi, which the user's file already holds, so they
    // take (2) and (3) in the order they are listed.
    r = run({"--format", "0", "--dest", dest(), b, c});
    ASSERT_EQ(r.status, 0) << r.err;
    // Names follow the order of the files, whichever finishes first.
    EXPECT_NE(converted(r.out).find(b + " -> " + out("twin (2).avi") + "\n"), std::string::npos) << r.out;
    EXPECT_NE(converted(r.out).find(c + " -> " + out("twin (3).avi") + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(out("twin.avi")), "the user's own file");
    EXPECT_TRUE(AvProbeFile(out("twin (2).avi")).ok);
    EXPECT_TRUE(AvProbeFile(out("twin (3).avi")).ok);
    // The free name reached the encoder's command line after -y.
    EXPECT_NE(trace().find("-y \"" + out("twin (3).avi") + "\""), std::string::npos);

    // --overwrite replaces the user's file, but still never a source nor another output of the batch.
    r = run({"--format", "0", "--overwrite", "--dest", dest(), b});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(converted(r.out), b + " -> " + out("twin.avi") + "\n");
    EXPECT_TRUE(AvProbeFile(out("twin.avi")).ok);
    // Even with --overwrite an output may not land on its own source: status 1 and no conversion.
    r = run({"--format", "0", "--overwrite", "--dest", (m_dir / "media").string(), same});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("would overwrite the source"), std::string::npos) << r.err;
    // Both files would write twin.avi; the later one in the list is named in the refusal.
    r = run({"--format", "0", "--overwrite", "--dest", dest(), b, c});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("twin.mp4: its output"), std::string::npos) << r.err;
}

TEST_F(ZemConvertTest, RelativeDestinationThatLooksLikeAnOptionIsAFolder)
{
    const std::string a = clip("clip.mp4", true, true);
    // The run starts in the test folder, so the folder "-odir" is created under m_dir; a value
    // after --dest that starts with a dash is still taken as the folder.
    pid_t pid = start({"--format", "0", "--dest", "-odir", a}, m_dir.string());
    RunResult r = finish(pid);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(AvProbeFile((m_dir / "-odir" / "clip.avi").string()).ok) << r.out;
}

// Waits until zemconvert's encoder reports `percent` of its file on zemconvert's output.
bool waitForProgress(const fs::path& stdoutFile, const std::string& marker)
{
    // Polls the captured stdout every 20 ms for up to 1500 rounds, about 30 s, and returns false
    // on timeout so callers can ASSERT on it.
    for (int i = 0; i < 1500; ++i) {
        if (readFile(stdoutFile).find(marker) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The children of `parent` (from /proc).
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> found;
    // Scans every process, not only the test's own children.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Skips non-numeric entries of /proc such as "self".
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = readFile(entry.path() / "stat");
        // The command name in /proc/<pid>/stat is in parentheses and may itself hold spaces or
        // ')', so parsing starts after the last ')'; a process that ended mid-scan reads as empty
        // and is skipped here.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // close + 2 skips ") ", leaving the state letter followed by the parent pid.
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            found.push_back(std::stoi(name));
    }
    return found;
}

// Gone, or a zombie nobody has collected yet.
bool processEnded(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    // A child of the test stays a zombie ('Z') until finish reaps it, so 'Z' and 'X' count as
    // ended just as a vanished /proc entry does.
    return stat.empty() || close == std::string::npos || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

TEST_F(ZemConvertTest, AKilledEncoderNeverCountsAndAStaleOutputIsNoSuccess)
{
    const std::string a = clip("long.mp4", true, true, 60.0);
    fs::create_directories(dest());
    // An older file under the output's name, written moments ago; --overwrite targets it.
    const std::string stale(100000, 's');
    // 100000 bytes under the output's name; they must still be there after the failed run.
    std::ofstream(out("long.m4v"), std::ios::binary) << stale;
    pid_t pid = start({"--format", "5", "--profile", "18", "--overwrite", "--dest", dest(), a});
    // At 1% the encoder is running, so the single child found next is the encoder.
    ASSERT_TRUE(waitForProgress(m_dir / "stdout", "long.mp4: 1%"));
    const std::vector<pid_t> encoders = childrenOf(pid);
    ASSERT_EQ(encoders.size(), 1u);
    ::kill(encoders[0], SIGKILL);
    RunResult r = finish(pid);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("conversion failed"), std::string::npos) << r.err;
    // The file under the output name is unchanged, so its presence was not taken as a successful
    // conversion.
    EXPECT_EQ(readFile(out("long.m4v")), stale);
}

TEST_F(ZemConvertTest, KillingZemconvertEndsItsEncoderAndLeavesNoWorkFile)
{
    const std::string a = clip("long.mp4", true, true, 60.0);
    pid_t pid = start({"--format", "5", "--profile", "18", "--dest", dest(), a});
    ASSERT_TRUE(waitForProgress(m_dir / "stdout", "long.mp4: 1%"));
    const std::vector<pid_t> encoders = childrenOf(pid);
    ASSERT_EQ(encoders.size(), 1u);
    // The encoder's own children are collected before the front end dies, while they can still be
    // found by parent pid.
    const std::vector<pid_t> ffmpegs = childrenOf(encoders[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    bool ended = false;
    // Up to 500 rounds of 20 ms, about 10 s; each round starts again from the encoder and ends
    // only when it and every collected child are gone or zombies.
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = processEnded(encoders[0]);
        for (pid_t f : ffmpegs)
            ended = ended && processEnded(f);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(ended) << "the encoder outlived its front end";
    // Give its clean-up a moment, then nothing of the conversion remains in the folder.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> left;
    // Every entry in the destination counts, partial outputs and work files alike.
    for (const auto& entry : fs::directory_iterator(dest()))
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
}

// A clip of one colour, `seconds` long, in the media folder.
std::string colourClip(const fs::path& dir, const std::string& name, const std::string& colour, int seconds)
{
    // A free function, so the fixture's folder is passed in explicitly.
    const std::string path = (dir / "media" / name).string();
    EXPECT_TRUE(MakeColourClip(path, colour, seconds)) << path;
    return path;
}

TEST_F(ZemConvertTest, TwoRunsAtOnceEachKeepAWholeTraceOfTheirOwn)
{
    const std::string first = clip("first.mp4", true, true, 12.0);
    const std::string second = clip("second.mp4", true, true, 1.0);
    // The first run uses the slow profile and its own capture prefix, and the test waits for its
    // 1% so it is still encoding while the second run starts.
    pid_t a = start({"--format", "5", "--profile", "18", "--dest", dest(), first}, {}, "a-");
    ASSERT_TRUE(waitForProgress(m_dir / "a-stdout", "first.mp4: 1%"));
    // The second run is started and waited for while the first is still going.
    RunResult b = finish(start({"--format", "8", "--dest", dest(), second}, {}, "b-"), "b-");
    RunResult r = finish(a, "a-");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // The later run found the trace in use and wrote the next one; each holds its own command line
    // on a line of its own, followed by what its encoder printed.
    const std::string traceA = trace();
    const std::string traceB = readFile(m_dir / "bin" / "zemconvert-2.dbg");
    EXPECT_NE(traceA.find("-i \"" + first + "\""), std::string::npos) << traceA;
    // Neither trace mentions the other run's source.
    EXPECT_EQ(traceA.find(second), std::string::npos) << traceA;
    EXPECT_NE(traceB.find("-i \"" + second + "\""), std::string::npos) << traceB;
    EXPECT_EQ(traceB.find(first), std::string::npos) << traceB;
    for (const std::string* t : {&traceA, &traceB}) {
        const std::size_t line = t->find("-i \"");
        ASSERT_NE(line, std::string::npos);
        // The command line ends with "\r\n"; after it no further command line may appear, and more
        // bytes, the encoder's output, must follow.
        const std::size_t end = t->find("\r\n", line);
        ASSERT_NE(end, std::string::npos) << *t;
        EXPECT_EQ(t->find("-i \"", end), std::string::npos) << "one command line each";
        EXPECT_GT(t->size(), end + 2) << "the encoder's own lines follow";
    }
    // Alone again, a run writes the first trace.
    RunResult c = run({"--format", "8", "--dest", dest(), "--overwrite", second});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(trace().find("-i \"" + second + "\""), std::string::npos);
}

TEST_F(ZemConvertTest, TwoRunsAtOnceWithScriptInputConvertTheirOwnSources)
{
    // Script input is switched on through option.ini, so both runs create scripts in the shared
    // program folder at the same time.
    writeSettings("[Options]\nCore=1\n");
    std::vector<std::string> reds, blues;
    for (int i = 0; i < 3; ++i) {
        reds.push_back(colourClip(m_dir, "red" + std::to_string(i) + ".mkv", "red", 2));
        blues.push_back(colourClip(m_dir, "blue" + std::to_string(i) + ".mkv", "blue", 2));
    }
    auto args = [&](const std::string& folder, const std::vector<std::string>& files) {
        std::vector<std::string> v = {"--format", "0", "--dest", (m_dir / folder).string()};
        v.insert(v.end(), files.begin(), files.end());
        return v;
    };
    // Each run writes its own stdout and stderr.
    pid_t red = start(args("red", reds), {}, "red-");
    pid_t blue = start(args("blue", blues), {}, "blue-");
    RunResult redResult = finish(red, "red-"), blueResult = finish(blue, "blue-");
    ASSERT_EQ(redResult.status, 0) << redResult.err;
    ASSERT_EQ(blueResult.status, 0) << blueResult.err;
    EXPECT_NE(trace().find(".avs\""), std::string::npos) << "the sources went through scripts";
    for (int i = 0; i < 3; ++i) {
        // The first frame's colour shows that each output was made from its own source and not
        // from a script of the other run.
        EXPECT_EQ(FirstFrameColour((m_dir / "red" / ("red" + std::to_string(i) + ".avi")).string()), "red") << i;
        EXPECT_EQ(FirstFrameColour((m_dir / "blue" / ("blue" + std::to_string(i) + ".avi")).string()), "blue") << i;
    }
    // No script is left in the shared program folder once both runs have ended.
    for (const auto& entry : fs::directory_iterator(m_dir / "bin"))
        EXPECT_NE(entry.path().extension(), ".avs") << entry.path() << " was left behind";
}

TEST_F(ZemConvertTest, FailedConversionKeepsEarlierOutputsAndSaysWhy)
{
    const std::string a = clip("first.mp4", true, true);
    const std::string b = clip("second.mp4", true, true);
    const std::string c = clip("third.mp4", true, true);
    // A folder where the second output should go: the encoder cannot write it.
    fs::create_directories(out("second.mp4"));
    // One job at a time: the first file is finished before the failure and the third is never
    // started.
    RunResult r = run({"--format", "8", "--jobs", "1", "--overwrite", "--dest", dest(), a, b, c});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zemconvert: " + b + ": conversion failed, no output written (see the trace file " +
                         (m_dir / "bin").string() + "/zemconvert.dbg)\n");
    EXPECT_GT(fs::file_size(out("first.mp4")), 0u);
    EXPECT_FALSE(fs::exists(out("third.mp4"))) << "the run ends at the failed file";
}

TEST_F(ZemConvertTest, PlaylistsUnderMediaNamesAreRefusedAtOnceNamingTheFile)
{
    const std::string folder = (m_dir / "media").string() + "/";
    // Each file is run on its own; the loop waits up to 500 rounds of 20 ms, about 10 s, for
    // zemconvert to end.
    WriteHostileFiles(folder);
    for (const HostileFile& f : HostileFiles()) {
        const std::string path = folder + f.name;
        pid_t pid = start({"--dest", dest(), path});
        bool ended = false;
        for (int i = 0; i < 500 && !ended; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended = processEnded(pid);
        }
        // A run still probing is killed so that finish does not block the test.
        if (!ended)
            ::kill(pid, SIGKILL);
        RunResult r = finish(pid);
        EXPECT_TRUE(ended) << f.name << ": still probing after 10 s";
        EXPECT_EQ(r.status, 1) << f.name;
        EXPECT_EQ(r.err, "zemconvert: " + path + ": unsupported or unreadable media\n");
    }
}

TEST_F(ZemConvertTest, TerminatingItWhileAFileIsProbedEndsItAtOnce)
{
    const std::string tone = clip("tone.mp3", false, true);
    // An encoder whose information mode never answers: the probe of a sound file waits for it.
    fs::remove(m_dir / "bin" / "acm");
    // The program folder's acm is replaced by a shell script that only sleeps, so the probe of the
    // sound file never gets an answer.
    std::ofstream(m_dir / "bin" / "acm") << "#!/bin/sh\nexec sleep 60\n";
    // owner_all makes the script executable for the owner.
    fs::permissions(m_dir / "bin" / "acm", fs::perms::owner_all);
    // Both signals must end the probe at once with the same status 130 and message.
    for (int signal : {SIGTERM, SIGINT}) {
        pid_t pid = start({"--dest", dest(), tone});
        bool probing = false;
        for (int i = 0; i < 500 && !probing; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // A child of zemconvert is taken as the sign that the probe has started.
            probing = !childrenOf(pid).empty();
        }
        ASSERT_TRUE(probing);
        const auto sent = std::chrono::steady_clock::now();
        ::kill(pid, signal);
        bool ended = false;
        // The run must end within 5 s of the signal, well before the 60 s sleep would end.
        while (!ended && std::chrono::steady_clock::now() - sent < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended = processEnded(pid);
        }
        if (!ended)
            ::kill(pid, SIGKILL);
        RunResult r = finish(pid);
        EXPECT_TRUE(ended) << "signal " << signal << " left zemconvert probing";
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_EQ(r.err, "zemconvert: stopped while reading " + tone + ", nothing converted\n");
    }
}

TEST_F(ZemConvertTest, InterruptStopsTheEncoderWithItsQuitKeyAndConvertsNoMore)
{
    const std::string a = clip("long.mp4", true, true, 60.0);
    const std::string b = clip("next.mp4", true, true);
    // "Apple TV(HD Quality)" at 1280x720 keeps the encoder busy for a while.
    pid_t pid = start({"--format", "5", "--profile", "18", "--jobs", "1", "--dest", dest(), a, b});
    // Waits up to about 10 s for 1% without failing on timeout, then 500 ms more so some picture
    // has been written before the interrupt.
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
    // Under the 60 s of the source, so the encoder was stopped early and the file was still
    // finalised.
    EXPECT_LT(p.durationSeconds, 59.0);
    // The second file in the list is never started after the interrupt.
    EXPECT_FALSE(fs::exists(out("next.m4v")));
}

TEST_F(ZemConvertTest, SixFilesThreeAtOnceEachFromItsOwnSource)
{
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i)
        files.push_back(colourClip(m_dir, "c" + std::to_string(i) + ".mkv", i % 2 ? "blue" : "red", 2));
    // Three jobs for six files, so the jobs share the run.
    std::vector<std::string> args = {"--format", "0", "--jobs", "3", "--dest", dest()};
    args.insert(args.end(), files.begin(), files.end());
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 6; ++i) {
        const std::string output = out("c" + std::to_string(i) + ".avi");
        EXPECT_NE(r.out.find(files[i] + " -> " + output + "\n"), std::string::npos) << r.out;
        // For example c1.avi must begin blue and c2.avi red.
        EXPECT_EQ(FirstFrameColour(output), i % 2 ? "blue" : "red") << output;
        EXPECT_NEAR(AvProbeFile(output).durationSeconds, 2.0, 0.6) << output;
    }
}

TEST_F(ZemConvertTest, StopDuringAParallelRunEndsEveryFileInProgressAndStartsNoMore)
{
    const std::string a = colourClip(m_dir, "a.mkv", "red", 60), b = colourClip(m_dir, "b.mkv", "blue", 60);
    const std::string c = clip("c.mp4", true, true);
    pid_t pid = start({"--format", "5", "--profile", "18", "--jobs", "2", "--dest", dest(), a, b, c});
    // Both files must be encoding at once before the interrupt; with two jobs the third file is
    // still waiting.
    ASSERT_TRUE(waitForProgress(m_dir / "stdout", "a.mkv: 1%"));
    ASSERT_TRUE(waitForProgress(m_dir / "stdout", "b.mkv: 1%"));
    ::kill(pid, SIGINT);
    RunResult r = finish(pid);
    EXPECT_EQ(r.status, 130) << r.err;
    for (const std::string& stopped : {a, b}) {
        EXPECT_NE(r.err.find(stopped + ": stopped, output kept up to that point"), std::string::npos) << r.err;
        // The output name is the source's stem with .m4v, for example a.mkv gives a.m4v, and each
        // must be shorter than the 60 s source.
        EXPECT_LT(AvProbeFile(out(fs::path(stopped).stem().string() + ".m4v")).durationSeconds, 59.0);
    }
    EXPECT_FALSE(fs::exists(out("c.m4v")));
}

TEST_F(ZemConvertTest, AFailureDuringAParallelRunLetsTheOthersFinishAndStartsNoMore)
{
    // The first clip is 8 s, so it is still encoding when the second file fails.
    const std::string a = clip("a.mp4", true, true, 8.0), b = clip("b.mp4", true, true), c = clip("c.mp4", true, true);
    fs::create_directories(out("b.avi")); // with --overwrite the encoder must write there, and cannot
    RunResult r = run({"--format", "0", "--jobs", "2", "--overwrite", "--dest", dest(), a, b, c});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zemconvert: " + b + ": conversion failed, no output written (see the trace file " +
                         (m_dir / "bin").string() + "/zemconvert.dbg)\n");
    EXPECT_NE(r.out.find(a + " -> " + out("a.avi")), std::string::npos) << r.out;
    // The first output is complete at about 8 s, so the failure of the second did not stop it.
    EXPECT_NEAR(AvProbeFile(out("a.avi")).durationSeconds, 8.0, 0.6);
    // The third file was waiting for a free job and is never started after the failure.
    EXPECT_FALSE(fs::exists(out("c.avi")));
}

// One profile of each of the eleven formats converts a real clip into a readable file.
class EachFormat : public ZemConvertTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(EachFormat, ConvertsAClipIntoAValidFile)
{
    // The parameter is the format index; profile 0 of each format is used.
    const int format = GetParam();
    const std::string a = clip("clip.mp4", true, true, 2.0);
    RunResult r = run({"--format", std::to_string(format), "--profile", "0", "--dest", dest(), a});
    ASSERT_EQ(r.status, 0) << r.err << trace();
    // The result line is the last of the output, so everything after its " -> " except the final
    // newline is the output path.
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

// Indices 0 to 10; the name generator gives tests such as Format0 and Format10.
INSTANTIATE_TEST_SUITE_P(AllElevenFormats, EachFormat, ::testing::Range(0, 11),
                         [](const auto& info) { return "Format" + std::to_string(info.param); });

TEST_F(ZemConvertTest, AVideoProfileRefusesASourceWithoutPictureAndAnAudioOneTakesIt)
{
    const std::string tone = clip("tone.wav", false, true);
    // A video format chosen by its name is refused for a sound-only source; the message names the
    // file by its file name, not its full path.
    RunResult r = run({"--format", "To MP4 (H.264/H.265)", "--dest", dest(), tone});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zemconvert: tone.wav holds no video; choose an audio-only profile (To Audio only) for it\n");
    EXPECT_FALSE(fs::exists(out("tone.mp4")));

    // The same source passes with an audio-only profile and gives an Opus file.
    r = run({"--format", "To Audio only", "--profile", "Opus 128k", "--dest", dest(), tone});
    EXPECT_EQ(r.status, 0) << r.err;
    AvProbeResult probe = AvProbeFile(out("tone.opus"));
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.audioCodec, "opus");
}

TEST_F(ZemConvertTest, AQualityProfileRunsAsTheDeviceRowsDo)
{
    // Free names in list order, two files at once, each from its own source.
    const std::string red = colourClip(m_dir, "twin.mkv", "red", 2), blue = colourClip(m_dir, "twin.avi", "blue", 2);
    fs::create_directories(dest());
    // The user's file holds twin.mp4, so the two sources, both named twin, take (2) and (3) in
    // list order even with two jobs.
    std::ofstream(out("twin.mp4")) << "the user's own file";
    RunResult r =
        run({"--format", "11", "--profile", "H.264 Same as source", "--jobs", "2", "--dest", dest(), red, blue});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(converted(r.out).find(red + " -> " + out("twin (2).mp4") + "\n"), std::string::npos) << r.out;
    EXPECT_NE(converted(r.out).find(blue + " -> " + out("twin (3).mp4") + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(FirstFrameColour(out("twin (2).mp4")), "red");
    EXPECT_EQ(FirstFrameColour(out("twin (3).mp4")), "blue");
    EXPECT_EQ(readFile(out("twin.mp4")), "the user's own file");

    // A stop keeps what was written, playable, and converts no more.
    const std::string longer = (m_dir / "media" / "long.mp4").string();
    // A 30 s, 640x360 source made directly with ffmpeg; the single quotes keep the path as one
    // word for the shell.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=30 "
                           "-f lavfi -i sine=duration=30 -c:v mpeg4 -q:v 8 '" +
                           longer + "'")
                              .c_str()),
              0);
    const std::string next = clip("next.mp4", true, true);
    // One job, so next.mp4 would start only after long.mp4; after the stop it must not exist.
    pid_t pid =
        start({"--format", "11", "--profile", "H.265 Same as source", "--jobs", "1", "--dest", dest(), longer, next});
    ASSERT_TRUE(waitForProgress(m_dir / "stdout", "long.mp4: 1%"));
    ::kill(pid, SIGINT);
    r = finish(pid);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("long.mp4: stopped, output kept up to that point: " + out("long.mp4")), std::string::npos)
        << r.err;
    const AvProbeResult p = AvProbeFile(out("long.mp4"));
    ASSERT_TRUE(p.ok) << p.error;
    // The profile chosen by name decides the codec: this run used the H.265 row, so the kept
    // output is HEVC.
    EXPECT_EQ(p.videoCodec, "hevc");
    EXPECT_LT(p.durationSeconds, 29.0);
    EXPECT_FALSE(fs::exists(out("next.mp4")));
}

TEST_F(ZemConvertTest, ADamagedProfilesFileIsNamedWithItsLineAndTheDeviceRowsStillConvert)
{
    const fs::path file = m_dir / "bin" / "profiles.ini";
    std::string text = readFile(file);
    // The first "crf = 30" (8 characters) becomes a value that is not a number.
    text.replace(text.find("crf = 30"), 8, "crf = thirty");
    const int line = static_cast<int>(std::count(text.begin(), text.begin() + text.find("crf = thirty"), '\n')) + 1;
    fs::remove(file);
    std::ofstream(file) << text;
    const std::string where = file.string() + ":" + std::to_string(line) + ": ";

    RunResult r = run({"--list"});
    // The damaged file is reported on stderr with its path and line, yet --list still succeeds and
    // only the quality format is left out.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("zemconvert: " + where + "crf is a whole number from 0 to 63\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("To MP4 (H.264/H.265)"), std::string::npos);

    const std::string a = clip("a.mp4", true, true);
    // The device rows still convert despite the damaged file, and the trace records the same
    // report after "Profiles: ".
    r = run({"--format", "0", "--dest", dest(), a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(AvProbeFile(out("a.avi")).ok);
    EXPECT_NE(trace().find("Profiles: " + where + "crf is a whole number"), std::string::npos) << trace();
}
