#pragma once
// Helpers for the acm tests: a temporary folder, small generated media clips, and child processes
// started from an argument vector with their output collected.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

extern char** environ;

namespace acmtest {

inline const char* kToken = "yvvqoq-jdzbeykxgwt-fqjc";

inline std::string AcmPath()
{
    return std::string(ZEM_TEST_BIN_DIR) + "acm";
}

inline std::string Ffmpeg()
{
    const char* env = std::getenv("ZEM_FFMPEG");
    return env && *env ? env : "ffmpeg";
}

class TempDir
{
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "acmtest-XXXXXX").string();
        m_path = ::mkdtemp(tmpl.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A child process with pipes on its standard input, output and error.
class Child
{
public:
    explicit Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {})
    {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        std::vector<std::string> store = argv;
        std::vector<char*> args;
        for (auto& a : store)
            args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e)
            envStore.emplace_back(*e);
        envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> env;
        for (auto& e : envStore)
            env.push_back(e.data());
        env.push_back(nullptr);
        m_started = ::posix_spawnp(&m_pid, args[0], &fa, nullptr, args.data(), env.data()) == 0;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        m_stdin = in[1];
        m_readers.emplace_back([this, fd = out[0]] { pump(fd, m_out); });
        m_readers.emplace_back([this, fd = err[0]] { pump(fd, m_err); });
    }
    ~Child()
    {
        closeStdin();
        if (m_started && m_exit == kRunning) {
            ::kill(m_pid, SIGKILL);
            wait(10);
        }
        for (auto& t : m_readers)
            if (t.joinable())
                t.join();
    }

    bool started() const { return m_started; }
    pid_t pid() const { return m_pid; }
    void writeStdin(const std::string& data)
    {
        if (m_stdin >= 0) {
            ssize_t n = ::write(m_stdin, data.data(), data.size());
            (void)n;
        }
    }
    void closeStdin()
    {
        if (m_stdin >= 0)
            ::close(m_stdin);
        m_stdin = -1;
    }
    // Waits until the collected standard output satisfies `pred` or the time runs out.
    bool waitForOutput(const std::function<bool(const std::string&)>& pred, double seconds)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return pred(m_out) || m_eof == 2; }) &&
               pred(m_out);
    }
    // Exit status, or -1 when it ended by a signal, or kRunning when it did not end in time.
    int wait(double seconds)
    {
        if (!m_started)
            return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (m_exit == kRunning) {
            int status = 0;
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return kRunning;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (auto& t : m_readers)
            if (t.joinable())
                t.join();
        return m_exit;
    }
    std::string out()
    {
        std::lock_guard lock(m_mutex);
        return m_out;
    }
    std::string err()
    {
        std::lock_guard lock(m_mutex);
        return m_err;
    }
    static constexpr int kRunning = -1000;

private:
    void pump(int fd, std::string& into)
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            std::lock_guard lock(m_mutex);
            into.append(buf, static_cast<size_t>(n));
            m_cv.notify_all();
        }
        ::close(fd);
        std::lock_guard lock(m_mutex);
        ++m_eof;
        m_cv.notify_all();
    }

    pid_t m_pid = -1;
    bool m_started = false;
    int m_stdin = -1;
    int m_exit = kRunning;
    int m_eof = 0;
    std::string m_out;
    std::string m_err;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::thread> m_readers;
};

struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline RunResult Run(const std::vector<std::string>& argv, double timeoutSeconds = 180,
                     const std::vector<std::string>& extraEnv = {})
{
    Child c(argv, extraEnv);
    c.closeStdin();
    RunResult r;
    r.exitCode = c.wait(timeoutSeconds);
    r.out = c.out();
    r.err = c.err();
    return r;
}

inline std::vector<std::string> AcmArgs(std::vector<std::string> rest)
{
    rest.insert(rest.begin(), {AcmPath(), kToken});
    return rest;
}

inline void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream f(path, std::ios::binary);
    f << content;
}

// Work files acm leaves behind would begin with ".acm-".
inline int LeftoverWorkFiles(const std::string& folder)
{
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        n += e.path().filename().string().rfind(".acm-", 0) == 0;
    return n;
}

// A legacy line as the converter writes it for "DIVX Video", split into arguments.
inline std::vector<std::string> DivxLine(const std::string& in, const std::string& out, const std::string& extra = "")
{
    std::vector<std::string> a = {AcmPath(), kToken,    "-async", "24",      "-vsync", "24",       "-i",      in,
                                  "-b",      "1150k",   "-s",     "320x240", "-r",     "29.97",    "-scodec", "copy",
                                  "-ab",     "192.00k", "-ac",    "2",       "-ar",    "44100.00", "-vol",    "256"};
    std::istringstream words(extra);
    for (std::string w; words >> w;)
        a.push_back(w);
    a.insert(a.end(),
             {"-f", "avi", "-vcodec", "mpeg4", "-vtag", "divx", "-aspect", "4:3", "-acodec", "libmp3lame", "-y", out});
    return a;
}

// A legacy line as the converter writes it for "To MP4" / "MPEG4 Video" (MPEG-4 and AAC); `extra`
// comes after the row's options, so it may override them.
inline std::vector<std::string> AacLine(const std::string& in, const std::string& out, const std::string& extra = "")
{
    std::vector<std::string> a = {AcmPath(), kToken, "-i",      in,    "-b", "768k", "-s",       "320x240", "-r",
                                  "23.97",   "-ab",  "128.00k", "-ac", "2",  "-ar",  "44100.00", "-vol",    "256"};
    std::istringstream words(extra);
    for (std::string w; words >> w;)
        a.push_back(w);
    a.insert(a.end(), {"-vcodec", "mpeg4", "-acodec", "libfaac", "-f", "mp4", "-y", out});
    return a;
}

// The ffmpeg command line (program first, output path left off) that generates a clip from ffmpeg's
// test sources; `kind` "va" video+audio, "v" video only, "a" audio only, "vfr" video with variable
// frame timing plus audio.
inline std::vector<std::string> ClipRecipe(const std::string& kind, int seconds, const std::string& size = "160x120",
                                           int rate = 25)
{
    const std::string t = std::to_string(seconds);
    std::vector<std::string> a = {Ffmpeg(), "-nostdin", "-v", "error", "-y"};
    const std::string video = "testsrc=size=" + size + ":rate=" + std::to_string(rate) + ":duration=" + t;
    const std::string audio = "sine=frequency=440:sample_rate=44100:duration=" + t;
    if (kind == "va" || kind == "vfr" || kind == "v")
        a.insert(a.end(), {"-f", "lavfi", "-i", video});
    if (kind == "va" || kind == "vfr" || kind == "a")
        a.insert(a.end(), {"-f", "lavfi", "-i", audio});
    if (kind == "vfr") // drop frames unevenly: timestamps stay, spacing varies
        a.insert(a.end(), {"-vf", "select='not(eq(mod(n\\,5)\\,1))*not(eq(mod(n\\,7)\\,3))'", "-fps_mode", "vfr"});
    if (kind != "a")
        a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "10"});
    if (kind != "v")
        a.insert(a.end(), {"-c:a", kind == "a" ? "libmp3lame" : "aac", "-ac", "2"});
    return a;
}

// Generates the clip of ClipRecipe at `path` (its extension picks the container).
inline bool MakeClip(const std::string& path, const std::string& kind, int seconds, const std::string& size = "160x120",
                     int rate = 25)
{
    std::vector<std::string> a = ClipRecipe(kind, seconds, size, rate);
    a.push_back(path);
    return Run(a).exitCode == 0;
}

// A name for a clip kept between test runs: it changes with every word of the recipe and the
// container, so that a changed recipe never picks up a clip made by the old one.
inline std::string ClipCacheName(const std::vector<std::string>& recipe, const std::string& extension)
{
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a: stable across builds and runs
    auto add = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    };
    for (const std::string& word : recipe) {
        for (unsigned char c : word)
            add(c);
        add(0); // "ab","c" and "a","bc" differ
    }
    for (unsigned char c : extension)
        add(c);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("clip-") + hex + extension;
}

// A 4 s H.264 clip whose AAC audio ends after its first second.
inline bool MakeShortAudioClip(const std::string& path)
{
    std::vector<std::string> a = {Ffmpeg(), "-nostdin", "-v", "error", "-y"};
    a.insert(a.end(), {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4"});
    a.insert(a.end(), {"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=1"});
    a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", path});
    return Run(a).exitCode == 0;
}

// Process ids whose parent is `parent`, from /proc.
inline std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> kids;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            kids.push_back(std::stoi(name));
    }
    return kids;
}

// True while the process exists and is not a zombie.
inline bool IsAlive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

// Length of a file from its packets (end of the last packet of any stream), for containers that
// store none; 0 when it cannot be read.
inline double PacketSpanSeconds(const std::string& path)
{
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return 0;
    double end = 0;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(ctx, pkt) >= 0) {
            const AVRational tb = ctx->streams[pkt->stream_index]->time_base;
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (ts != AV_NOPTS_VALUE)
                end = std::max(end, (ts + std::max<int64_t>(pkt->duration, 0)) * av_q2d(tb));
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    return end;
}

} // namespace acmtest
