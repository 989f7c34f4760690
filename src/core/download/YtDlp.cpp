#include "download/YtDlp.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool isExecutableFile(const std::string& path)
{
    struct stat st
    {
    };
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void removeFiles(const std::vector<std::string>& files)
{
    for (const auto& f : files)
        ::unlink(f.c_str());
}

// Variables that change which code the child runs or which configuration it reads: the loader's
// preloads and paths, Python's start-up files and module paths, yt-dlp's own settings, and the
// configuration home (which also holds its plugins).
bool ChangesWhatTheChildRuns(std::string_view entry)
{
    const std::string_view name = entry.substr(0, entry.find('='));
    for (const std::string_view prefix : {"LD_", "PYTHON", "YTDLP", "YT_DLP", "YOUTUBE_DL"})
        if (name.substr(0, prefix.size()) == prefix)
            return true;
    return name == "XDG_CONFIG_HOME" || name == "XDG_CONFIG_DIRS" || name == "APPDATA";
}

} // namespace

std::vector<std::string> YtDlpEnvironment(char** env)
{
    std::vector<std::string> out;
    for (char** e = env; e && *e; ++e)
        if (!ChangesWhatTheChildRuns(*e))
            out.emplace_back(*e);
    return out;
}

std::string FindYtDlp(const std::string& configured)
{
    if (!configured.empty())
        return isExecutableFile(configured) ? configured : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && isExecutableFile(dir + "/yt-dlp"))
            return dir + "/yt-dlp";
        start = end + 1;
    }
    return {};
}

std::vector<std::string> YtDlpArguments(const std::string& program, const std::string& address,
                                        const std::string& folder, const std::string& base)
{
    // A literal percent sign in the folder or name must not read as a template field.
    auto literal = [](const std::string& s) {
        std::string out;
        for (char c : s)
            out += c == '%' ? std::string("%%") : std::string(1, c);
        return out;
    };
    // Its configuration files could add anything, --exec commands included; this run takes only what
    // is written here.
    return {program,
            "--ignore-config",
            "--newline",
            "--no-playlist",
            "--no-color",
            "--no-mtime",
            "--no-cache-dir",
            "-f",
            "best[vcodec!=none][acodec!=none]/best",
            "-o",
            literal(folder) + "/" + literal(base) + ".%(ext)s",
            "--",
            address};
}

std::optional<int> YtDlpPercent(std::string_view line)
{
    constexpr std::string_view tag = "[download]";
    if (line.substr(0, tag.size()) != tag)
        return std::nullopt;
    size_t i = tag.size();
    while (i < line.size() && line[i] == ' ')
        ++i;
    const size_t digits = i;
    int value = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
        value = std::min(value * 10 + (line[i++] - '0'), 1000);
    if (i == digits)
        return std::nullopt;
    while (i < line.size() && (line[i] == '.' || (line[i] >= '0' && line[i] <= '9')))
        ++i;
    if (i >= line.size() || line[i] != '%' || value > 100)
        return std::nullopt;
    return value;
}

std::optional<std::string> YtDlpError(std::string_view line)
{
    constexpr std::string_view tag = "ERROR: ";
    if (line.substr(0, tag.size()) != tag)
        return std::nullopt;
    line.remove_prefix(tag.size());
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return std::string(line);
}

std::vector<std::string> FetchFiles(const std::string& folder, const std::string& base)
{
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > base.size() + 1 && name.compare(0, base.size(), base) == 0 && name[base.size()] == '.')
                files.push_back(folder + "/" + name);
        }
        ::closedir(dir);
    }
    return files;
}

YtDlpJob::YtDlpJob(std::string program, std::string address, std::string folder, std::string base)
    : m_program(std::move(program)), m_address(std::move(address)), m_folder(std::move(folder)), m_base(std::move(base))
{
}

void YtDlpJob::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (m_pid > 0)
        ::kill(-m_pid, SIGTERM);
}

int YtDlpJob::spawn(int outputFd)
{
    const std::vector<std::string> args = YtDlpArguments(m_program, m_address, m_folder, m_base);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    // Its working folder is the download folder: nothing of the folder the program was started in
    // (a yt-dlp.conf there, say) is anything to it.
    posix_spawn_file_actions_addchdir_np(&actions, m_folder.c_str());
    std::vector<std::string> envStore = YtDlpEnvironment(environ);
    std::vector<char*> env;
    for (auto& e : envStore)
        env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    int rc = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            rc = ECANCELED;
        else
            rc = posix_spawn(&m_pid, m_program.c_str(), &actions, &attr, argv.data(), env.data());
        if (rc != 0)
            m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc;
}

void YtDlpJob::readOutput(int fd, const std::function<void(int)>& progress, std::string* lastError)
{
    // Lines end in LF; a progress line may also be redrawn with CR.
    std::string line;
    int shown = -1;
    auto take = [&] {
        if (auto percent = YtDlpPercent(line); percent && *percent != shown)
            progress(shown = *percent);
        else if (auto error = YtDlpError(line))
            *lastError = *error;
        line.clear();
    };
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n' || buffer[i] == '\r')
                take();
            else if (line.size() < 65536)
                line += buffer[i];
        }
    }
    if (!line.empty())
        take();
}

int YtDlpJob::waitForExit()
{
    // The output closes when the child ends; a child of it that kept the pipe is gone too by then,
    // or is ended with the group when the run was cancelled.
    int status = 0;
    for (int waited = 0;; waited += 50) {
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid || (r < 0 && errno != EINTR))
            break;
        if (m_cancelled && waited >= 3000)
            ::kill(-m_pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        ::kill(-m_pid, SIGKILL); // stragglers of the group
    m_pid = -1;
    return status;
}

YtDlpJob::Result YtDlpJob::run(const std::function<void(int)>& progress)
{
    Result result;
    // Whatever an earlier run of this number left is not this fetch's file.
    removeFiles(FetchFiles(m_folder, m_base));
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        result.lastError = std::strerror(errno);
        return result;
    }
    const int rc = spawn(out[1]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        result.lastError = std::strerror(rc);
        return result;
    }
    readOutput(out[0], progress, &result.lastError);
    ::close(out[0]);
    const int status = waitForExit();

    // Success is one finished file; anything else of this fetch is removed.
    std::vector<std::string> files = FetchFiles(m_folder, m_base);
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!m_cancelled && exited && files.size() == 1 && files[0].find(".part") == std::string::npos &&
        files[0].find(".ytdl") == std::string::npos) {
        result.ok = true;
        result.file = files[0];
        return result;
    }
    removeFiles(files);
    if (result.lastError.empty())
        result.lastError = m_cancelled ? "cancelled" : "yt-dlp ended without a file";
    return result;
}
