/*
 * Writes acm's notes to the error output and progress text to the standard output, with plain
 * write calls on descriptors 2 and 1. Say prefixes each note, and the other functions build on it.
 */
#include "Messages.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

void Say(const std::string& text)
{
    std::string line = "acm: " + text + "\n";
    // A note takes one write call; a short or failed write is ignored.
    ssize_t unused = ::write(2, line.data(), line.size());
    (void)unused;
}

void PrintStdout(const std::string& text)
{
    size_t done = 0;
    // A partial write is resumed from where it stopped.
    while (done < text.size()) {
        const ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n <= 0)
            return; // nobody listens any more; the conversion goes on
        done += static_cast<size_t>(n);
    }
}

void ReportFfmpegError(const FfmpegRunResult& r)
{
    if (r.stalled)
        Say("ffmpeg stopped making progress and was ended");
    else if (r.termSignal != 0)
        Say("ffmpeg was ended by signal " + std::to_string(r.termSignal) + " (" + strsignal(r.termSignal) + ")");
    std::string text = r.errorText;
    // Forward ffmpeg's own reason line by line.
    size_t pos = 0;
    int lines = 0;
    // Up to 20 non-empty lines are passed on. Blank lines do not count, and a CRLF ending loses
    // its '\r'.
    while (pos < text.size() && lines < 20) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty()) {
            Say("ffmpeg: " + line);
            ++lines;
        }
        pos = nl + 1;
    }
}

namespace {

std::string ShellQuoted(const std::string& word)
{
    std::string q = "'";
    // Each quote closes the quoted word, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'.
    for (char c : word)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

void ShowCommand(const std::vector<std::string>& args)
{
    const char* env = std::getenv("ZEM_ACM_SHOW_COMMAND");
    // Nothing is shown when the variable is unset or empty.
    if (!env || !*env)
        return;
    std::string line = "ffmpeg command: " + ShellQuoted(FfmpegProgram());
    for (const auto& a : args)
        line += " " + ShellQuoted(a);
    Say(line);
}
