#pragma once
// The three-line source script through which sources the in-process reader could open are given to
// the encoder when script input is on. Any thread. Every job writes a script file of its own (two
// conversions at once, in this program or another, never read each other's source).

#include <string>

enum class ScriptClass {
    ConstantRate, // ".rm", ".rmvb", ".wmv", ".asf", ".ram": fps=23.976, convertfps=true
    VariableRate, // ".mov": fps=23.976, convertfps=false
    Direct,       // containers the encoder reads itself: no script
    Plain,        // any other extension, or none: DirectShowSource("path")
};

// Class of a source by the extension of its file name, compared without regard to case.
ScriptClass ClassifySourceScript(const std::string& sourcePath);

// The script text for `sourcePath` (empty for the Direct class). The path is inserted verbatim.
std::string SourceScriptText(const std::string& sourcePath);

// True when `sourcePath` can stand between the script's quotes as it is: no line break and no quote.
bool ScriptCanCarryPath(const std::string& sourcePath);

// Writes the script for `sourcePath` into a new file beside `scriptPattern`, named after it with a
// unique part ("<folder>zem.avs" gives "<folder>zem-Ab12Cd.avs"), created exclusively. 1: the
// script was written, its path is in `writtenPath` (the caller removes it after the conversion);
// 0: give the encoder the source itself (a Direct source, a path the script cannot carry, or no
// file could be written).
int WriteSourceScript(const std::string& scriptPattern, const std::string& sourcePath, std::string* writtenPath);
