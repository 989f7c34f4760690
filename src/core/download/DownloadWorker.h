#pragma once
// One HTTP download, start to end, on the calling thread, with its six notifications to the window
// that asked for it. The whole file ends in memory: a buffer of the announced length, or a temporary
// file read back once when no length was announced.

#include <cstdint>
#include <string>

// The window side of a download. Every call comes from the worker thread, which waits for it; the
// worker asks IsWindow() before each notification and before each block, and sends nothing once it
// gives false.
class DownloadReceiver
{
public:
    virtual ~DownloadReceiver() = default;
    virtual bool IsWindow() = 0;
    // After a 407: the user name and password to retry with (both empty on the call).
    virtual void ProxyValidate(const std::string& address, std::string& user, std::string& password) = 0;
    // Nonzero to go on; 0 abandons the download.
    virtual int CheckTime(const std::string& address, const std::string& lastModified) = 0;
    virtual void StartDownload(const std::string& address) = 0;
    // total is 0 when no length was announced.
    virtual void Progress(const std::string& address, int32_t done, int32_t total) = 0;
    // `data` holds `size` bytes followed by 8 zero bytes; valid only during the call.
    virtual void Finished(const std::string& address, const char* data, int32_t size) = 0;
    virtual void Error(const std::string& address) = 0;
};

// A file of known length is taken in blocks of this size, with progress reported per block.
constexpr int32_t kDownloadBlockSize = 8192;
// What one read from the connection may bring. The blocks above are cut from it, so progress is the
// same whatever the reads deliver; 8 KiB reads would cost a system call and a poll per block and
// leave a fast connection a quarter idle.
constexpr long kSocketReadSize = 100 * 1024;

// The most a download without a usable length may bring: what the window can take in one piece (a
// 32-bit size). The free space of the temporary folder lowers it further.
constexpr int64_t kUnannouncedDownloadLimit = INT32_MAX;

// Downloads `address` and ends with exactly one of Finished or Error (unless the window went away).
// A body without an announced length is stopped with Error once it passes `unannouncedLimit` bytes
// or the free space of the temporary folder; an announced length above 2^31 - 1 is refused, and one
// that the server does not reach is an Error. The reason of an Error goes to the trace.
void RunDownload(const std::string& address, DownloadReceiver& receiver,
                 int64_t unannouncedLimit = kUnannouncedDownloadLimit);
