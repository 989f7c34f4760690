#include "engine/WatchRecord.h"

#include "app/PercentEncode.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ReadCount(std::string_view text, long long* value)
{
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size() && *value >= 0;
}

// "<word> <size> <time> <path>"
bool ReadLine(std::string_view line, std::string* path, WatchedFile* file)
{
    std::string_view parts[4];
    for (int i = 0; i < 3; ++i) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos)
            return false;
        parts[i] = line.substr(0, space);
        line.remove_prefix(space + 1);
    }
    parts[3] = line;
    if (parts[0] != "converted" && parts[0] != "failed")
        return false;
    file->converted = parts[0] == "converted";
    return ReadCount(parts[1], &file->size) && ReadCount(parts[2], &file->modifiedNs) &&
           PercentDecode(parts[3], path) && !path->empty();
}

} // namespace

std::map<std::string, WatchedFile> ParseWatchRecord(std::string_view text)
{
    std::map<std::string, WatchedFile> files;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            break;
        std::string path;
        WatchedFile file;
        if (ReadLine(text.substr(at, end - at), &path, &file))
            files[path] = file;
        at = end + 1;
    }
    return files;
}

std::string WatchRecordLine(const std::string& path, const WatchedFile& file)
{
    return std::string(file.converted ? "converted " : "failed ") + std::to_string(file.size) + " " +
           std::to_string(file.modifiedNs) + " " + PercentEncode(path) + "\n";
}

int AppendWatchRecord(const std::string& path, const std::string& line)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    int error = 0;
    // A line cut short by a crash is ended first with a mark that no line can read (a lone "%"), so
    // that it neither swallows this line nor passes for a whole one.
    std::string text = line;
    struct stat st = {};
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        text.insert(0, " %\n");
    // One write per line: with O_APPEND two watchers sharing a record never interleave inside a line.
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0)
        error = errno;
    else if (static_cast<std::size_t>(n) != text.size())
        error = EIO;
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    return error;
}
