#pragma once
// What asks a running acm to stop: the quit key on its standard input, and the signals.

#include <string>

// The quit request on acm's standard input: the letter q followed by nine zero bytes (a q and a
// line end from a terminal also counts). End of input is not a request.
class QuitWatcher
{
public:
    explicit QuitWatcher(int fd = 0);
    int fd() const { return m_open ? m_fd : -1; }
    // Reads what is available on the descriptor; call when poll reports it readable.
    void readAvailable();
    // Feeds bytes as if read; exposed for tests.
    void feed(const char* data, size_t size);
    bool requested() const;

private:
    int m_fd;
    bool m_open = true;
    bool m_requested = false;
    std::string m_recent;
};

// Set from signal handlers: SIGINT asks to stop and keep what was converted, SIGTERM/SIGHUP abort.
void InstallAcmSignalHandlers();
bool InterruptRequested();
bool AbortRequested();
