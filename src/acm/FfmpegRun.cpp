#include "FfmpegRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

volatile sig_atomic_t g_interrupt = 0;
volatile sig_atomic_t g_abort = 0;

void OnInterrupt(int)
{
    g_interrupt = 1;
}
void OnAbort(int)
{
    g_abort = 1;
}

// A pipe whose ends sit above the standard descriptors and the child's descriptor 3, so that
// dup2 in the child always makes a fresh, inheritable copy.
bool MakePipe(int fds[2])
{
    int raw[2];
    if (::pipe2(raw, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        fds[i] = ::fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
        ::close(raw[i]);
    }
    return fds[0] >= 0 && fds[1] >= 0;
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

QuitWatcher::QuitWatcher(int fd) : m_fd(fd)
{
    // The descriptor is shared with whoever started acm (perhaps a terminal): it is only polled,
    // never switched to non-blocking mode.
    m_open = m_fd >= 0 && ::fcntl(m_fd, F_GETFL) >= 0;
}

void QuitWatcher::readAvailable()
{
    if (!m_open)
        return;
    char buf[256];
    const ssize_t n = ::read(m_fd, buf, sizeof buf); // poll said readable: this does not block
    if (n > 0)
        feed(buf, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        m_open = false; // end of input: simply stop listening
}

void QuitWatcher::feed(const char* data, size_t size)
{
    m_recent.append(data, size);
    static const std::string key("q\0\0\0\0\0\0\0\0\0", 10);
    if (m_recent.find(key) != std::string::npos || m_recent.find("q\n") != std::string::npos || m_recent == "q\r\n" ||
        m_recent.find("q\r\n") != std::string::npos)
        m_requested = true;
    if (m_recent.size() > 64)
        m_recent.erase(0, m_recent.size() - 16);
}

bool QuitWatcher::requested() const
{
    return m_requested;
}

void InstallAcmSignalHandlers()
{
    struct sigaction sa = {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = OnAbort;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

bool InterruptRequested()
{
    return g_interrupt != 0;
}

bool AbortRequested()
{
    return g_abort != 0;
}

std::string FfmpegProgram()
{
    const char* env = std::getenv("ZEM_FFMPEG");
    return env && *env ? env : "ffmpeg";
}

FfmpegRunResult RunFfmpeg(const FfmpegRun& run)
{
    FfmpegRunResult result;
    int progress[2] = {-1, -1};
    int err[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (!MakePipe(progress) || !MakePipe(err) || (run.stdoutSink && !MakePipe(out))) {
        result.errorText = std::string("cannot create pipes: ") + std::strerror(errno);
        for (int* p : {progress, err, out}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
        return result;
    }

    const std::string program = FfmpegProgram();
    std::vector<std::string> argvStore;
    argvStore.push_back(program);
    argvStore.insert(argvStore.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (run.stdoutSink)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_adddup2(&actions, progress[1], 3);

    // ffmpeg must start with default signal handling, whatever acm has set up for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigmask(&attr, &noMask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    CloseFd(progress[1]);
    CloseFd(err[1]);
    CloseFd(out[1]);
    if (rc != 0) {
        result.errorText = "cannot start " + program + ": " + std::strerror(rc);
        CloseFd(progress[0]);
        CloseFd(err[0]);
        CloseFd(out[0]);
        return result;
    }
    result.started = true;

    ProgressParser parser;
    std::string progressPending;
    std::string errText;
    double lastActivity = Now();
    double stopSentAt = -1;
    bool killed = false;
    char buf[65536];

    auto requestStop = [&](bool abort) {
        if (stopSentAt < 0) {
            ::kill(pid, abort ? SIGTERM : SIGINT);
            stopSentAt = Now();
        }
    };

    while (progress[0] >= 0 || err[0] >= 0 || out[0] >= 0) {
        pollfd fds[4];
        int n = 0;
        int idxProgress = -1, idxErr = -1, idxOut = -1, idxQuit = -1;
        if (progress[0] >= 0) {
            idxProgress = n;
            fds[n++] = {progress[0], POLLIN, 0};
        }
        if (err[0] >= 0) {
            idxErr = n;
            fds[n++] = {err[0], POLLIN, 0};
        }
        if (out[0] >= 0) {
            idxOut = n;
            fds[n++] = {out[0], POLLIN, 0};
        }
        if (run.quit && run.quit->fd() >= 0 && !result.quitRequested) {
            idxQuit = n;
            fds[n++] = {run.quit->fd(), POLLIN, 0};
        }
        const int ready = ::poll(fds, static_cast<nfds_t>(n), 200);
        if (ready < 0 && errno != EINTR)
            break;

        if (ready > 0) {
            if (idxQuit >= 0 && fds[idxQuit].revents)
                run.quit->readAvailable();
            if (idxProgress >= 0 && fds[idxProgress].revents) {
                const ssize_t got = ::read(progress[0], buf, sizeof buf);
                if (got > 0) {
                    lastActivity = Now();
                    progressPending.append(buf, static_cast<size_t>(got));
                    size_t pos;
                    while ((pos = progressPending.find('\n')) != std::string::npos) {
                        const std::string line = progressPending.substr(0, pos);
                        progressPending.erase(0, pos + 1);
                        if (parser.feedLine(line) && run.onProgress)
                            run.onProgress(parser.state());
                    }
                } else if (got == 0 || errno != EINTR) {
                    CloseFd(progress[0]);
                }
            }
            if (idxErr >= 0 && fds[idxErr].revents) {
                const ssize_t got = ::read(err[0], buf, sizeof buf);
                if (got > 0) {
                    lastActivity = Now();
                    errText.append(buf, static_cast<size_t>(got));
                    if (errText.size() > 8192)
                        errText.erase(0, errText.size() - 4096);
                } else if (got == 0 || errno != EINTR) {
                    CloseFd(err[0]);
                }
            }
            if (idxOut >= 0 && fds[idxOut].revents) {
                const ssize_t got = ::read(out[0], buf, sizeof buf);
                if (got > 0) {
                    lastActivity = Now();
                    if (!result.sinkFailed && !run.stdoutSink(buf, static_cast<size_t>(got))) {
                        result.sinkFailed = true;
                        requestStop(true);
                    }
                } else if (got == 0 || errno != EINTR) {
                    CloseFd(out[0]);
                }
            }
        }

        if (!result.quitRequested && ((run.quit && run.quit->requested()) || InterruptRequested())) {
            result.quitRequested = true;
            requestStop(false);
        }
        if (!result.aborted && AbortRequested()) {
            result.aborted = true;
            ::kill(pid, SIGKILL);
            killed = true;
        }
        const double now = Now();
        if (!killed && stopSentAt >= 0 && now - stopSentAt > 15) {
            ::kill(pid, SIGKILL); // it did not honour the stop request
            killed = true;
        }
        if (!killed && stopSentAt < 0 && run.stallSeconds > 0 && now - lastActivity > run.stallSeconds) {
            result.stalled = true;
            ::kill(pid, SIGKILL);
            killed = true;
        }
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.termSignal = WTERMSIG(status);
    if (!progressPending.empty() && parser.feedLine(progressPending) && run.onProgress)
        run.onProgress(parser.state());
    result.errorText = errText;
    return result;
}
