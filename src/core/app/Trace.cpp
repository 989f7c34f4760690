#include "app/Trace.h"

#include "app/AppFolder.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_traceMutex;
std::FILE* g_trace = nullptr;
std::string g_fileName = "zem.dbg";

std::string pathLocked()
{
    std::string folder = DataFolder();
    return folder.empty() ? std::string() : folder + g_fileName;
}

bool openLocked()
{
    const std::string path = pathLocked();
    if (path.empty())
        return false;
    // Never through a link or into anything but a plain file: a name planted in the folder must not
    // make a start empty some other file (or wait forever on a pipe).
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    g_trace = ::fdopen(fd, "w");
    if (!g_trace)
        ::close(fd);
    return g_trace != nullptr;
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
    return pathLocked();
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
