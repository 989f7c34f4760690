#include "engine/SpawnChild.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// A thread that runs spawn requests for other threads, so the children get its priority rather than
// that of the (idle-priority) thread asking.
class Launcher
{
public:
    static Launcher& instance()
    {
        static Launcher launcher;
        return launcher;
    }

    void start()
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
    }

    int run(const std::function<int()>& job)
    {
        std::unique_lock callers(m_callerMutex); // one request at a time
        std::unique_lock lock(m_mutex);
        if (!m_thread.joinable() || std::this_thread::get_id() == m_thread.get_id()) {
            lock.unlock();
            return job();
        }
        m_job = &job;
        m_done = false;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return m_done; });
        return m_result;
    }

    ~Launcher()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
            m_wake.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || m_job; });
            if (m_quit)
                return;
            const std::function<int()>* job = m_job;
            m_job = nullptr;
            lock.unlock();
            int result = (*job)();
            lock.lock();
            m_result = result;
            m_done = true;
            m_wake.notify_all();
        }
    }

    std::mutex m_callerMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    const std::function<int()>* m_job = nullptr;
    int m_result = 0;
    bool m_done = false;
    bool m_quit = false;
};

// Tells the parent why the child could not become the encoder, and ends the child.
[[noreturn]] void failChild(int errorFd)
{
    const int e = errno;
    ssize_t ignored = ::write(errorFd, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
}

// Runs in the child between fork and exec: only async-signal-safe calls. Never returns.
[[noreturn]] void execChild(char* const* argv, int inputFd, int outputFd, bool ownGroup, pid_t parent, int errorFd)
{
    auto fail = [errorFd]() { failChild(errorFd); };
    // The encoder ends with the program, even when the program is killed; SIGTERM lets it remove
    // its work files. A parent that died before this line would never send it: check.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        fail();
    if (::getppid() != parent)
        ::_exit(127);
    if (ownGroup && ::setpgid(0, 0) != 0)
        fail();
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
        ::sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    const int in = inputFd >= 0 ? inputFd : ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(outputFd, STDOUT_FILENO) < 0 ||
        ::dup2(outputFd, STDERR_FILENO) < 0)
        fail();
    // Everything else closes on exec (the error pipe too, which tells the parent exec succeeded).
    if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != errorFd)
                ::close(fd);
    }
    ::execve(argv[0], argv, environ);
    failChild(errorFd);
}

} // namespace

int SpawnChild(const std::vector<std::string>& args, int inputFd, int outputFd, bool ownGroup, pid_t* pid)
{
    if (args.empty() || !pid)
        return ENOENT;
    // Everything the child needs is built before fork: after it, the child may not allocate.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    return Launcher::instance().run([&] {
        int errorPipe[2];
        if (::pipe2(errorPipe, O_CLOEXEC) != 0)
            return errno;
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child < 0) {
            const int e = errno;
            ::close(errorPipe[0]);
            ::close(errorPipe[1]);
            return e;
        }
        if (child == 0)
            execChild(argv.data(), inputFd, outputFd, ownGroup, parent, errorPipe[1]);
        ::close(errorPipe[1]);
        int childError = 0;
        ssize_t n;
        do {
            n = ::read(errorPipe[0], &childError, sizeof childError);
        } while (n < 0 && errno == EINTR);
        ::close(errorPipe[0]);
        if (n == static_cast<ssize_t>(sizeof childError)) {
            // exec failed: collect the child, which has already ended.
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
            return childError != 0 ? childError : ENOEXEC;
        }
        *pid = child;
        return 0;
    });
}

void StartSpawnLauncher()
{
    Launcher::instance().start();
}
