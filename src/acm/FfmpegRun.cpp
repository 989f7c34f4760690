#include "FfmpegRun.h"

#include <algorithm>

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
#include <functional>
#include <utility>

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

// Both ends sit above the standard descriptors and the child's descriptor 3, so that dup2 in the
// child always makes a fresh, inheritable copy.
bool MakeChildPipe(int fds[2])
{
    int raw[2];
    fds[0] = fds[1] = -1;
    if (::pipe2(raw, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        fds[i] = ::fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
        ::close(raw[i]);
    }
    if (fds[0] >= 0 && fds[1] >= 0)
        return true;
    CloseFd(fds[0]);
    CloseFd(fds[1]);
    return false;
}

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

bool FfmpegRunFailed(const FfmpegRunResult& r)
{
    return !r.started || r.aborted || r.sinkFailed || r.stalled || r.endedForPeer ||
           (!r.quitRequested && r.exitCode != 0);
}

namespace {

// One ffmpeg of a group and what has been read from it so far.
struct Child
{
    const FfmpegRun* run = nullptr;
    FfmpegRunResult result;
    pid_t pid = -1;
    bool reaped = false;
    int progress = -1;
    int err = -1;
    int out = -1;
    ProgressParser parser;
    ProgressState reached; // the furthest position its progress has reported
    std::string progressPending;
    std::string errText;

    void closeAll()
    {
        CloseFd(progress);
        CloseFd(err);
        CloseFd(out);
    }
};

// fork and exec rather than posix_spawn: the child must also die with acm (PR_SET_PDEATHSIG), so that
// an acm ended by force never leaves an ffmpeg running on. Only async-signal-safe calls happen between
// fork and exec; a failed exec is reported through a close-on-exec pipe.
bool Spawn(Child& c)
{
    const FfmpegRun& run = *c.run;
    int progress[2] = {-1, -1};
    int err[2] = {-1, -1};
    int out[2] = {-1, -1};
    int execErr[2] = {-1, -1};
    auto closePipes = [&] {
        for (int* p : {progress, err, out, execErr}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
    };
    if (!MakeChildPipe(progress) || !MakeChildPipe(err) || (run.stdoutSink && !MakeChildPipe(out)) ||
        ::pipe2(execErr, O_CLOEXEC) != 0) {
        c.result.errorText = std::string("cannot create pipes: ") + std::strerror(errno);
        closePipes();
        return false;
    }

    const std::string program = FfmpegProgram();
    std::vector<std::string> argvStore;
    argvStore.push_back(program);
    argvStore.insert(argvStore.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int childIn = run.stdinFd >= 0 ? run.stdinFd : devNull;
    const int childOut = run.stdoutSink ? out[1] : run.stdoutFd >= 0 ? run.stdoutFd : devNull;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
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
        ::dup2(childIn, 0);
        ::dup2(childOut, 1);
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
    if (rc != 0) {
        c.result.errorText = "cannot start " + program + ": " + std::strerror(rc);
        closePipes();
        return false;
    }
    CloseFd(progress[1]);
    CloseFd(err[1]);
    CloseFd(out[1]);
    CloseFd(execErr[0]);
    c.pid = pid;
    c.progress = progress[0];
    c.err = err[0];
    c.out = out[0];
    c.result.started = true;
    return true;
}

void Reap(Child& c, int status)
{
    c.reaped = true;
    if (WIFEXITED(status))
        c.result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        c.result.termSignal = WTERMSIG(status);
}

} // namespace

std::vector<FfmpegRunResult> RunFfmpegGroup(const std::vector<FfmpegRun>& runs)
{
    std::vector<Child> children(runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
        children[i].run = &runs[i];
    QuitWatcher* quit = runs.empty() ? nullptr : runs.front().quit;
    const int stallSeconds = runs.empty() ? 0 : runs.front().stallSeconds;

    bool allStarted = true;
    for (auto& c : children)
        if (!(allStarted = Spawn(c)))
            break;
    // The children hold their own copies now; acm's would keep a pipe from ever reaching its end.
    for (const auto& run : runs) {
        int in = run.stdinFd, out = run.stdoutFd;
        CloseFd(in);
        CloseFd(out);
    }
    if (!allStarted) {
        for (auto& c : children) {
            if (c.pid <= 0)
                continue;
            ::kill(c.pid, SIGKILL);
            int status = 0;
            while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
            }
            Reap(c, status);
            c.closeAll();
            c.result.endedForPeer = true;
        }
    }

    // The stall timer runs from the last time any child got further: a position of its own that
    // grew, or data it handed over. Lines alone are no progress: an ffmpeg waiting on a stopped peer
    // goes on reporting the position it is stuck at.
    double lastAdvance = Now();
    double stopSentAt = -1;
    bool killed = false;
    bool quitRequested = false;
    char buf[65536];

    auto signalAll = [&](int sig) {
        for (auto& c : children)
            if (c.pid > 0 && !c.reaped)
                ::kill(c.pid, sig);
    };
    // Reads what one descriptor has, and closes it once it is at its end.
    auto drain = [&](int& fd, const std::function<void(const char*, size_t)>& use) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got > 0) {
            use(buf, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            CloseFd(fd);
        }
    };

    for (;;) {
        bool anyOpen = false;
        bool anyRunning = false;
        for (const auto& c : children) {
            anyOpen = anyOpen || c.progress >= 0 || c.err >= 0 || c.out >= 0;
            anyRunning = anyRunning || (c.pid > 0 && !c.reaped);
        }
        if (!anyOpen && !anyRunning)
            break;

        std::vector<pollfd> fds;
        std::vector<std::pair<Child*, int*>> owners;
        for (auto& c : children) {
            for (int* fd : {&c.progress, &c.err, &c.out}) {
                if (*fd >= 0) {
                    fds.push_back({*fd, POLLIN, 0});
                    owners.emplace_back(&c, fd);
                }
            }
        }
        const bool watchQuit = quit && quit->fd() >= 0 && !quitRequested;
        if (watchQuit)
            fds.push_back({quit->fd(), POLLIN, 0});
        const int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), anyOpen ? 200 : 20);
        if (ready < 0 && errno != EINTR)
            break;

        if (ready > 0) {
            if (watchQuit && fds.back().revents)
                quit->readAvailable();
            for (size_t i = 0; i < owners.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                Child& c = *owners[i].first;
                int& fd = *owners[i].second;
                if (&fd == &c.progress) {
                    drain(fd, [&c, &lastAdvance](const char* data, size_t size) {
                        c.progressPending.append(data, size);
                        size_t pos;
                        while ((pos = c.progressPending.find('\n')) != std::string::npos) {
                            const std::string line = c.progressPending.substr(0, pos);
                            c.progressPending.erase(0, pos + 1);
                            if (!c.parser.feedLine(line))
                                continue;
                            const ProgressState& now = c.parser.state();
                            ProgressState& was = c.reached;
                            if (now.frame > was.frame || now.totalSize > was.totalSize ||
                                now.outTimeSeconds > was.outTimeSeconds || (now.end && !was.end)) {
                                lastAdvance = Now();
                                was.frame = std::max(was.frame, now.frame);
                                was.totalSize = std::max(was.totalSize, now.totalSize);
                                was.outTimeSeconds = std::max(was.outTimeSeconds, now.outTimeSeconds);
                                was.end = was.end || now.end;
                            }
                            if (c.run->onProgress)
                                c.run->onProgress(now);
                        }
                    });
                } else if (&fd == &c.err) {
                    drain(fd, [&c](const char* data, size_t size) {
                        c.errText.append(data, size);
                        if (c.errText.size() > 8192)
                            c.errText.erase(0, c.errText.size() - 4096);
                    });
                } else {
                    drain(fd, [&c, &stopSentAt, &lastAdvance](const char* data, size_t size) {
                        lastAdvance = Now();
                        if (!c.result.sinkFailed && !c.run->stdoutSink(data, size)) {
                            c.result.sinkFailed = true;
                            ::kill(c.pid, SIGTERM);
                            if (stopSentAt < 0)
                                stopSentAt = Now();
                        }
                    });
                }
            }
        }

        // A child that has ended is reaped at once, so that a failed one ends its peers now rather
        // than when they finish: a reader of a pipe whose writer died would go on to its end.
        for (auto& c : children) {
            if (c.pid <= 0 || c.reaped)
                continue;
            int status = 0;
            if (::waitpid(c.pid, &status, WNOHANG) != c.pid)
                continue;
            Reap(c, status);
            if (!quitRequested && !c.result.endedForPeer && (c.result.exitCode != 0 || c.result.termSignal != 0)) {
                for (auto& peer : children) {
                    if (&peer != &c && peer.pid > 0 && !peer.reaped && !peer.result.endedForPeer) {
                        // A peer that ended at the same moment ended on its own: its own status tells
                        // whether it did its part (an audio encoder with nothing to encode did).
                        int peerStatus = 0;
                        if (::waitpid(peer.pid, &peerStatus, WNOHANG) == peer.pid) {
                            Reap(peer, peerStatus);
                            continue;
                        }
                        peer.result.endedForPeer = true;
                        ::kill(peer.pid, SIGKILL);
                    }
                }
            }
        }

        if (!quitRequested && ((quit && quit->requested()) || InterruptRequested())) {
            quitRequested = true;
            for (auto& c : children)
                c.result.quitRequested = true;
            if (stopSentAt < 0) {
                signalAll(SIGINT);
                stopSentAt = Now();
            }
        }
        if (AbortRequested() && !killed) {
            for (auto& c : children)
                c.result.aborted = true;
            signalAll(SIGKILL);
            killed = true;
        }
        const double now = Now();
        if (!killed && stopSentAt >= 0 && now - stopSentAt > 15) {
            signalAll(SIGKILL); // they did not honour the stop request
            killed = true;
        }
        if (!killed && stopSentAt < 0 && stallSeconds > 0 && now - lastAdvance > stallSeconds) {
            for (auto& c : children)
                c.result.stalled = true;
            signalAll(SIGKILL);
            killed = true;
        }
    }

    std::vector<FfmpegRunResult> results;
    for (auto& c : children) {
        if (c.pid > 0 && !c.reaped) {
            int status = 0;
            while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
            }
            Reap(c, status);
        }
        c.closeAll();
        if (!c.progressPending.empty() && c.parser.feedLine(c.progressPending) && c.run->onProgress)
            c.run->onProgress(c.parser.state());
        if (c.result.started)
            c.result.errorText = c.errText;
        results.push_back(c.result);
    }
    return results;
}

FfmpegRunResult RunFfmpeg(const FfmpegRun& run)
{
    return RunFfmpegGroup({run}).front();
}
