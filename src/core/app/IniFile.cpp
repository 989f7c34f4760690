/*
 * Loads an INI-style settings file into a list of lines, each kept with its own line ending. Reads
 * and edits touch only the lines they concern, and text() reproduces every other line byte for
 * byte. Every lookup is a linear scan: findSection finds a header by case-insensitive name, and
 * findKey searches from that header up to the next one; getString, getInt and hasKey are built on
 * these two. setString changes only the list in memory, and nothing reaches the disk until save
 * hands text() to ReplaceFileText. Both the constructor and ReplaceFileText go through
 * resolveLinks, so a link of the user's own is read from and replaced at its target.
 */
#include "app/IniFile.h"

#include "app/UserFileMode.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The casts to unsigned char keep std::isspace defined for bytes above 127. b and e close in from
// both ends, so an all-whitespace string ends with b == e and yields "".
std::string trim(const std::string& s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// The form of `value` that reads back as `value`: reading trims a value and takes off a pair of
// matching quotes, so a value those would change is written between double quotes.
std::string storedValue(const std::string& value)
{
    // Worked cases: x stays x; " x" becomes "\" x\"" because trimming would drop the space; 'a'
    // (with single quotes) becomes "\"'a'\"" so reading strips only the outer pair and gives back
    // 'a'.
    const bool quoted =
        value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    return quoted || trim(value) != value ? '"' + value + '"' : value;
}

// The sizes are compared first so that the loop can index both strings; letters are then folded
// per std::tolower in the current C locale.
bool equalsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "[name]" -> name; empty optional-like result when the line is no section header.
bool sectionName(const std::string& line, std::string* name)
{
    // The line is trimmed first, so an indented header still counts. Anything after the first ']'
    // is ignored, so "[Main] ; note" names Main and "[]" names the empty section.
    std::string t = trim(line);
    // A lone "[" is rejected here; "[x" without a ']' is rejected below.
    if (t.size() < 2 || t.front() != '[')
        return false;
    size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    *name = trim(t.substr(1, close - 1));
    return true;
}

// The line is split at the first '=' only, so a value may hold more of them: "a=b=c" gives key a
// and value b=c.
bool keyOf(const std::string& line, std::string* key, std::string* value)
{
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    std::string k = trim(line.substr(0, eq));
    // A key part that is empty or starts with ';' is not a key, so a commented-out "; Dir=x" is
    // never found or replaced.
    if (k.empty() || k[0] == ';')
        return false;
    *key = k;
    // value may be null when only the key name matters, as in findKey.
    if (value)
        *value = trim(line.substr(eq + 1));
    return true;
}

// The constructor strips these three bytes from the front of the data and text() writes them back,
// so the mark survives a save without ever appearing in a section or key.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Examples: "a.ini" gives ".", "/a.ini" gives "/", and "/cfg/sub/a.ini" gives "/cfg/sub". The
// result serves both to resolve relative link targets and to fsync the folder after a rename.
std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path stands for: the path itself, or the end of its chain of symbolic links (which may
// not exist yet). Only links of the user's own (or root's) are followed, so a link someone else left
// beside the settings never redirects them. False with errno set when the chain cannot be followed.
bool resolveLinks(const std::string& path, std::string* target)
{
    std::string current = path;
    // Each pass lstat()s one name and follows at most one link, so a loop of links ends with ELOOP
    // after 40 hops.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st = {};
        if (::lstat(current.c_str(), &st) != 0) {
            // A missing name ends the chain successfully: it is the file a save will create. Any
            // other lstat error fails.
            if (errno != ENOENT)
                return false;
            *target = current;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            *target = current;
            return true;
        }
        if (st.st_uid != ::geteuid() && st.st_uid != 0) {
            errno = EPERM;
            return false;
        }
        // st_size is the length of the link text; one byte is added so that a full buffer can be
        // told apart from a fitting one. When the size is reported as 0, 4095 is assumed.
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1, '\0');
        ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        // A result that fills the whole buffer may have been cut short, for instance if the link
        // changed since lstat, so it is refused rather than used.
        if (n < 0 || static_cast<size_t>(n) >= link.size()) {
            if (n >= 0)
                errno = ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<size_t>(n));
        // A relative target counts from the link's own folder, not the working folder: the link
        // "/cfg/a.ini" pointing to "../real.ini" continues at "/cfg/../real.ini".
        current = link.front() == '/' ? link : folderOf(current) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

} // namespace

std::string ReadRegularFile(const std::string& path)
{
    std::string data;
    // O_NOFOLLOW makes open fail on a link and O_NONBLOCK keeps a FIFO from blocking the open. The
    // fstat below checks the object that was actually opened, so it cannot be swapped between the
    // check and the read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return data;
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            // An interrupted read is retried; any other error, or end of file, stops the loop and
            // returns what was read so far.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            data.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return data;
}

namespace {

bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    // write may take only part of the data, so each pass resumes at the first unwritten byte.
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

IniFile::IniFile(std::string path)
    : m_path(std::move(path))
{
    std::string target;
    // When the path cannot be resolved, the document stays empty but m_path is kept, so a later
    // save tries the same path again.
    if (!resolveLinks(m_path, &target))
        return;
    std::string data = ReadRegularFile(target);
    // rfind with position 0 is a prefix test.
    if (data.rfind(kByteOrderMark, 0) == 0) {
        m_byteOrderMark = true;
        data.erase(0, 3);
    }
    size_t pos = 0;
    bool sawCrLf = false;
    // The data is split at each '\n'. Data ending in "\n" gives no extra empty line, and a final
    // line without '\n' keeps an empty end, so text() will not add one.
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            line.text = data.substr(pos);
            pos = data.size();
        } else {
            line.text = data.substr(pos, nl - pos);
            line.end = "\n";
            // Each line records its own "\r\n", so a file with mixed endings is written back
            // exactly as it was.
            if (!line.text.empty() && line.text.back() == '\r') {
                line.text.pop_back();
                line.end = "\r\n";
                sawCrLf = true;
            }
            pos = nl + 1;
        }
        m_lines.push_back(std::move(line));
    }
    // A single CRLF line is enough to make every line added later end in "\r\n" as well.
    if (sawCrLf)
        m_newline = "\r\n";
}

int IniFile::findSection(const std::string& section) const
{
    std::string name;
    // The first matching header wins; a repeated section further down is never read or written.
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (sectionName(m_lines[i].text, &name) && equalsNoCase(name, section))
            return static_cast<int>(i);
    return -1;
}

int IniFile::findKey(int header, const std::string& key) const
{
    std::string name;
    // The scan stops at the next header, so a key of the same name in a later section is not
    // matched.
    for (size_t i = header + 1; i < m_lines.size(); ++i) {
        if (sectionName(m_lines[i].text, &name))
            break;
        std::string k;
        if (keyOf(m_lines[i].text, &k, nullptr) && equalsNoCase(k, key))
            return static_cast<int>(i);
    }
    return -1;
}

std::string IniFile::getString(const std::string& section, const std::string& key, const std::string& def) const
{
    int header = findSection(section);
    if (header < 0)
        return def;
    int line = findKey(header, key);
    if (line < 0)
        return def;
    std::string k;
    std::string value;
    // Its result is not checked, because findKey has just matched this line with keyOf.
    keyOf(m_lines[line].text, &k, &value);
    // A value written between matching quotes (DIR="/home/me/My Videos/") is read without them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

bool IniFile::hasKey(const std::string& section, const std::string& key) const
{
    int header = findSection(section);
    return header >= 0 && findKey(header, key) >= 0;
}

int IniFile::getInt(const std::string& section, const std::string& key, int def) const
{
    // hasKey is tested first so that only a missing key gives def; a key that is present but not a
    // number parses as 0. "Width=abc" gives 0, while no Width line at all gives def.
    return hasKey(section, key) ? parseInt(getString(section, key, {})) : def;
}

int IniFile::parseInt(const std::string& text)
{
    // No whitespace is skipped, but getString has already trimmed the value.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Examples: "12x" gives 12, "-7" gives -7 and "abc" gives 0. "99999999999" stops at
        // 2147483647, and its negative gives -2147483647, never INT_MIN.
        value = value * 10 + (text[i] - '0');
        if (value > 2147483647LL)
            value = 2147483647LL; // saturate rather than wrap on absurd input
    }
    return static_cast<int>(negative ? -value : value);
}

bool IniFile::setString(const std::string& section, const std::string& key, const std::string& value)
{
    // The full line is built first, so the line-break check covers the key as well as the stored
    // value.
    const std::string text = key + "=" + storedValue(value);
    if (text.find_first_of("\r\n") != std::string::npos || section.find_first_of("\r\n") != std::string::npos)
        return false;
    int header = findSection(section);
    if (header < 0) {
        // An unterminated last line gets a line end first; otherwise the new header would be glued
        // onto it.
        if (!m_lines.empty() && m_lines.back().end.empty())
            m_lines.back().end = m_newline;
        m_lines.push_back({"[" + section + "]", m_newline});
        m_lines.push_back({text, m_newline});
        return true;
    }
    // The whole line is rewritten with the given key spelling, but it keeps its position and its
    // original line end.
    if (int line = findKey(header, key); line >= 0) {
        m_lines[line].text = text;
        return true;
    }
    // After the section's last non-blank line, so blank separators stay between sections.
    size_t insertAt = header + 1;
    std::string name;
    for (size_t i = header + 1; i < m_lines.size() && !sectionName(m_lines[i].text, &name); ++i)
        if (!trim(m_lines[i].text).empty())
            insertAt = i + 1;
    // The same unterminated-last-line case as above, when the new key goes at the very end.
    if (insertAt == m_lines.size() && !m_lines.empty() && m_lines.back().end.empty())
        m_lines.back().end = m_newline;
    m_lines.insert(m_lines.begin() + insertAt, Line{text, m_newline});
    return true;
}

std::string IniFile::text() const
{
    std::string out = m_byteOrderMark ? kByteOrderMark : "";
    for (const Line& line : m_lines)
        out += line.text + line.end;
    return out;
}

bool IniFile::save(std::string* error) const
{
    // m_path is passed rather than the path read at construction, so links are resolved afresh and
    // a setPath takes effect.
    return ReplaceFileText(m_path, text(), error);
}

bool ReplaceFileText(const std::string& path, const std::string& text, std::string* error)
{
    std::string target = path;
    // The message names the resolved target once it is known, and the given path before that.
    auto fail = [&](int code) {
        if (error)
            *error = target + ": " + std::strerror(code);
        return false;
    };
    if (path.empty())
        return fail(ENOENT);
    if (!resolveLinks(path, &target))
        return fail(errno);

    // These are used only for a new file; an existing file's mode and owner replace them below.
    mode_t mode = UserFileMode();
    uid_t owner = ::geteuid();
    gid_t group = ::getegid();
    struct stat st = {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        // Even where the folder allows replacing it, a file without write permission stays as it is.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return fail(EACCES);
        // 07777 keeps the set-id and sticky bits along with the permissions.
        mode = st.st_mode & 07777;
        owner = st.st_uid;
        group = st.st_gid;
    } else if (errno != ENOENT) {
        return fail(errno);
    }

    // A unique name per save: two saves at once never write into each other's file, and a reader only
    // ever sees the old or the new document.
    std::string tmp = target + ".XXXXXX";
    // mkostemp fills in the X's and creates the file exclusively in the target's own folder, which
    // keeps the rename below within one filesystem.
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    // On every later failure the temporary file is closed and removed, so no partial copy is left
    // beside the target.
    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(code);
    };
    // The mode is set before any text is written, so the data never exists under other permissions
    // than the target's.
    if (::fchmod(fd, mode) != 0)
        return abandon(errno);
    if (owner != ::geteuid() || group != ::getegid())
        (void)!::fchown(fd, owner, group); // only root can give the file back; the mode is what matters
    // fsync before the rename ensures the name never points at data that is not yet on disk.
    if (!writeAll(fd, text) || ::fsync(fd) != 0)
        return abandon(errno);
    // close can report a write error held back until now, so its result is checked too.
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(tmp.c_str());
        return fail(code);
    }
    // rename replaces the target in a single step; on failure the old file is left untouched.
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        int code = errno;
        ::unlink(tmp.c_str());
        return fail(code);
    }
    // The rename itself lasts only once the folder is on disk too.
    if (int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // A folder that cannot be opened or synced does not turn a completed rename into a failure.
    return true;
}
