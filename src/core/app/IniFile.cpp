#include "app/IniFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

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
    const bool quoted =
        value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    return quoted || trim(value) != value ? '"' + value + '"' : value;
}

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
    std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    *name = trim(t.substr(1, close - 1));
    return true;
}

bool keyOf(const std::string& line, std::string* key, std::string* value)
{
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    std::string k = trim(line.substr(0, eq));
    if (k.empty() || k[0] == ';')
        return false;
    *key = k;
    if (value)
        *value = trim(line.substr(eq + 1));
    return true;
}

} // namespace

IniFile::IniFile(std::string path)
    : m_path(std::move(path))
{
    std::ifstream in(m_path, std::ios::binary);
    if (!in)
        return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string data = buffer.str();
    size_t pos = 0;
    bool sawCrLf = false;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            line.text = data.substr(pos);
            pos = data.size();
        } else {
            line.text = data.substr(pos, nl - pos);
            line.end = "\n";
            if (!line.text.empty() && line.text.back() == '\r') {
                line.text.pop_back();
                line.end = "\r\n";
                sawCrLf = true;
            }
            pos = nl + 1;
        }
        m_lines.push_back(std::move(line));
    }
    if (sawCrLf)
        m_newline = "\r\n";
}

int IniFile::findSection(const std::string& section) const
{
    std::string name;
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (sectionName(m_lines[i].text, &name) && equalsNoCase(name, section))
            return static_cast<int>(i);
    return -1;
}

int IniFile::findKey(int header, const std::string& key) const
{
    std::string name;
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
    keyOf(m_lines[line].text, &k, &value);
    // A value written between matching quotes (DIR="/home/me/My Videos/") is read without them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

int IniFile::getInt(const std::string& section, const std::string& key, int def) const
{
    int header = findSection(section);
    if (header < 0 || findKey(header, key) < 0)
        return def;
    return parseInt(getString(section, key, {}));
}

int IniFile::parseInt(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 2147483647LL)
            value = 2147483647LL; // saturate rather than wrap on absurd input
    }
    return static_cast<int>(negative ? -value : value);
}

void IniFile::setString(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string text = key + "=" + storedValue(value);
    int header = findSection(section);
    if (header < 0) {
        if (!m_lines.empty() && m_lines.back().end.empty())
            m_lines.back().end = m_newline;
        m_lines.push_back({"[" + section + "]", m_newline});
        m_lines.push_back({text, m_newline});
        return;
    }
    if (int line = findKey(header, key); line >= 0) {
        m_lines[line].text = text;
        return;
    }
    // After the section's last non-blank line, so blank separators stay between sections.
    size_t insertAt = header + 1;
    std::string name;
    for (size_t i = header + 1; i < m_lines.size() && !sectionName(m_lines[i].text, &name); ++i)
        if (!trim(m_lines[i].text).empty())
            insertAt = i + 1;
    if (insertAt == m_lines.size() && !m_lines.empty() && m_lines.back().end.empty())
        m_lines.back().end = m_newline;
    m_lines.insert(m_lines.begin() + insertAt, Line{text, m_newline});
}

std::string IniFile::text() const
{
    std::string out;
    for (const Line& line : m_lines)
        out += line.text + line.end;
    return out;
}

bool IniFile::save(std::string* error) const
{
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what + " " + m_path + ": " + std::strerror(errno);
        return false;
    };
    const std::string tmp = m_path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail("cannot create a temporary file for");
    const std::string data = text();
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int saved = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            errno = saved;
            return fail("cannot write");
        }
        done += static_cast<size_t>(n);
    }
    bool synced = ::fsync(fd) == 0;
    int syncErrno = errno;
    bool closed = ::close(fd) == 0;
    if (!synced || !closed) {
        if (!synced)
            errno = syncErrno;
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return fail("cannot flush");
    }
    if (std::rename(tmp.c_str(), m_path.c_str()) != 0) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return fail("cannot replace");
    }
    return true;
}
