#include "app/Trace.h"

#include "app/AppFolder.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_traceMutex;
std::FILE* g_trace = nullptr;
std::string g_fileName = "zem.dbg";
std::string g_openPath; // the file the stream writes to, which may be a numbered one
constexpr int kMaxTraceFiles = 16;

std::string pathLocked()
{
    std::string folder = DataFolder();
    return folder.empty() ? std::string() : folder + g_fileName;
}

// Opens `path` for this process alone and empties it; false when another process of ours holds it
// (or it cannot be opened as a plain file). The lock lasts as long as the stream.
bool openAloneLocked(const std::string& path)
{
    // Never through a link or into anything but a plain file: a name planted in the folder must not
    // make a start empty some other file (or wait forever on a pipe). Emptied only once it is ours.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    g_trace = ::fdopen(fd, "w");
    if (!g_trace)
        ::close(fd);
    return g_trace != nullptr;
}

bool openLocked()
{
    const std::string path = pathLocked();
    if (path.empty())
        return false;
    // Two runs at once (two zemconvert in two terminals) each keep a whole trace: while the file is
    // another's, this one writes "NAME-2.EXT", "NAME-3.EXT" and so on beside it.
    const std::size_t dot = g_fileName.rfind('.');
    const std::string stem = path.substr(0, path.size() - (dot == std::string::npos ? 0 : g_fileName.size() - dot));
    const std::string ext = dot == std::string::npos ? std::string() : g_fileName.substr(dot);
    for (int n = 1; n <= kMaxTraceFiles; ++n) {
        const std::string candidate = n == 1 ? path : stem + "-" + std::to_string(n) + ext;
        if (openAloneLocked(candidate)) {
            g_openPath = candidate;
            return true;
        }
    }
    return false;
}

} // namespace

void TraceSetFileName(const std::string& name)
{
    std::lock_guard lock(g_traceMutex);
    g_fileName = name;
}

std::string TraceFilePath()
{
    std::lock_guard lock(g_traceMutex);
    return g_trace ? g_openPath : pathLocked();
}

bool TraceOpen()
{
    std::lock_guard lock(g_traceMutex);
    if (g_trace) {
        std::fclose(g_trace);
        g_trace = nullptr;
    }
    return openLocked();
}

void TraceWrite(const char* text)
{
    if (!text)
        return;
    // One lock around write and flush, so entries from the UI and worker threads stay whole.
    std::lock_guard lock(g_traceMutex);
    if (!g_trace && !openLocked())
        return;
    std::fwrite(text, 1, std::strlen(text), g_trace);
    std::fflush(g_trace);
}

void TraceClose()
{
    std::lock_guard lock(g_traceMutex);
    if (g_trace) {
        std::fclose(g_trace);
        g_trace = nullptr;
    }
}
