#pragma once
// The three-line source scripts the converter writes in place of a source it reads through a frame
// server:
//   LoadPlugin("DirectShowSource.dll")
//   DirectShowSource("<path>")                                  or
//   DirectShowSource("<path>", fps=23.976, convertfps=true )    (or convertfps=false)
//   return last
// Pure parser; any thread. Anything else is refused.

#include <cstddef>
#include <string>

struct AvsSource
{
    bool ok = false;
    std::string error;
    std::string path;        // the source the script opens
    bool convertFps = false; // convert to a constant 23.976 frames per second first
};

AvsSource ParseAvsScript(const std::string& text);
// Scripts the converter writes hold one path; anything longer is not one of them.
inline constexpr size_t kMaxAvsScriptBytes = 64 * 1024;

// Reads the file (at most kMaxAvsScriptBytes + 1 bytes) and parses it; a file that cannot be read
// or is longer is an error.
AvsSource ReadAvsScript(const std::string& scriptPath);
// True when the path ends in ".avs" (any case).
bool IsAvsPath(const std::string& path);
