// zemconvert --watch as a user runs it: a copy of the program folder, a real watcher process converting
// real clips with the real encoder as they are dropped into its folder (one of them written slowly in
// chunks), Ctrl-C as SIGINT, and a restart that must not convert anything twice.
#include "engine/AvProbe.h"
#include "engine/WatchRecord.h"

#include "TestClip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
// posix_spawn below passes this process's environment on to the watcher.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// A missing file gives an empty string, so record() is empty until the watcher has written its
// record.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls every 50 ms; done is checked at least once, even when the limit has already passed.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Resumes one character after each match, so overlapping matches count: "aa" occurs twice in
// "aaa".
int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class WatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Each test gets a folder of its own under zemwatch-<pid>, and leftovers from an earlier
        // run are removed first.
        m_dir = fs::temp_directory_path() / ("zemwatch-" + std::to_string(::getpid())) / info->name();
        fs::remove_all(m_dir);
        for (const char* sub : {"bin", "media", "drop/out"})
            fs::create_directories(m_dir / sub);
        // copy_file fails when the target exists, which the remove_all above rules out.
        for (const char* program : {"zemconvert", "acm"})
            fs::copy_file(std::string(ZEM_TEST_BIN_DIR) + program, m_dir / "bin" / program);
    }
    void TearDown() override
    {
        // Sends SIGINT to any watcher a failed test left running, so that none outlives the
        // fixture.
        for (pid_t pid : m_running)
            stop(pid);
        // The folder stays for inspection after a failure; fs::remove on the parent succeeds only
        // once it is empty.
        if (!HasFailure()) {
            std::error_code ec;
            fs::remove_all(m_dir, ec);
            fs::remove(m_dir.parent_path(), ec);
        }
    }

    std::string clip(const std::string& name, double seconds)
    {
        const fs::path path = m_dir / "media" / name;
        EXPECT_TRUE(MakeTestClip(path.string(), true, true, seconds)) << path;
        return path.string();
    }
    fs::path drop() const { return m_dir / "drop"; }
    fs::path out() const { return m_dir / "drop" / "out"; }
    std::string record() const { return readFile(out() / ".zemconvert-watch"); }
    std::string log(const std::string& name) const { return readFile(m_dir / name); }

    // Starts a watcher of the drop folder (MP4, two files at once); its output goes to "<run>.out/.err".
    pid_t watch(const std::string& run, std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv = {(m_dir / "bin" / "zemconvert").string(), "--watch", drop().string(), "--dest",
                                         out().string(), "--format", "To MP4", "--profile", "0", "--jobs", "2"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::vector<char*> cargv;
        // data() gives the non-const char* that posix_spawn needs; argv must outlive the spawn.
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (m_dir / (run + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, (m_dir / (run + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = 0;
        // posix_spawn does no PATH search, so cargv[0] is the full path of the copied program.
        EXPECT_EQ(posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The pid is recorded before the wait below, so TearDown stops it even when the watcher
        // never prints its banner.
        m_running.push_back(pid);
        EXPECT_TRUE(waitFor([&] { return log(run + ".out").find("Watching ") != std::string::npos; }, 30s))
            << log(run + ".err");
        return pid;
    }
    // Waits for the watcher to end; its exit status (1000 + signal when killed, -1 after 60 s).
    int ended(pid_t pid)
    {
        int status = 0;
        // WNOHANG lets waitFor poll with a limit instead of blocking on a hung watcher.
        const bool gone = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60s);
        std::erase(m_running, pid);
        if (!gone) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        // An exit code such as 130 comes back as it is, while death by an unhandled signal gives
        // 1000 plus the signal number, e.g. 1002 for SIGINT.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    int stop(pid_t pid)
    {
        ::kill(pid, SIGINT);
        return ended(pid);
    }
    std::size_t handled() const { return ParseWatchRecord(record()).size(); }
    double lengthOf(const std::string& name) const
    {
        const AvProbeResult r = AvProbeFile((out() / name).string());
        return r.ok ? r.durationSeconds : -1;
    }
    std::vector<std::string> outputs() const
    {
        std::vector<std::string> names;
        // Dot names are skipped, among them the record file and the ".acm-" files that the Ctrl-C
        // test looks for.
        for (const auto& e : fs::directory_iterator(out()))
            if (e.path().filename().string()[0] != '.')
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_dir;
    std::vector<pid_t> m_running;
};

} // namespace

TEST_F(WatchTest, ConvertsEachFileOnceItStopsGrowingAlsoAcrossARestart)
{
    // c is 3 s long, so its output length shows whether the whole of it was converted.
    const std::string a = clip("a.mp4", 2), b = clip("b.mp4", 2), c = clip("c.mp4", 3), d = clip("d.mp4", 2);
    // Present before the watch starts: arrived while no watcher ran.
    fs::copy_file(a, drop() / "a.mp4");
    const pid_t first = watch("first");
    // b is copied outside and renamed in, so it appears in the drop folder whole at once.
    fs::copy_file(b, m_dir / "b.mp4");
    fs::rename(m_dir / "b.mp4", drop() / "b.mp4");
    // Copied slowly, a sixth at a time: a conversion started before the last chunk would be cut short.
    {
        const std::string bytes = readFile(c);
        std::ofstream slow(drop() / "c.mp4", std::ios::binary);
        // The +1 keeps the count at six chunks or fewer: 600 bytes give 101-byte chunks and six
        // writes, about 2.4 s in all with the pauses.
        const std::size_t chunk = bytes.size() / 6 + 1;
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            slow.write(bytes.data() + at, static_cast<std::streamsize>(std::min(chunk, bytes.size() - at)));
            slow.flush();
            std::this_thread::sleep_for(400ms);
        }
    }
    // Not media: it fails once and is recorded, not tried again and again.
    std::ofstream(drop() / "notes.mp4") << "not a video";
    // Never taken: a hidden file and a download in progress.
    std::ofstream(drop() / ".hidden.mp4") << "x";
    std::ofstream(drop() / "next.mp4.part") << "x";

    // Four entries are a, b, c and notes; the hidden file and the .part file must never count.
    ASSERT_TRUE(waitFor([&] { return handled() == 4; }, 180s)) << record() << log("first.err");
    // The extra 2.5 s gives any wrongly taken file time to show up in the checks below.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4"}));
    EXPECT_NEAR(lengthOf("c.mp4"), 3.0, 0.3);
    EXPECT_NEAR(lengthOf("a.mp4"), 2.0, 0.3);
    const auto files = ParseWatchRecord(record());
    EXPECT_TRUE(files.at((drop() / "c.mp4").string()).converted);
    EXPECT_FALSE(files.at((drop() / "notes.mp4").string()).converted);
    // notes.mp4 appears exactly once in stderr, so its failure was reported and not retried.
    EXPECT_EQ(countOf(log("first.err"), "notes.mp4"), 1) << log("first.err");
    EXPECT_EQ(stop(first), 0) << log("first.err");

    // A restart converts only what is new.
    const pid_t second = watch("second");
    fs::copy_file(d, drop() / "d.mp4");
    // Only d is new; the five entries from the first run stay in the record.
    ASSERT_TRUE(waitFor([&] { return handled() == 5; }, 120s)) << record() << log("second.err");
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(stop(second), 0) << log("second.err");
    EXPECT_EQ(outputs(), (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4", "d.mp4"}));
    // One line per file in the record: a, b, c, notes and d.
    EXPECT_EQ(countOf(record(), "\n"), 5) << record();
    EXPECT_EQ(countOf(log("second.err"), "notes.mp4"), 0) << log("second.err");
    // Exactly one conversion line in the second run's output, the one for d.
    EXPECT_EQ(countOf(log("second.out"), " -> "), 1) << log("second.out");
}

TEST_F(WatchTest, CtrlCKeepsWhatItWroteAsPartialAndTheNextWatchConvertsItAgain)
{
    // 120 s is long enough that SIGINT arrives in the middle of the conversion.
    const std::string longClip = clip("long.mp4", 120);
    const pid_t first = watch("first", {"--jobs", "1"});
    fs::copy_file(longClip, drop() / "long.mp4");
    // Stopped once its output has something in it.
    ASSERT_TRUE(waitFor(
        [&] {
            // Waits for a non-empty file with the ".acm-" prefix in the output folder, i.e. output
            // really being written.
            for (const auto& e : fs::directory_iterator(out()))
                if (e.path().filename().string().rfind(".acm-", 0) == 0 && fs::file_size(e.path()) > 0)
                    return true;
            return false;
        },
        60s));
    // An interrupted conversion ends the watcher with exit status 130, while an idle watcher exits
    // with 0.
    EXPECT_EQ(stop(first), 130) << log("first.err");
    EXPECT_EQ(outputs(), std::vector<std::string>{"long (partial).mp4"}) << log("first.err");
    // The interrupted file is not recorded as handled, which is why the second watcher takes it
    // again.
    EXPECT_EQ(handled(), 0u);

    const pid_t second = watch("second");
    ASSERT_TRUE(waitFor([&] { return handled() == 1; }, 180s)) << log("second.err");
    EXPECT_EQ(stop(second), 0);
    // The redone output covers the full 120 s, within 1 s.
    EXPECT_NEAR(lengthOf("long.mp4"), 120.0, 1.0);
}

TEST_F(WatchTest, AWatchedFolderRemovedEndsTheWatchWithAMessage)
{
    const pid_t pid = watch("run");
    // Removing the drop folder, with out inside it, must make the watcher exit with status 1 on
    // its own.
    fs::remove_all(drop());
    EXPECT_EQ(ended(pid), 1);
    EXPECT_NE(log("run.err").find("the watched folder " + drop().string() + "/ was removed or moved away"),
              std::string::npos)
        << log("run.err");
}

TEST_F(WatchTest, TheWatchedFolderItselfIsNoDestination)
{
    const std::string zemconvert = (m_dir / "bin" / "zemconvert").string();
    // The "/." ending spells the watched folder another way, and must still be rejected.
    const std::string command = zemconvert + " --watch '" + drop().string() + "' --dest '" + drop().string() +
                                "/.' >/dev/null 2>'" + (m_dir / "err").string() + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, so WEXITSTATUS extracts the exit code 2.
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(log("err").find("the destination must not be the watched folder itself"), std::string::npos)
        << log("err");
}
