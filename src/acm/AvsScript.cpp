/*
 * Recognises the three-line source scripts and reads what they name. ReadAvsScript opens the file,
 * reads at most one byte past kMaxAvsScriptBytes and hands the text to ParseAvsScript. The parser
 * trims each line and drops trailing blank lines, then accepts only the exact LoadPlugin /
 * DirectShowSource / return last form. Every refusal sets error and returns early, and ok is set
 * only on the last step, so a caller can test ok alone.
 */
#include "AvsScript.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

std::string Trim(const std::string& s)
{
    // Only spaces, tabs and carriage returns count as blanks, so a line read from a CRLF file
    // loses its '\r'; a line of nothing but blanks becomes empty.
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Blanks are removed anywhere, so "fps=23.976, convertfps=true " compares equal to the single
// spelling accepted below.
std::string RemoveBlanks(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t')
            out += c;
    return out;
}

} // namespace

bool IsAvsPath(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".avs";
}

AvsSource ParseAvsScript(const std::string& text)
{
    AvsSource r;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(Trim(line));
    // Only trailing blank lines go; a blank line between the three makes the count differ from 3
    // and the script is refused.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    const char* form = "script is not of the form LoadPlugin(\"DirectShowSource.dll\") / "
                       "DirectShowSource(\"path\"[, fps=23.976, convertfps=true|false]) / return last";
    if (lines.size() != 3 || lines[0] != "LoadPlugin(\"DirectShowSource.dll\")" || lines[2] != "return last") {
        r.error = form;
        return r;
    }
    const std::string& call = lines[1];
    const std::string head = "DirectShowSource(\"";
    // call holds at least head here, so back() has a character to read.
    if (call.rfind(head, 0) != 0 || call.back() != ')') {
        r.error = form;
        return r;
    }
    // The path is written verbatim and may itself hold quotes: the last quote before the
    // parameters (or the closing parenthesis) ends it.
    const std::string body = call.substr(head.size(), call.size() - head.size() - 1);
    std::string params;
    size_t end = std::string::npos;
    // The last quote followed by a comma ends the path, e.g. body `a",b.avi",
    // fps=23.976,convertfps=true` gives path `a",b.avi` and params "fps=23.976,convertfps=true".
    const size_t comma = body.rfind("\",");
    if (comma != std::string::npos) {
        end = comma;
        params = RemoveBlanks(body.substr(comma + 2));
    } else {
        const size_t q = body.find_last_of('"');
        // Without parameters, nothing but blanks may follow the closing quote.
        if (q == std::string::npos || !Trim(body.substr(q + 1)).empty()) {
            r.error = form;
            return r;
        }
        end = q;
    }
    r.path = body.substr(0, end);
    if (r.path.empty()) {
        r.error = "script names no source file";
        return r;
    }
    // No parameters is the plain form; convertFps keeps its false default.
    if (!params.empty()) {
        if (params == "fps=23.976,convertfps=true")
            r.convertFps = true;
        else if (params == "fps=23.976,convertfps=false")
            r.convertFps = false;
        else {
            r.error = "unsupported DirectShowSource parameters: " + params;
            return r;
        }
    }
    r.ok = true;
    return r;
}

AvsSource ReadAvsScript(const std::string& scriptPath)
{
    AvsSource r;
    const int fd = ::open(scriptPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.error = "cannot read script '" + scriptPath + "'";
        return r;
    }
    // A media file that merely carries the extension may be gigabytes: read no more than a script
    // can hold, plus one byte to tell that there is more.
    std::string text(kMaxAvsScriptBytes + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        // A read interrupted by a signal is retried; zero means end of file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                r.error = "cannot read script '" + scriptPath + "': " + std::strerror(errno);
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!r.error.empty())
        return r;
    // got can reach at most kMaxAvsScriptBytes + 1, and reaching it means the file holds more than
    // a script may.
    if (got > kMaxAvsScriptBytes) {
        r.error = "script '" + scriptPath + "' is not a source script (too large)";
        return r;
    }
    text.resize(got);
    return ParseAvsScript(text);
}
