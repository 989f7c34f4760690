#include "StopRequests.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_interrupt = 0;
volatile sig_atomic_t g_abort = 0;

void OnInterrupt(int)
{
    g_interrupt = 1;
}
void OnAbort(int)
{
    g_abort = 1;
}

} // namespace

QuitWatcher::QuitWatcher(int fd) : m_fd(fd)
{
    // The descriptor is shared with whoever started acm (perhaps a terminal): it is only polled,
    // never switched to non-blocking mode.
    m_open = m_fd >= 0 && ::fcntl(m_fd, F_GETFL) >= 0;
}

void QuitWatcher::readAvailable()
{
    if (!m_open)
        return;
    char buf[256];
    const ssize_t n = ::read(m_fd, buf, sizeof buf); // poll said readable: this does not block
    if (n > 0)
        feed(buf, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        m_open = false; // end of input: simply stop listening
}

void QuitWatcher::feed(const char* data, size_t size)
{
    m_recent.append(data, size);
    static const std::string key("q\0\0\0\0\0\0\0\0\0", 10);
    if (m_recent.find(key) != std::string::npos || m_recent.find("q\n") != std::string::npos || m_recent == "q\r\n" ||
        m_recent.find("q\r\n") != std::string::npos)
        m_requested = true;
    if (m_recent.size() > 64)
        m_recent.erase(0, m_recent.size() - 16);
}

bool QuitWatcher::requested() const
{
    return m_requested;
}

void InstallAcmSignalHandlers()
{
    struct sigaction sa = {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = OnAbort;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

bool InterruptRequested()
{
    return g_interrupt != 0;
}

bool AbortRequested()
{
    return g_abort != 0;
}
