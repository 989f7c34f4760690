/*
 * Watches one folder through inotify and converts each file once it has stayed unchanged for
 * quietSeconds. The watch thread keeps m_pending, where every event pushes a name's deadline back.
 * When a deadline passes and the file's size and mtime still match, the path goes into m_queue
 * under m_mutex. max(1, jobs) worker threads take paths from the queue and call the convert
 * callback. Each outcome that is not a stop is appended to the record file, so the same version is
 * never taken twice. InterruptWatch sets the stop flag and signals the eventfd to wake poll.
 */
#include "WatchFolder.h"

#include "engine/WatchRecord.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// These are globals, so InterruptWatch can reach the running watch from another thread.
std::atomic<bool> g_stop{false};
std::atomic<int> g_wakeFd{-1};

// Any of these events restarts a file's quiet time; kFolderGone ends the watch.
constexpr uint32_t kFileEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB;
constexpr uint32_t kGoneEvents = IN_DELETE | IN_MOVED_FROM;
constexpr uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

bool endsWith(const std::string& s, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file as it stands: a plain file with content, its size and time; nullopt-like `ok` false else.
struct Stat
{
    bool ok = false;
    WatchedFile file;
};

// A file that is missing, not a regular file, or empty does not count (ok false). Its mtime is
// kept in nanoseconds, so even small rewrites show as a new version.
Stat statFile(const std::string& path)
{
    Stat s;
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return s;
    s.ok = true;
    s.file.size = st.st_size;
    s.file.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

bool sameVersion(const WatchedFile& a, const WatchedFile& b)
{
    return a.size == b.size && a.modifiedNs == b.modifiedNs;
}

// The files waiting to be taken, the work queue and the slots that convert it.
class Watch
{
public:
    Watch(const WatchSettings& settings, const ConvertWatched& convert, const WatchSay& say)
        : m_settings(settings)
        , m_convert(convert)
        , m_say(say)
        , m_record(ParseWatchRecord(readWholeFile(settings.recordPath)))
    {
        // The trailing slash lets folder + name form a path; for example, "/in" becomes "/in/".
        if (!m_settings.folder.empty() && m_settings.folder.back() != '/')
            m_settings.folder += '/';
    }

    int run();

private:
    bool open();
    void scanFolder();
    void note(const std::string& name);
    // Reads the queued inotify events; false once the folder is gone.
    bool readEvents();
    void takeQuietFiles();
    int msUntilNextDeadline() const;
    void slot(int k);
    void finish(const std::string& path, const WatchedFile& version, WatchOutcome outcome);

    struct Pending
    {
        Clock::time_point deadline;
        Stat seen;
    };

    WatchSettings m_settings;
    const ConvertWatched& m_convert;
    const WatchSay& m_say;
    int m_inotify = -1;
    int m_wake = -1;
    std::map<std::string, Pending> m_pending; // by name in the folder (watch thread only)

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::deque<std::pair<std::string, WatchedFile>> m_queue;
    std::set<std::string> m_busy; // queued or converting
    std::map<std::string, WatchedFile> m_record;
    bool m_ending = false;
    bool m_cutShort = false;
};

bool Watch::open()
{
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) {
        m_say("zemconvert: cannot watch folders: " + std::string(std::strerror(errno)), true);
        return false;
    }
    if (::inotify_add_watch(m_inotify, m_settings.folder.c_str(),
                            kFileEvents | kGoneEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
        m_say("zemconvert: " + m_settings.folder + ": cannot watch this folder: " + std::strerror(errno), true);
        return false;
    }
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0) {
        m_say("zemconvert: cannot watch folders: " + std::string(std::strerror(errno)), true);
        return false;
    }
    g_wakeFd = m_wake;
    return true;
}

void Watch::note(const std::string& name)
{
    if (!WatchTakesName(name))
        return;
    // The entry is created if needed, and each event moves the deadline to now + quietSeconds. The
    // stat taken now is the version compared against once the deadline passes.
    Pending& p = m_pending[name];
    p.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(m_settings.quietSeconds));
    p.seen = statFile(m_settings.folder + name);
}

void Watch::scanFolder()
{
    // Files that arrived while no watch ran, and after an overflow of the event queue everything.
    DIR* dir = ::opendir(m_settings.folder.c_str());
    if (!dir)
        return;
    // "." and ".." have a leading dot, so WatchTakesName rejects them. Subfolders are noted, but
    // takeQuietFiles drops them because they are not regular files.
    while (const dirent* entry = ::readdir(dir))
        note(entry->d_name);
    ::closedir(dir);
}

bool Watch::readEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        // The descriptor is non-blocking, so reading continues until EAGAIN. That case, EINTR and
        // a zero read count as caught up; any other error ends the watch like a lost folder.
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0)
            return !(n < 0 && errno != EAGAIN && errno != EINTR);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in length: a header plus `len` bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & kFolderGone)
                return false;
            // After an overflow, events were lost, so the whole folder is scanned again.
            if (event->mask & IN_Q_OVERFLOW) {
                scanFolder();
                continue;
            }
            // Events without a name concern the watched folder itself.
            if (event->len == 0 || (event->mask & IN_ISDIR))
                continue;
            const std::string name = event->name;
            if (event->mask & kGoneEvents)
                m_pending.erase(name);
            else
                note(name);
        }
    }
}

void Watch::takeQuietFiles()
{
    const auto now = Clock::now();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        Pending& p = it->second;
        if (p.deadline > now) {
            ++it;
            continue;
        }
        const std::string path = m_settings.folder + it->first;
        const Stat current = statFile(path);
        // A file that went bad is dropped instead of watched, because its next write brings it
        // back.
        if (!current.ok) {
            // Gone, not a plain file, or still empty: its next write brings it back.
            it = m_pending.erase(it);
            continue;
        }
        if (!p.seen.ok || !sameVersion(current.file, p.seen.file)) {
            // Changed without an event reaching us (a write through a mapping, say): wait again.
            p.seen = current;
            p.deadline = now + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(m_settings.quietSeconds));
            ++it;
            continue;
        }
        // The name leaves m_pending either way. The path is queued only if it is not queued or
        // converting already and the record holds no entry for this exact version.
        it = m_pending.erase(it);
        std::lock_guard lock(m_mutex);
        const auto done = m_record.find(path);
        if (m_busy.count(path) || (done != m_record.end() && sameVersion(done->second, current.file)))
            continue;
        m_busy.insert(path);
        m_queue.emplace_back(path, current.file);
        m_work.notify_one();
    }
}

int Watch::msUntilNextDeadline() const
{
    // -1 makes poll wait until an event or a wake-up arrives.
    if (m_pending.empty())
        return -1;
    auto next = Clock::time_point::max();
    for (const auto& [name, p] : m_pending)
        next = std::min(next, p.deadline);
    // Rounding up keeps poll from waking just before the deadline, for example 0.3 ms left becomes
    // 1. Deadlines already past give 0.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

void Watch::finish(const std::string& path, const WatchedFile& version, WatchOutcome outcome)
{
    std::lock_guard lock(m_mutex);
    m_busy.erase(path);
    // Stopped outcomes are left out of the record.
    if (outcome == WatchOutcome::Stopped) {
        m_cutShort = true;
        return; // not handled: the next watch takes it again
    }
    // Conversions that fail are recorded too, with converted false, so the same version is not
    // retried.
    WatchedFile handled = version;
    handled.converted = outcome == WatchOutcome::Converted;
    m_record[path] = handled;
    if (const int error = AppendWatchRecord(m_settings.recordPath, WatchRecordLine(path, handled)); error != 0)
        m_say("zemconvert: " + m_settings.recordPath + ": cannot record " + path + ": " + std::strerror(error) +
                  " (it may be converted again after a restart)",
              true);
}

void Watch::slot(int k)
{
    for (;;) {
        std::pair<std::string, WatchedFile> job;
        {
            std::unique_lock lock(m_mutex);
            // On m_ending a worker returns even if jobs remain. The conversion runs outside the
            // lock, so other workers and the watch thread keep going.
            m_work.wait(lock, [this] { return m_ending || !m_queue.empty(); });
            if (m_ending)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        finish(job.first, job.second, m_convert(job.first, k));
    }
}

int Watch::run()
{
    if (!open())
        return 1;
    m_say("Watching " + m_settings.folder + " (Ctrl-C ends the watch)", false);
    std::vector<std::thread> slots;
    // The workers start before the first scan, so files already in the folder are taken as soon as
    // they are quiet.
    for (int k = 0; k < std::max(1, m_settings.jobs); ++k)
        slots.emplace_back([this, k] { slot(k); });

    scanFolder();
    bool folderGone = false;
    while (!g_stop.load()) {
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
        // EINTR from a signal just leads on to the stop check below.
        if (::poll(fds, 2, msUntilNextDeadline()) < 0 && errno != EINTR)
            break;
        if (g_stop.load())
            break;
        if (!readEvents()) {
            folderGone = true;
            break;
        }
        takeQuietFiles();
    }
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        // Queued files that have not started are dropped. Workers that are converting finish their
        // file first, which the joins wait for.
        m_queue.clear();
    }
    m_work.notify_all();
    if (folderGone)
        m_say("zemconvert: the watched folder " + m_settings.folder +
                  " was removed or moved away; the watch ends once the files converting have finished",
              true);
    for (std::thread& t : slots)
        t.join();
    // After the reset, a later InterruptWatch call sees -1 and skips the write.
    g_wakeFd = -1;
    ::close(m_wake);
    ::close(m_inotify);
    if (folderGone)
        return 1;
    // The exit code is 1 for a lost folder, 130 if any conversion was stopped, and 0 otherwise.
    return m_cutShort ? 130 : 0;
}

} // namespace

bool WatchTakesName(const std::string& name)
{
    // Hidden names and names with a partial-download ending are never taken; for example,
    // "clip.mp4.part" is skipped until it is renamed to "clip.mp4".
    return !name.empty() && name[0] != '.' && !endsWith(name, ".part") && !endsWith(name, ".crdownload") &&
           !endsWith(name, ".tmp");
}

int RunWatch(const WatchSettings& settings, const ConvertWatched& convert, const WatchSay& say)
{
    Watch watch(settings, convert, say);
    return watch.run();
}

void InterruptWatch()
{
    g_stop = true;
    if (const int fd = g_wakeFd.load(); fd >= 0) {
        // Adding 1 to the eventfd counter makes it readable, which wakes the watch thread's poll.
        const uint64_t one = 1;
        ssize_t ignored = ::write(fd, &one, sizeof one);
        (void)ignored;
    }
}
