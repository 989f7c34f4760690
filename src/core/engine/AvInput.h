#pragma once
// Opening a local file with libavformat the one way every reader of media here does: through the
// file protocol only, with no demuxer that would open further files or addresses named inside the
// file, and with an interrupt that ends the open and every read at a deadline, or at once when the
// process cancels its probes. Any thread; each object holds a context of its own.

#include <chrono>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

// Why `path` cannot be a media file at all, found before libavformat is asked; empty when it may be.
std::string WhyNotAMediaFile(const std::string& path);

// libavutil's text for one of its error codes.
std::string AvError(int code);

// After a refused open: whether the file looked like one of the formats left out, so that the message
// says why rather than libavformat's bare "Invalid argument".
bool LooksLikeRefusedFormat(const std::string& path);

struct Deadline
{
    std::chrono::steady_clock::time_point at;
    bool passed = false; // set by the interrupt once `at` has come
};

// An input context under a deadline, closed at destruction. Silences libavformat's own console
// chatter, which is not ours to show.
class LocalInput
{
public:
    explicit LocalInput(std::chrono::milliseconds limit);
    ~LocalInput();
    LocalInput(const LocalInput&) = delete;
    LocalInput& operator=(const LocalInput&) = delete;

    // False when no context could be had.
    bool allocate();
    // Opens `path` in the allocated context: 0, or libavformat's error (the context is then gone).
    int open(const std::string& path);

    AVFormatContext* context() const { return m_ctx; }
    const Deadline& deadline() const { return m_deadline; }

private:
    Deadline m_deadline;
    AVFormatContext* m_ctx = nullptr;
};
