/*
 * Decides by file extension how a source reaches the encoder, either as it is or through a
 * three-line DirectShowSource script, and writes that script to a file of its own.
 * ClassifySourceScript drives both SourceScriptText and WriteSourceScript. WriteSourceScript also
 * turns away paths that ScriptCanCarryPath rejects, so no script text is ever built around a quote
 * or line break.
 */
#include "engine/SourceScript.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Returns the extension with its dot, lowercased, or empty when the last dot lies in a folder
// name: "/a.b/clip" gives "", "/x/Clip.WMV" gives ".wmv".
std::string lowerExtension(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool isOneOf(const std::string& ext, std::initializer_list<const char*> list)
{
    return std::any_of(list.begin(), list.end(), [&](const char* e) { return ext == e; });
}

} // namespace

ScriptClass ClassifySourceScript(const std::string& sourcePath)
{
    const std::string ext = lowerExtension(sourcePath);
    if (isOneOf(ext, {".rm", ".rmvb", ".wmv", ".asf", ".ram"}))
        return ScriptClass::ConstantRate;
    if (ext == ".mov")
        return ScriptClass::VariableRate;
    if (isOneOf(ext, {".swf", ".flv", ".vob", ".vro", ".vbo", ".dvr_ms", ".mp4", ".m4v", ".h264", ".h261", ".h263",
                      ".mpg", ".avi", ".3gp", ".3g2", ".mpeg"}))
        return ScriptClass::Direct;
    return ScriptClass::Plain;
}

std::string SourceScriptText(const std::string& sourcePath)
{
    std::string second;
    switch (ClassifySourceScript(sourcePath)) {
    case ScriptClass::ConstantRate:
        second = "DirectShowSource(\"" + sourcePath + "\", fps=23.976, convertfps=true )";
        break;
    case ScriptClass::VariableRate:
        second = "DirectShowSource(\"" + sourcePath + "\", fps=23.976, convertfps=false )";
        break;
    case ScriptClass::Plain:
        second = "DirectShowSource(\"" + sourcePath + "\")";
        break;
    case ScriptClass::Direct:
        return {};
    }
    return "LoadPlugin(\"DirectShowSource.dll\")\n" + second + "\nreturn last";
}

bool ScriptCanCarryPath(const std::string& sourcePath)
{
    // The script has no escape for these characters, so such a path goes to the encoder directly
    // instead.
    return sourcePath.find_first_of("\n\r\"") == std::string::npos;
}

int WriteSourceScript(const std::string& scriptPattern, const std::string& sourcePath, std::string* writtenPath)
{
    writtenPath->clear();
    if (ClassifySourceScript(sourcePath) == ScriptClass::Direct || !ScriptCanCarryPath(sourcePath))
        return 0;
    const std::string text = SourceScriptText(sourcePath);

    std::string name = scriptPattern;
    const std::size_t slash = name.find_last_of('/');
    std::size_t dot = name.find_last_of('.');
    // A pattern without an extension gets an empty suffix: "zem" becomes "zem-XXXXXX".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        dot = name.size();
    const std::string suffix = name.substr(dot);
    name = name.substr(0, dot) + "-XXXXXX" + suffix;
    // mkostemps creates the file exclusively (never through a planted link) with mode 0600.
    const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried, and a partial one continues from `done`.
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes stops the loop rather than spinning; the size check below then
        // fails.
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    // A short file or a failed close is removed and reported as 0, so the caller gives the encoder
    // the source itself.
    if (done != text.size() || !closed) {
        ::unlink(name.c_str());
        return 0;
    }
    *writtenPath = name;
    return 1;
}
