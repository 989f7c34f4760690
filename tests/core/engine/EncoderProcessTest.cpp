/*
 * Runs EncoderProcess against a scripted fake encoder, chosen through the FAKE_ENCODER_SCENARIO
 * environment variable, and records every event the process reports. Each test goes through run(),
 * which calls Prepare and then Execute. Execute blocks until the child ends, so the stop tests run
 * it on a worker thread and call RequestStop from the test thread once the child's "ready" line
 * has arrived. The recording sink is shared by both threads: a mutex guards it, and a condition
 * variable wakes waiters on each event.
 */
#include "TestSupport.h"

#include "engine/EncoderProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace enginetest;

namespace {

struct Event
{
    int code;
    long long value;
    std::string line;
};

class RecordingSink : public ProcessEventSink
{
public:
    // Called from the thread running Execute; every call must carry the 7 that run() passes to
    // Prepare, and the sink always answers 1.
    int OnProcessEvent(int code, long long value, std::string line, int userValue) override
    {
        std::lock_guard lock(m_mutex);
        EXPECT_EQ(userValue, 7);
        m_events.push_back({code, value, std::move(line)});
        m_changed.notify_all();
        return 1;
    }
    // Returns a copy taken under the lock, so callers can scan it while events keep arriving.
    std::vector<Event> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        for (const Event& e : events())
            if (e.code == EventLine)
                out.push_back(e.line);
        return out;
    }
    std::vector<int> codes()
    {
        std::vector<int> out;
        for (const Event& e : events())
            out.push_back(e.code);
        return out;
    }
    // Waits up to 20 seconds for a line event with exactly this text, rescanning the whole list on
    // each notification; false means it timed out.
    bool waitForLine(const std::string& line)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const Event& e : m_events)
                if (e.code == EventLine && e.line == line)
                    return true;
            return false;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

class EncoderProcessTest : public TempFolderTest
{
protected:
    // setenv with overwrite 1 replaces any scenario left by an earlier run in the same test; the
    // argument with a blank must reach the child as one argument, and 7 is the user value the sink
    // checks.
    int run(const std::string& scenario, const std::string& program = fakeEncoder())
    {
        ::setenv("FAKE_ENCODER_SCENARIO", scenario.c_str(), 1);
        m_process.Prepare({program, "arg with blank"}, "\"" + program + "\" \"arg with blank\"", &m_sink, 7);
        return m_process.Execute();
    }

    EncoderProcess m_process;
    RecordingSink m_sink;
};

} // namespace

TEST_F(EncoderProcessTest, CutsLinesAtLineFeedsKeepingLoneAndSplitCarriageReturns)
{
    EXPECT_EQ(run("lines"), 1);
    // Lines are cut only at line feeds: "a\rb" keeps its inner carriage return, "x\r" its trailing
    // one, and "last" arrives although no line feed ends it.
    EXPECT_EQ(m_sink.lines(), (std::vector<std::string>{"a", "b", "a\rb", "x\r", "last"}));
    std::vector<Event> events = m_sink.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().code, EventStarted);
    EXPECT_GT(events.front().value, 0);
    EXPECT_EQ(events.back().code, EventEnded);
    EXPECT_EQ(events.back().value, 0);
    // Complete lines reach the trace verbatim, with nothing added; the unfinished last one does not.
    EXPECT_EQ(trace(), "aba\rbx\r");
}

TEST_F(EncoderProcessTest, LineLongerThanOneReadArrivesWhole)
{
    EXPECT_EQ(run("long"), 1);
    ASSERT_EQ(m_sink.lines().size(), 1u);
    EXPECT_EQ(m_sink.lines()[0], std::string(10000, 'z'));
}

TEST_F(EncoderProcessTest, ChildThatExitsAtOnceEndsNormallyAndALateStopIsHarmless)
{
    EXPECT_EQ(run("early-exit"), 1);
    EXPECT_EQ(m_sink.codes(), (std::vector<int>{EventStarted, EventEnded}));
    m_process.RequestStop(); // the job is over: nothing is written, no SIGPIPE, no event
    EXPECT_EQ(m_sink.codes(), (std::vector<int>{EventStarted, EventEnded}));
}

TEST_F(EncoderProcessTest, EncoderRunsAtNormalPriorityOnceTheLauncherRuns)
{
    // The conversion worker lowers its own priority; the encoder it starts must not inherit that.
    auto niceOfChildFromIdleThread = [this] {
        std::thread worker([this] {
            // On Linux, setpriority with a thread id changes only that thread's nice value, and a
            // child started from it inherits that value.
            ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19), 0);
            EXPECT_EQ(run("nice"), 1);
        });
        worker.join();
        std::vector<std::string> lines = m_sink.lines();
        return lines.empty() ? std::string() : lines.back();
    };
    EXPECT_EQ(niceOfChildFromIdleThread(), "nice=19") << "without the launcher the child inherits the thread's";
    EncoderProcess::StartLauncher();
    // After StartLauncher the child gets the process's own nice value, not the worker thread's 19.
    EXPECT_EQ(niceOfChildFromIdleThread(), "nice=" + std::to_string(::getpriority(PRIO_PROCESS, 0)));
}

TEST_F(EncoderProcessTest, MissingExecutableSendsEndedWithTheErrorAndFails)
{
    // The child never starts, so no EventStarted is sent; the single EventEnded carries errno,
    // here ENOENT.
    EXPECT_EQ(run("lines", dir() + "no-such-encoder"), 0);
    EXPECT_EQ(m_process.lastError(), ENOENT);
    std::vector<Event> events = m_sink.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EventEnded);
    EXPECT_EQ(events[0].value, ENOENT);
}

TEST_F(EncoderProcessTest, StopWritesTheQuitKeyAndSuppressesTheEndEvent)
{
    int result = -1;
    std::thread worker([&] { result = run("wait-quit"); });
    ASSERT_TRUE(m_sink.waitForLine("ready"));
    m_process.RequestStop();
    worker.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(m_sink.lines(), (std::vector<std::string>{"ready", "got 71000000000000000000"}));
    std::vector<int> codes = m_sink.codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EventStopRequested), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EventEnded), 0);

    // The next run starts with the stop flag cleared.
    EXPECT_EQ(run("early-exit"), 1);
    EXPECT_EQ(m_sink.codes().back(), EventEnded);
}

TEST_F(EncoderProcessTest, EncoderIgnoringTheQuitKeyAndSigtermIsKilled)
{
    // Both stop waits shrink to 300 ms, so a child that ignores the quit key and SIGTERM reaches
    // the kill step well within the 30-second bound below.
    m_process.setStopTimeouts(std::chrono::milliseconds(300), std::chrono::milliseconds(300));
    int result = -1;
    std::thread worker([&] { result = run("stubborn"); });
    ASSERT_TRUE(m_sink.waitForLine("ready"));
    const auto start = std::chrono::steady_clock::now();
    m_process.RequestStop();
    worker.join();
    EXPECT_EQ(result, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    std::vector<int> codes = m_sink.codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EventEnded), 0);
}

TEST_F(EncoderProcessTest, RepeatedStopRequestsDoNotPostponeTheEndOfAStubbornEncoder)
{
    // A window that is closing asks again and again while it waits; the first request starts the
    // clock, or an encoder that ignores its quit key would never be ended.
    m_process.setStopTimeouts(std::chrono::milliseconds(300), std::chrono::milliseconds(300));
    std::atomic<bool> done{false};
    std::thread worker([&] {
        run("stubborn");
        done = true;
    });
    ASSERT_TRUE(m_sink.waitForLine("ready"));
    const auto start = std::chrono::steady_clock::now();
    // A request every 20 ms for up to 5 seconds; two 300 ms waits end the child long before that,
    // unless each new request restarted them.
    while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        m_process.RequestStop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(done) << "the encoder outlived five seconds of stop requests";
    worker.join();
}
