/*
 * Writes a buffer to a created or truncated file, retrying interrupted and short writes, and
 * unlinks the file when a write or the close fails.
 */
#include "download/WriteWholeFile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

int WriteWholeFile(const std::string& path, const char* data, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    int error = 0;
    for (size_t written = 0; written < size && !error;) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes makes no progress, so it ends the loop as EIO.
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            written += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && !error)
        error = errno;
    // A half-written video must not be taken for the downloaded one.
    if (error)
        ::unlink(path.c_str());
    return error;
}
