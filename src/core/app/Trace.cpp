#include "app/Trace.h"

#include "app/AppFolder.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_traceMutex;
std::FILE* g_trace = nullptr;

bool openLocked()
{
    std::string folder = DataFolder();
    if (folder.empty())
        return false;
    g_trace = std::fopen((folder + "zem.dbg").c_str(), "w");
    return g_trace != nullptr;
}

} // namespace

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
