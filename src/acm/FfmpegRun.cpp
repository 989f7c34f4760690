#include "FfmpegRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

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

    // fork and exec rather than posix_spawn: the child must also die with acm (PR_SET_PDEATHSIG), so
    // that an acm ended by force never leaves an ffmpeg running on. Only async-signal-safe calls
    // happen between fork and exec; a failed exec is reported through a close-on-exec pipe.
    int execErr[2] = {-1, -1};
    if (::pipe2(execErr, O_CLOEXEC) != 0) {
        result.errorText = std::string("cannot create pipes: ") + std::strerror(errno);
        for (int* p : {progress, err, out}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
        return result;
    }
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(devNull, 0);
        ::dup2(run.stdoutSink ? out[1] : devNull, 1);
        ::dup2(err[1], 2);
        ::dup2(progress[1], 3);
        ::execvp(program.c_str(), argv.data());
        const int code = errno;
        ssize_t unused = ::write(execErr[1], &code, sizeof code);
        (void)unused;
        ::_exit(127);
    }
    if (devNull >= 0)
        ::close(devNull);
    CloseFd(execErr[1]);
    int rc = pid < 0 ? errno : 0;
    if (pid > 0) {
        int code = 0;
        ssize_t got;
        while ((got = ::read(execErr[0], &code, sizeof code)) < 0 && errno == EINTR) {
        }
        if (got == static_cast<ssize_t>(sizeof code)) {
            rc = code;
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    CloseFd(execErr[0]);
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
