#include "engine/StaleWorkFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

void RemoveStaleWorkFiles(const std::string& folder)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    std::vector<std::string> candidates;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind(kWorkFilePrefix, 0) == 0)
            candidates.push_back(folder + "/" + name);
    }
    ::closedir(d);
    for (const auto& path : candidates) {
        // Non-blocking, no links followed: whatever sits under the name, the sweep never waits on
        // it and never touches anything outside the folder.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held = {}, named = {};
        // A lock that can be taken means no conversion holds the file any more.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            ::unlink(path.c_str());
        ::close(fd);
    }
}
