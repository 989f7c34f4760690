#pragma once
// A fresh temporary folder per test, removed afterwards; and a folder no process may write into.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

struct TempFolder
{
    std::string path;

    TempFolder()
    {
        char pattern[] = "/tmp/zemtest.XXXXXX";
        path = ::mkdtemp(pattern);
        path += '/';
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + name; }
    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream(file(name), std::ios::binary) << text;
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Makes a folder unwritable for as long as it lives. Permission bits do not stop root, so as root the
// folder is made immutable instead (what chattr +i does); `ok` is false where the file system has no
// such flag, and `why` then says so.
struct FrozenFolder
{
    std::string path;
    bool ok = false;
    std::string why;

    explicit FrozenFolder(std::string folder) : path(std::move(folder))
    {
        if (::geteuid() != 0) {
            std::error_code ec;
            std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
                                         ec);
            ok = !ec;
            why = ec.message();
            return;
        }
        ok = setImmutable(true);
        if (!ok)
            why = "running as root, and the file system refuses the immutable flag: " + why;
    }
    ~FrozenFolder()
    {
        if (::geteuid() == 0)
            setImmutable(false);
        else
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

private:
    bool setImmutable(bool on)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            why = std::strerror(errno);
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!done)
            why = std::strerror(errno);
        ::close(fd);
        return done;
    }
};

// Sets (or, with null, removes) an environment variable for as long as it lives.
struct ScopedEnv
{
    std::string name;
    bool had = false;
    std::string old;

    ScopedEnv(std::string variable, const char* value) : name(std::move(variable))
    {
        if (const char* current = std::getenv(name.c_str())) {
            had = true;
            old = current;
        }
        value ? ::setenv(name.c_str(), value, 1) : ::unsetenv(name.c_str());
    }
    ~ScopedEnv() { had ? ::setenv(name.c_str(), old.c_str(), 1) : ::unsetenv(name.c_str()); }
};
