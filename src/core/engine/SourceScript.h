#pragma once
// The three-line source script "zem.avs" through which sources the in-process reader could open are
// given to the encoder when script input is on. Any thread; one script file shared by every row.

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

// Writes the script for `sourcePath` to `scriptPath`. 1: the script was written and the encoder is
// to read it; 0: give the encoder the source itself (a Direct source, or the script could not be
// written - an older script at `scriptPath` is removed first, so it is never converted instead).
int WriteSourceScript(const std::string& scriptPath, const std::string& sourcePath);
