#include "app/UserFileMode.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {

// The kernel shows the umask without changing it; umask(2) can only be read by setting it, which
// races with a thread creating a file at that moment.
bool UmaskFromProc(mode_t* mask)
{
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (!f)
        return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
        unsigned value = 0;
        if (std::strncmp(line, "Umask:", 6) == 0 && std::sscanf(line + 6, "%o", &value) == 1) {
            *mask = static_cast<mode_t>(value & 0777);
            found = true;
        }
    }
    std::fclose(f);
    return found;
}

} // namespace

mode_t UserFileMode()
{
    mode_t mask = 0;
    if (!UmaskFromProc(&mask)) {
        mask = ::umask(022);
        ::umask(mask);
    }
    return 0666 & ~mask;
}
