#pragma once
// Background threads of the video fetch. They are detached: a window that closes cancels its
// downloads and returns at once, and each thread ends by itself soon after. The process-wide count
// lets the program (and tests) wait for them before it exits.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Lowest scheduling priority, for threads that should only use idle time.
constexpr int kIdleThreadPriority = 19;

// Runs `work` on a new detached thread at the nice value `priority`.
void StartBackgroundThread(int priority, std::function<void()> work);
// Background threads of this process that have not ended yet.
int RunningBackgroundThreads();
// Waits up to `timeoutMs` for every background thread to end; true when none runs any more.
bool WaitForBackgroundThreads(int timeoutMs);

// The thread table of a download window: one entry per address, in start order. Any thread may call.
class DownloadThreadTable
{
public:
    // Starts `work` for `address` unless the download of that address still runs. An ended entry of
    // the same address is replaced. False when nothing was started (empty address, or in progress).
    bool Start(const std::string& address, int priority, std::function<void()> work);
    size_t size() const;

private:
    struct Entry
    {
        std::shared_ptr<std::atomic<bool>> ended;
        std::string address;
    };
    mutable std::mutex m_mutex;
    std::deque<Entry> m_entries;
};
