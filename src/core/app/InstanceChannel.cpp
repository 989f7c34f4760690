/*
 * Sets up a private per-user folder for the running window's local socket, checks that a
 * connecting peer is the same user, and encodes and parses the file list sent over that socket.
 * InstanceSocketPath builds on InstanceFolder, which picks, creates and checks the folder.
 * EncodeInstanceMessage is the sending side. ParseInstanceMessage is the receiving side: it is fed
 * everything received so far until it reports Complete or TooLarge.
 */
#include "app/InstanceChannel.h"

#include "app/AppFolder.h"
#include "app/PercentEncode.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool IsAbsolute(const char* path)
{
    // An unset variable (null) and a relative value are both refused, so such a variable is
    // skipped.
    return path && path[0] == '/';
}

// A runtime folder that others can enter would let them take or watch the socket's name.
bool IsPrivateFolder(const std::string& folder)
{
    struct stat st = {};
    // lstat is used so that a link to someone else's open folder is never accepted as private.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Decoded(std::string_view line)
{
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        // The test i + 2 < size makes sure both digits exist. An escape that is cut short, or one
        // with a non-hex digit, is copied as plain text: "a%2Fb" gives "a/b", while "50%" stays
        // "50%".
        const int hi = line[i] == '%' && i + 2 < line.size() ? HexDigit(line[i + 1]) : -1;
        const int lo = hi >= 0 ? HexDigit(line[i + 2]) : -1;
        if (lo >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += line[i];
        }
    }
    return out;
}

} // namespace

std::string InstanceFolder(std::string* problem)
{
    auto fail = [&](const std::string& why) {
        if (problem)
            *problem = why;
        return std::string();
    };
    std::string base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); IsAbsolute(runtime) && IsPrivateFolder(runtime)) {
        base = runtime;
    } else if (const char* cache = std::getenv("XDG_CACHE_HOME"); IsAbsolute(cache)) {
        base = cache;
    } else if (const std::string home = UserHomeFolder(); !home.empty()) {
        base = WithTrailingSlash(home) + ".cache";
        ::mkdir(base.c_str(), 0700);
    } else {
        return fail("the home folder is unknown");
    }
    const std::string folder = WithTrailingSlash(base) + "zem-video-converter";
    // EEXIST is accepted here because the lstat checks that follow decide whether an existing
    // entry may be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(folder + ": " + std::strerror(errno));
    struct stat st = {};
    if (::lstat(folder.c_str(), &st) != 0)
        return fail(folder + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return fail(folder + " is not a folder");
    if (st.st_uid != ::geteuid())
        return fail(folder + " belongs to another user");
    // A folder of the user's own that is open to others is closed to 0700 rather than refused.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return fail(folder + ": " + std::strerror(errno));
    return folder + "/";
}

std::string InstanceSocketPath()
{
    const std::string folder = InstanceFolder();
    if (folder.empty())
        return {};
    const std::string path = folder + "instance.socket";
    // sun_path also needs room for the terminating null, so the path must be strictly shorter than
    // the field.
    return path.size() < sizeof(sockaddr_un::sun_path) ? path : std::string();
}

bool PeerIsThisUser(int fd)
{
    struct ucred cred = {};
    socklen_t size = sizeof cred;
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && size == sizeof cred &&
           cred.uid == ::geteuid();
}

std::string EncodeInstanceMessage(const std::vector<std::string>& files)
{
    std::string out;
    for (const std::string& file : files)
        out += PercentEncode(file) + '\n';
    // This final '\n' ends the message with an empty line: {"a b"} gives "a%20b\n\n", and an empty
    // list gives "\n".
    out += '\n';
    return out;
}

InstanceMessage ParseInstanceMessage(std::string_view received)
{
    InstanceMessage message;
    // The size is checked before completeness, so an oversized stream is refused even if it ends
    // in "\n\n".
    if (received.size() > kMaxInstanceMessage) {
        message.status = InstanceMessage::TooLarge;
        return message;
    }
    const bool complete = received == "\n" || (received.size() >= 2 && received.substr(received.size() - 2) == "\n\n");
    if (!complete)
        return message;
    message.status = InstanceMessage::Complete;
    for (size_t start = 0; start < received.size();) {
        size_t end = received.find('\n', start);
        if (end == std::string_view::npos)
            end = received.size();
        // Empty lines are skipped, including the one that ends the message.
        if (end > start)
            message.files.push_back(Decoded(received.substr(start, end - start)));
        start = end + 1;
    }
    return message;
}
