#include "engine/SourceScript.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unistd.h>

namespace {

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

int WriteSourceScript(const std::string& scriptPath, const std::string& sourcePath)
{
    if (ClassifySourceScript(sourcePath) == ScriptClass::Direct)
        return 0;
    const std::string text = SourceScriptText(sourcePath);
    std::FILE* f = std::fopen(scriptPath.c_str(), "w");
    if (!f) {
        ::unlink(scriptPath.c_str());
        return 0;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        ::unlink(scriptPath.c_str());
        return 0;
    }
    return 1;
}
