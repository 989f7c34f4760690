#pragma once
// Runs the external encoder as a child process: stdin a pipe (for the quit key), stdout and stderr
// one pipe, read in 3024-byte chunks and cut into lines that go to a sink as events. Each encoder
// object owns one; it runs one encoder process at a time.
// Prepare/Execute: the conversion worker thread only (Execute blocks until the encoder has ended).
// RequestStop: any thread, returns at once.
//
// A stop belongs to a job: the span from BeginJob (before the command line is built) to the end of
// Execute. A stop asked for anywhere in that span ends that job's encoder, even one that has not been
// started yet; a stop between jobs is for nothing and is dropped.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

inline constexpr int EventStopRequested = 96; // value: the job the stop belongs to
inline constexpr int EventStarted = 97;       // value: the child's process id
inline constexpr int EventLine = 98;          // line: one output line without its line end
inline constexpr int EventEnded = 99;         // value: 0 after a normal end, else an errno value

class ProcessEventSink
{
public:
    virtual ~ProcessEventSink() = default;
    // Called on the worker thread for 97, 98, 99 and on the stopping thread for 96. The line is the
    // receiver's to keep.
    virtual int OnProcessEvent(int code, long long value, std::string line, int userValue) = 0;
};

class EncoderProcess
{
public:
    static constexpr std::size_t kReadChunk = 3024;

    EncoderProcess();
    ~EncoderProcess();
    EncoderProcess(const EncoderProcess&) = delete;
    EncoderProcess& operator=(const EncoderProcess&) = delete;

    // Opens a new job for `sink` (the receiver of its stop event) and returns its number (from 1).
    unsigned BeginJob(ProcessEventSink* sink);
    // Closes the open job (Execute does it when the encoder has ended).
    void EndJob();
    // `args[0]` is the program path; `commandLine` is the same command as text (kept for the record).
    // Opens a job when none is open; a stop already requested for the open job stays requested.
    void Prepare(std::vector<std::string> args, std::string commandLine, ProcessEventSink* sink, int userValue);
    // 1 when the process was started and has ended (its output read to the end); 0 when the pipes or
    // the process could not be created (then lastError() tells why; event 99 follows a failed start).
    int Execute();
    // For the open job: writes the quit key ("q" and nine zero bytes) when its encoder runs (or as
    // soon as it starts), then sends event 96 with the job's number. An encoder that has not ended
    // `quitWait` after the request gets SIGTERM, then SIGKILL `termWait` later (its whole process
    // group). Without an open job nothing happens.
    void RequestStop();
    // Forgets `sink` when it is the receiver of the last run, so that a later stop request never
    // reaches a receiver that has gone away. Called by a receiver as it is destroyed.
    void Forget(ProcessEventSink* sink);

    void setStopTimeouts(std::chrono::milliseconds quitWait, std::chrono::milliseconds termWait);

    // Starts the process-wide launcher thread that spawns every encoder from now on. Call it from a
    // thread at normal priority (the GUI thread): a child inherits the nice value of the thread that
    // spawns it, and the conversion worker runs at the lowest priority while the encoder must not.
    // Idempotent; without it, encoders are spawned by the calling thread.
    static void StartLauncher();
    int lastError() const { return m_lastError; }
    // The encoder's wait status after Execute gave 1 (see waitpid); -1 when it was not collected.
    int exitStatus() const { return m_exitStatus; }
    // True when the encoder of the last Execute ended by itself with status 0.
    bool exitedCleanly() const;
    const std::string& commandLine() const { return m_commandLine; }

private:
    void PumpOutput();
    void waitForChild();
    // Sends the next escalation signal when its time has come; returns the poll timeout until the
    // next one (-1 while no stop was requested).
    int escalate();
    void closeInput();

    std::vector<std::string> m_args;
    std::string m_commandLine;
    std::atomic<ProcessEventSink*> m_sink{nullptr};
    std::atomic<int> m_userValue{0};
    int m_outputRead = -1;
    std::atomic<pid_t> m_pid{0};
    std::mutex m_jobMutex; // orders BeginJob/EndJob against RequestStop
    unsigned m_job = 0;
    bool m_jobOpen = false;
    std::atomic<int> m_stopRequested{0};  // 1: the open job was asked to stop
    std::atomic<long long> m_stopAtMs{0}; // steady-clock time of the stop request
    int m_signalsSent = 0;
    int m_lastError = 0;
    int m_exitStatus = -1;
    int m_wakeFd = -1;       // eventfd: wakes the pump when a stop is requested
    std::mutex m_inputMutex; // guards the lifetime of m_inputWrite against a concurrent RequestStop
    int m_inputWrite = -1;
    std::chrono::milliseconds m_quitWait{10000};
    std::chrono::milliseconds m_termWait{5000};
};
