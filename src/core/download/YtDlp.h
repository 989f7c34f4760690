#pragma once
// The second way to fetch a video: the yt-dlp program as a child process, for pages that carry no
// marker line. One file, the best single file with both audio and video, no playlist, written as
// <folder>/<base>.<extension yt-dlp chooses>. Never through a shell: the address is one argument.
// It runs in `folder`, reads none of its configuration files, and gets no environment variable that
// would change the code it runs.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

// The program to run: `configured` when it names an executable, else "yt-dlp" found on PATH; empty
// when there is none.
std::string FindYtDlp(const std::string& configured);

// The argument vector for one download of `address` into `folder`/`base`.<ext>.
std::vector<std::string> YtDlpArguments(const std::string& program, const std::string& address,
                                        const std::string& folder, const std::string& base);

// The environment yt-dlp runs with: `env` without what would change the code it runs or the
// configuration it reads (LD_*, PYTHON*, YTDLP*/YT_DLP*, the XDG configuration folders).
std::vector<std::string> YtDlpEnvironment(char** env);

// The whole percent of a progress line "[download]  42.8% of 1.00MiB at ..."; nullopt for others.
std::optional<int> YtDlpPercent(std::string_view line);
// The text of an error line "ERROR: ..." without its prefix; nullopt for others.
std::optional<std::string> YtDlpError(std::string_view line);

// The files of one fetch in `folder`: `base` followed by a dot and anything (partial files too).
std::vector<std::string> FetchFiles(const std::string& folder, const std::string& base);

// One run of yt-dlp. run() blocks on its thread until the child has ended; cancel() may be called
// from any thread, before or during run(), and ends the child's whole process group.
class YtDlpJob
{
public:
    struct Result
    {
        bool ok = false;
        std::string file;      // the saved file when ok
        std::string lastError; // yt-dlp's last error line, or why it could not run
    };

    YtDlpJob(std::string program, std::string address, std::string folder, std::string base);

    // Calls `progress` with each new percentage. Leaves no file behind unless the result is ok.
    Result run(const std::function<void(int)>& progress);
    void cancel();
    bool cancelled() const { return m_cancelled; }

private:
    // Starts yt-dlp with its output to `outputFd`, in a process group of its own; an errno value.
    int spawn(int outputFd);
    // Reads the child's output to its end: each new percentage to `progress`, error lines kept.
    static void readOutput(int fd, const std::function<void(int)>& progress, std::string* lastError);
    // The child's wait status; a cancelled child that lingers is killed with its group.
    int waitForExit();

    std::string m_program;
    std::string m_address;
    std::string m_folder;
    std::string m_base;
    std::mutex m_mutex;
    pid_t m_pid = -1;
    std::atomic<bool> m_cancelled{false};
};
