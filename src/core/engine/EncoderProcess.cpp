#include "engine/EncoderProcess.h"

#include "app/Trace.h"
#include "engine/SpawnChild.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// What asks the encoder to finish its output and end: "q" and nine zero bytes.
constexpr char kQuitKey[] = "q\0\0\0\0\0\0\0\0\0";

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Writes to a pipe whose reader may be gone without letting SIGPIPE end the program.
void writeNoSigpipe(int fd, const char* data, std::size_t size)
{
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EPIPE) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
}

} // namespace

void EncoderProcess::StartLauncher()
{
    StartSpawnLauncher();
}

EncoderProcess::EncoderProcess() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EncoderProcess::~EncoderProcess()
{
    closeFd(m_wakeFd);
}

void EncoderProcess::setStopTimeouts(std::chrono::milliseconds quitWait, std::chrono::milliseconds termWait)
{
    m_quitWait = quitWait;
    m_termWait = termWait;
}

unsigned EncoderProcess::BeginJob(ProcessEventSink* sink)
{
    std::lock_guard lock(m_jobMutex);
    m_sink = sink;
    m_jobOpen = true;
    m_stopRequested = 0;
    m_stopAtMs = 0;
    return ++m_job;
}

void EncoderProcess::EndJob()
{
    std::lock_guard lock(m_jobMutex);
    m_jobOpen = false;
    m_stopRequested = 0;
}

bool EncoderProcess::exitedCleanly() const
{
    return m_exitStatus >= 0 && WIFEXITED(m_exitStatus) && WEXITSTATUS(m_exitStatus) == 0;
}

void EncoderProcess::Prepare(std::vector<std::string> args, std::string commandLine, ProcessEventSink* sink,
                             int userValue)
{
    {
        std::unique_lock lock(m_jobMutex);
        const bool open = m_jobOpen && m_sink == sink;
        lock.unlock();
        if (!open)
            BeginJob(sink);
    }
    m_args = std::move(args);
    m_commandLine = std::move(commandLine);
    m_userValue = userValue;
    m_signalsSent = 0;
    m_pid = 0;
    m_outputRead = -1;
    m_lastError = 0;
    m_exitStatus = -1;
    if (m_wakeFd >= 0) {
        eventfd_t drained;
        eventfd_read(m_wakeFd, &drained);
    }
}

int EncoderProcess::Execute()
{
    ProcessEventSink* sink = m_sink;
    int outPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        m_lastError = errno;
        EndJob();
        return 0;
    }
    int inPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0) {
        m_lastError = errno;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        EndJob();
        return 0;
    }
    // The quit key is tiny; never let a child that does not read its input block the stopping thread.
    ::fcntl(inPipe[1], F_SETFL, O_NONBLOCK);

    // Own process group: a Ctrl-C on the terminal reaches the front end, which asks the encoder to
    // quit with its key instead of the encoder dying half-way through its output file.
    pid_t pid = 0;
    int rc = SpawnChild(m_args, inPipe[0], outPipe[1], true, &pid);

    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        m_lastError = rc;
        if (sink)
            sink->OnProcessEvent(EventEnded, rc, {}, m_userValue);
        EndJob();
        return 0;
    }

    m_pid = pid;
    {
        std::lock_guard lock(m_inputMutex);
        m_inputWrite = inPipe[1];
    }
    if (sink)
        sink->OnProcessEvent(EventStarted, pid, {}, m_userValue);
    // Our copies of the child's ends go, so the output pipe breaks when the child ends.
    ::close(outPipe[1]);
    ::close(inPipe[0]);
    m_outputRead = outPipe[0];
    // A stop asked for since the job began found no input to write to: deliver the key now.
    if (m_stopRequested) {
        std::lock_guard lock(m_inputMutex);
        writeNoSigpipe(m_inputWrite, kQuitKey, sizeof kQuitKey - 1);
    }
    PumpOutput();
    return 1;
}

int EncoderProcess::escalate()
{
    if (!m_stopRequested)
        return -1;
    const long long elapsed = nowMs() - m_stopAtMs;
    const long long termAt = m_quitWait.count();
    const long long killAt = termAt + m_termWait.count();
    const pid_t pid = m_pid;
    if (m_signalsSent == 0 && elapsed >= termAt) {
        if (pid > 0)
            ::kill(-pid, SIGTERM);
        m_signalsSent = 1;
    }
    if (m_signalsSent == 1 && elapsed >= killAt) {
        if (pid > 0)
            ::kill(-pid, SIGKILL);
        m_signalsSent = 2;
    }
    if (m_signalsSent == 0)
        return static_cast<int>(termAt - elapsed);
    if (m_signalsSent == 1)
        return static_cast<int>(killAt - elapsed);
    return 100; // killed: the pipe breaks at once
}

void EncoderProcess::PumpOutput()
{
    ProcessEventSink* sink = m_sink;
    std::vector<char> buffer(kReadChunk + 1);
    std::string pending;
    int endCode = 0;

    for (;;) {
        pollfd fds[2] = {{m_outputRead, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        int ready = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, escalate());
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            endCode = errno;
            break;
        }
        if (ready == 0)
            continue;
        if (m_wakeFd >= 0 && (fds[1].revents & POLLIN)) {
            eventfd_t drained;
            eventfd_read(m_wakeFd, &drained);
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;

        ssize_t n = ::read(m_outputRead, buffer.data(), kReadChunk);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            endCode = errno;
            break;
        }
        if (n == 0)
            break; // the child closed its end: the broken pipe that means a normal end
        buffer[n] = '\0';

        const char* chunk = buffer.data();
        std::size_t pos = 0;
        while (const void* hit = std::memchr(chunk + pos, '\n', n - pos)) {
            std::size_t lf = static_cast<const char*>(hit) - chunk;
            std::size_t len = lf - pos;
            // A CR that ended the previous chunk stays: only one within this chunk is dropped.
            if (len > 0 && chunk[lf - 1] == '\r')
                --len;
            pending.append(chunk + pos, len);
            TraceWrite(pending.c_str());
            if (sink)
                sink->OnProcessEvent(EventLine, 0, std::move(pending), m_userValue);
            pending = std::string();
            pos = lf + 1;
        }
        pending.append(chunk + pos, n - pos);
    }

    if (!pending.empty()) {
        std::string copy = endCode != 0 ? pending : std::string();
        if (sink)
            sink->OnProcessEvent(EventLine, 0, std::move(pending), m_userValue);
        if (endCode != 0)
            TraceWrite(("Module:CFFMPEGENCODER,Line:PostMessage,Error Info :" + copy).c_str());
    }

    waitForChild();
    closeInput();
    closeFd(m_outputRead);

    if (m_stopRequested != 1 && sink)
        sink->OnProcessEvent(EventEnded, endCode, {}, m_userValue);
    EndJob();
}

void EncoderProcess::waitForChild()
{
    const pid_t pid = m_pid;
    if (pid <= 0)
        return;
    for (;;) {
        int status = 0;
        // Without a stop request the wait has no limit; after one, the escalation applies here too.
        pid_t r = ::waitpid(pid, &status, m_stopRequested ? WNOHANG : 0);
        if (r == pid) {
            m_exitStatus = status;
            break;
        }
        if (r < 0 && errno != EINTR)
            break;
        if (r == 0) {
            int next = escalate();
            std::this_thread::sleep_for(std::chrono::milliseconds(next < 0 || next > 20 ? 20 : next));
        }
    }
}

void EncoderProcess::closeInput()
{
    std::lock_guard lock(m_inputMutex);
    closeFd(m_inputWrite);
}

void EncoderProcess::RequestStop()
{
    ProcessEventSink* sink = nullptr;
    unsigned job = 0;
    {
        std::lock_guard lock(m_jobMutex);
        if (!m_jobOpen)
            return;
        // Only the first request starts the clock: a caller that keeps asking while it waits (a
        // closing window, a second Ctrl-C) must not postpone the end of an encoder that ignores its
        // quit key.
        if (m_stopRequested == 0)
            m_stopAtMs = nowMs();
        m_stopRequested = 1;
        sink = m_sink;
        job = m_job;
        std::lock_guard input(m_inputMutex);
        if (m_inputWrite >= 0)
            writeNoSigpipe(m_inputWrite, kQuitKey, sizeof kQuitKey - 1);
    }
    if (sink)
        sink->OnProcessEvent(EventStopRequested, job, {}, m_userValue);
    if (m_wakeFd >= 0)
        eventfd_write(m_wakeFd, 1);
}

void EncoderProcess::Forget(ProcessEventSink* sink)
{
    m_sink.compare_exchange_strong(sink, nullptr);
}
