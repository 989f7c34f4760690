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

std::string FfmpegProgram()
{
    const char* env = std::getenv("ZEM_FFMPEG");
    return env && *env ? env : "ffmpeg";
}

int StallSeconds()
{
    const char* env = std::getenv("ZEM_ACM_STALL_SECONDS");
    if (env && *env) {
        const int v = std::atoi(env);
        if (v > 0)
            return v;
    }
    return 60;
}

std::string FileUrl(const std::string& path)
{
    return "file:" + path;
}

std::string BaseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> BaseArgs()
{
    return {"-nostdin",  "-hide_banner", "-loglevel",     "error", "-nostats",
            "-progress", "pipe:3",       "-stats_period", "0.5",   "-y"};
}

void AppendArgs(std::vector<std::string>& to, const std::vector<std::string>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

bool FfmpegRunFailed(const FfmpegRunResult& r)
{
    // This ffmpeg exits with 0 when the container's closing part (an MP4's index) could not be
    // written: the file is then damaged whatever the status says.
    const bool unfinished = r.errorText.find("Error writing trailer") != std::string::npos;
    return !r.started || r.aborted || r.sinkFailed || r.stalled || r.endedForPeer ||
           (!r.quitRequested && (r.exitCode != 0 || unfinished));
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

// The pipes of one child: its progress (descriptor 3), its error text, its output when a sink reads
// it, and the close-on-exec pipe that reports a failed exec.
struct ChildPipes
{
    int progress[2] = {-1, -1};
    int err[2] = {-1, -1};
    int out[2] = {-1, -1};
    int execErr[2] = {-1, -1};

    bool open(bool withOutput)
    {
        return MakeChildPipe(progress) && MakeChildPipe(err) && (!withOutput || MakeChildPipe(out)) &&
               ::pipe2(execErr, O_CLOEXEC) == 0;
    }
    ~ChildPipes()
    {
        for (int* p : {progress, err, out, execErr}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
    }
};

// Runs in the child between fork and exec: only async-signal-safe calls. Never returns.
[[noreturn]] void ExecFfmpeg(const char* program, char* const* argv, int in, int out, const ChildPipes& pipes,
                             pid_t parent)
{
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
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(pipes.err[1], 2);
    ::dup2(pipes.progress[1], 3);
    ::execvp(program, argv);
    const int code = errno;
    ssize_t unused = ::write(pipes.execErr[1], &code, sizeof code);
    (void)unused;
    ::_exit(127);
}

// 0 once the child has become ffmpeg, else why it could not (the failed child is collected).
int WaitForExec(pid_t pid, int execErrRead)
{
    if (pid < 0)
        return errno;
    int code = 0;
    ssize_t got;
    while ((got = ::read(execErrRead, &code, sizeof code)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof code))
        return 0;
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return code;
}

// fork and exec rather than posix_spawn: the child must also die with acm (PR_SET_PDEATHSIG), so that
// an acm ended by force never leaves an ffmpeg running on. Only async-signal-safe calls happen between
// fork and exec; a failed exec is reported through a close-on-exec pipe.
bool Spawn(Child& c)
{
    const FfmpegRun& run = *c.run;
    ChildPipes pipes;
    if (!pipes.open(static_cast<bool>(run.stdoutSink))) {
        c.result.errorText = std::string("cannot create pipes: ") + std::strerror(errno);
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
    const int childOut = run.stdoutSink ? pipes.out[1] : run.stdoutFd >= 0 ? run.stdoutFd : devNull;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        ExecFfmpeg(program.c_str(), argv.data(), childIn, childOut, pipes, parent);
    if (devNull >= 0)
        ::close(devNull);
    CloseFd(pipes.execErr[1]);
    if (const int rc = WaitForExec(pid, pipes.execErr[0]); rc != 0) {
        c.result.errorText = "cannot start " + program + ": " + std::strerror(rc);
        return false;
    }
    c.pid = pid;
    std::swap(c.progress, pipes.progress[0]);
    std::swap(c.err, pipes.err[0]);
    std::swap(c.out, pipes.out[0]);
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

void WaitAndReap(Child& c)
{
    int status = 0;
    while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    Reap(c, status);
}

// The ffmpegs of one conversion, watched together until every one has ended.
class FfmpegGroup
{
public:
    explicit FfmpegGroup(const std::vector<FfmpegRun>& runs)
        : m_children(runs.size())
        , m_quit(runs.empty() ? nullptr : runs.front().quit)
        , m_stallSeconds(runs.empty() ? 0 : runs.front().stallSeconds)
    {
        for (size_t i = 0; i < runs.size(); ++i)
            m_children[i].run = &runs[i];
    }

    // Starts every child; when one cannot start, those that did are ended at once.
    void start(const std::vector<FfmpegRun>& runs)
    {
        bool allStarted = true;
        for (auto& c : m_children)
            if (!(allStarted = Spawn(c)))
                break;
        // The children hold their own copies now; acm's would keep a pipe from ever reaching its end.
        for (const auto& run : runs) {
            int in = run.stdinFd, out = run.stdoutFd;
            CloseFd(in);
            CloseFd(out);
        }
        if (allStarted)
            return;
        for (auto& c : m_children) {
            if (c.pid <= 0)
                continue;
            ::kill(c.pid, SIGKILL);
            WaitAndReap(c);
            c.closeAll();
            c.result.endedForPeer = true;
        }
    }

    void watch()
    {
        m_lastAdvance = Now();
        // A child that has closed every pipe is ending: it is looked for often at first, so that
        // the conversion goes on the moment it has ended, then at a calmer pace.
        int closedPolls = 0;
        for (;;) {
            bool anyOpen = false;
            bool anyRunning = false;
            for (const auto& c : m_children) {
                anyOpen = anyOpen || c.progress >= 0 || c.err >= 0 || c.out >= 0;
                anyRunning = anyRunning || (c.pid > 0 && !c.reaped);
            }
            if (!anyOpen && !anyRunning)
                return;
            closedPolls = anyOpen ? 0 : closedPolls + 1;
            if (!readReady(anyOpen ? 200 : closedPolls <= 50 ? 2 : 20))
                return;
            reapEnded();
            checkStops();
        }
    }

    std::vector<FfmpegRunResult> results()
    {
        std::vector<FfmpegRunResult> results;
        for (auto& c : m_children) {
            if (c.pid > 0 && !c.reaped)
                WaitAndReap(c);
            c.closeAll();
            if (!c.progressPending.empty() && c.parser.feedLine(c.progressPending) && c.run->onProgress)
                c.run->onProgress(c.parser.state());
            if (c.result.started)
                c.result.errorText = c.errText;
            results.push_back(c.result);
        }
        return results;
    }

private:
    // Waits up to `timeoutMs` for output of any child or the quit key and reads what is there;
    // false when poll itself failed.
    bool readReady(int timeoutMs)
    {
        std::vector<pollfd> fds;
        std::vector<std::pair<Child*, int*>> owners;
        for (auto& c : m_children) {
            for (int* fd : {&c.progress, &c.err, &c.out}) {
                if (*fd >= 0) {
                    fds.push_back({*fd, POLLIN, 0});
                    owners.emplace_back(&c, fd);
                }
            }
        }
        const bool watchQuit = m_quit && m_quit->fd() >= 0 && !m_quitRequested;
        if (watchQuit)
            fds.push_back({m_quit->fd(), POLLIN, 0});
        const int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            return true;
        if (watchQuit && fds.back().revents)
            m_quit->readAvailable();
        for (size_t i = 0; i < owners.size(); ++i) {
            if (!fds[i].revents)
                continue;
            Child& c = *owners[i].first;
            int& fd = *owners[i].second;
            if (&fd == &c.progress)
                drain(fd, [&](const char* data, size_t size) { takeProgress(c, data, size); });
            else if (&fd == &c.err)
                drain(fd, [&](const char* data, size_t size) { takeErrorText(c, data, size); });
            else
                drain(fd, [&](const char* data, size_t size) { takeOutput(c, data, size); });
        }
        return true;
    }

    // Reads what one descriptor has, and closes it once it is at its end.
    void drain(int& fd, const std::function<void(const char*, size_t)>& use)
    {
        const ssize_t got = ::read(fd, m_buf, sizeof m_buf);
        if (got > 0) {
            use(m_buf, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            CloseFd(fd);
        }
    }

    // The stall timer runs from the last time any child got further: a position of its own that
    // grew, or data it handed over. Lines alone are no progress: an ffmpeg waiting on a stopped peer
    // goes on reporting the position it is stuck at.
    void takeProgress(Child& c, const char* data, size_t size)
    {
        c.progressPending.append(data, size);
        size_t pos;
        while ((pos = c.progressPending.find('\n')) != std::string::npos) {
            const std::string line = c.progressPending.substr(0, pos);
            c.progressPending.erase(0, pos + 1);
            if (!c.parser.feedLine(line))
                continue;
            const ProgressState& now = c.parser.state();
            ProgressState& was = c.reached;
            if (now.frame > was.frame || now.totalSize > was.totalSize || now.outTimeSeconds > was.outTimeSeconds ||
                (now.end && !was.end)) {
                m_lastAdvance = Now();
                was.frame = std::max(was.frame, now.frame);
                was.totalSize = std::max(was.totalSize, now.totalSize);
                was.outTimeSeconds = std::max(was.outTimeSeconds, now.outTimeSeconds);
                was.end = was.end || now.end;
            }
            if (c.run->onProgress)
                c.run->onProgress(now);
        }
    }

    static void takeErrorText(Child& c, const char* data, size_t size)
    {
        c.errText.append(data, size);
        if (c.errText.size() > 8192)
            c.errText.erase(0, c.errText.size() - 4096);
    }

    void takeOutput(Child& c, const char* data, size_t size)
    {
        m_lastAdvance = Now();
        if (!c.result.sinkFailed && !c.run->stdoutSink(data, size)) {
            c.result.sinkFailed = true;
            ::kill(c.pid, SIGTERM);
            if (m_stopSentAt < 0)
                m_stopSentAt = Now();
        }
    }

    // A child that has ended is reaped at once, so that a failed one ends its peers now rather than
    // when they finish: a reader of a pipe whose writer died would go on to its end.
    void reapEnded()
    {
        for (auto& c : m_children) {
            if (c.pid <= 0 || c.reaped)
                continue;
            int status = 0;
            if (::waitpid(c.pid, &status, WNOHANG) != c.pid)
                continue;
            Reap(c, status);
            if (!m_quitRequested && !c.result.endedForPeer && (c.result.exitCode != 0 || c.result.termSignal != 0))
                endPeersOf(c);
        }
    }

    void endPeersOf(const Child& failed)
    {
        for (auto& peer : m_children) {
            if (&peer == &failed || peer.pid <= 0 || peer.reaped || peer.result.endedForPeer)
                continue;
            // A peer that ended at the same moment ended on its own: its own status tells whether it
            // did its part (an audio encoder with nothing to encode did).
            int peerStatus = 0;
            if (::waitpid(peer.pid, &peerStatus, WNOHANG) == peer.pid) {
                Reap(peer, peerStatus);
                continue;
            }
            peer.result.endedForPeer = true;
            ::kill(peer.pid, SIGKILL);
        }
    }

    // The quit key or SIGINT asks the whole group to stop, SIGTERM/SIGHUP end it; a stop not honoured
    // within 15 seconds, or a group that stalls, is killed.
    void checkStops()
    {
        if (!m_quitRequested && ((m_quit && m_quit->requested()) || InterruptRequested())) {
            m_quitRequested = true;
            for (auto& c : m_children)
                c.result.quitRequested = true;
            if (m_stopSentAt < 0) {
                signalAll(SIGINT);
                m_stopSentAt = Now();
            }
        }
        if (AbortRequested() && !m_killed) {
            for (auto& c : m_children)
                c.result.aborted = true;
            killAll();
        }
        const double now = Now();
        if (!m_killed && m_stopSentAt >= 0 && now - m_stopSentAt > 15)
            killAll(); // they did not honour the stop request
        if (!m_killed && m_stopSentAt < 0 && m_stallSeconds > 0 && now - m_lastAdvance > m_stallSeconds) {
            for (auto& c : m_children)
                c.result.stalled = true;
            killAll();
        }
    }

    void signalAll(int sig)
    {
        for (auto& c : m_children)
            if (c.pid > 0 && !c.reaped)
                ::kill(c.pid, sig);
    }

    void killAll()
    {
        signalAll(SIGKILL);
        m_killed = true;
    }

    std::vector<Child> m_children;
    QuitWatcher* m_quit;
    const int m_stallSeconds;
    double m_lastAdvance = 0;
    double m_stopSentAt = -1;
    bool m_killed = false;
    bool m_quitRequested = false;
    char m_buf[65536];
};

} // namespace

std::vector<FfmpegRunResult> RunFfmpegGroup(const std::vector<FfmpegRun>& runs)
{
    FfmpegGroup group(runs);
    group.start(runs);
    group.watch();
    return group.results();
}

FfmpegRunResult RunFfmpeg(const FfmpegRun& run)
{
    return RunFfmpegGroup({run}).front();
}
