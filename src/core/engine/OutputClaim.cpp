#include "engine/OutputClaim.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Enough for any folder a user fills by hand; a folder that full is better reported than searched.
constexpr int kMaxNumber = 9999;

long long nanoseconds(const timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

} // namespace

FileStamp StampOf(const std::string& path)
{
    FileStamp s;
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modifiedNs = nanoseconds(st.st_mtim);
    s.changedNs = nanoseconds(st.st_ctim);
    return s;
}

std::string NumberedName(const std::string& stem, const std::string& ext, int n)
{
    return n <= 1 ? stem + ext : stem + " (" + std::to_string(n) + ")" + ext;
}

bool ClaimOutput(const std::string& stem, const std::string& ext, bool overwrite, OutputClaim* claim)
{
    *claim = OutputClaim();
    if (overwrite) {
        claim->path = stem + ext;
        claim->before = StampOf(claim->path);
        return true;
    }
    for (int n = 1; n <= kMaxNumber; ++n) {
        const std::string path = NumberedName(stem, ext, n);
        // O_EXCL with O_CREAT also refuses a dangling symbolic link: the claim is always a new file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            claim->path = path;
            claim->before = StampOf(path);
            claim->placeholder = true;
            return true;
        }
        if (errno != EEXIST) {
            claim->path = path;
            claim->error = errno;
            return false;
        }
    }
    claim->path = stem + ext;
    claim->error = EEXIST;
    return false;
}

bool OutputWrittenSince(const OutputClaim& claim)
{
    struct stat st = {};
    if (claim.path.empty() || ::stat(claim.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return false;
    return !(StampOf(claim.path) == claim.before);
}

std::string KeepAsPartial(const OutputClaim& claim, const std::string& stem, const std::string& ext)
{
    for (int n = 1; n <= kMaxNumber; ++n) {
        const std::string path = NumberedName(stem + " (partial)", ext, n);
        // Never over a file that stands there, whoever put it there.
        if (::renameat2(AT_FDCWD, claim.path.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
            return path;
        if (errno != EEXIST)
            break; // a file system that cannot move without replacing: the output stays where it is
    }
    return claim.path;
}

void ReleaseClaim(const OutputClaim& claim)
{
    if (!claim.placeholder)
        return;
    const FileStamp now = StampOf(claim.path);
    if (now.exists && now.size == 0 && now.device == claim.before.device && now.inode == claim.before.inode)
        ::unlink(claim.path.c_str());
}
