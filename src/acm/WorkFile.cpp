#include "WorkFile.h"

#include "app/UserFileMode.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kNameMax = 255;

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

std::string ShortenedLabel(const std::string& label, size_t maxBytes)
{
    if (label.size() <= maxBytes)
        return label;
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80)
        --cut;
    return label.substr(0, cut);
}

WorkFile::~WorkFile()
{
    if (!m_path.empty() && !m_renamed)
        ::unlink(m_path.c_str());
    if (m_fd >= 0)
        ::close(m_fd);
}

bool WorkFile::create(const std::string& folder, const std::string& label)
{
    const std::string head = std::string(kWorkFilePrefix) + std::to_string(::getpid()) + "-XXXXXX-";
    const size_t room = kNameMax - head.size() - std::strlen(kWorkFileSuffix);
    const std::string tail = "-" + ShortenedLabel(label, room) + kWorkFileSuffix;
    // A sweeper in another process may take the lock of a file created an instant ago, before this
    // one locks it, and remove it: then the name no longer leads to the locked file, and a new one
    // is made.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string path = folder + "/" + head.substr(0, head.size() - 1) + tail;
        const int fd = ::mkostemps(path.data(), static_cast<int>(tail.size()), O_CLOEXEC);
        if (fd < 0) {
            m_error = "cannot create a work file in '" + folder + "': " + std::strerror(errno);
            return false;
        }
        struct stat held = {}, named = {};
        // The work file becomes the output: it gets the user's mode now, not mkostemps' 0600.
        if (::flock(fd, LOCK_EX) == 0 && ::fchmod(fd, UserFileMode()) == 0 && ::fstat(fd, &held) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && SameFile(held, named)) {
            m_fd = fd;
            m_path = path;
            return true;
        }
        ::close(fd);
    }
    m_error = "cannot keep a work file in '" + folder + "': it is removed as soon as it is made";
    return false;
}

bool WorkFile::renameTo(const std::string& target)
{
    if (::rename(m_path.c_str(), target.c_str()) != 0) {
        m_error = std::strerror(errno);
        return false;
    }
    m_renamed = true;
    return true;
}
