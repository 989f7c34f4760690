/*
 * Counts detached background threads in one mutex-guarded counter, raised before each thread
 * starts and lowered after its work, so callers can poll it or wait for zero. DownloadThreadTable
 * gives each address an entry whose shared ended flag its thread sets once the work returns.
 */
#include "download/DownloadThreads.h"

#include <chrono>
#include <condition_variable>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::mutex g_runningMutex;
std::condition_variable g_runningChanged;
int g_running = 0;

} // namespace

void StartBackgroundThread(int priority, std::function<void()> work)
{
    {
        std::lock_guard lock(g_runningMutex);
        // Raised before the thread exists, so a wait that starts right after this call already
        // sees it.
        ++g_running;
    }
    std::thread([priority, work = std::move(work)] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), priority);
        work();
        std::lock_guard lock(g_runningMutex);
        --g_running;
        g_runningChanged.notify_all();
    }).detach();
}

int RunningBackgroundThreads()
{
    std::lock_guard lock(g_runningMutex);
    return g_running;
}

bool WaitForBackgroundThreads(int timeoutMs)
{
    std::unique_lock lock(g_runningMutex);
    return g_runningChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_running == 0; });
}

bool DownloadThreadTable::Start(const std::string& address, int priority, std::function<void()> work)
{
    if (address.empty())
        return false;
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->address != address)
            continue;
        if (!it->ended->load())
            return false;
        // An ended entry is dropped, so the restarted address moves to the back of the start
        // order.
        m_entries.erase(it);
        break;
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_entries.push_back({ended, address});
    StartBackgroundThread(priority, [ended, work = std::move(work)] {
        work();
        ended->store(true);
    });
    return true;
}

size_t DownloadThreadTable::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}
