// Source scripts: the script written for any source path that can stand in one (no line feed,
// and for the plain form no quote followed by a comma) reads back as that path with its frame-rate
// setting; any other text is read without harm, and a script accepted names a source.

#include "AvsScript.h"
#include "FuzzInput.h"
#include "engine/SourceScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    if (in.flag()) {
        std::string path;
        for (char c : in.text(300))
            if (c != '\0')
                path += c;
        const ScriptClass kind = ClassifySourceScript(path);
        const std::string script = SourceScriptText(path);
        if (kind == ScriptClass::Direct || path.empty() || path.find('\n') != std::string::npos ||
            (kind == ScriptClass::Plain && path.find("\",") != std::string::npos))
            return 0;
        const AvsSource read = ParseAvsScript(script);
        FUZZ_CHECK(read.ok, "the script for '%s' is refused: %s", path.c_str(), read.error.c_str());
        FUZZ_CHECK(read.path == path, "the script for '%s' names '%s'", path.c_str(), read.path.c_str());
        FUZZ_CHECK(read.convertFps == (kind == ScriptClass::ConstantRate), "frame-rate setting lost for '%s'",
                   path.c_str());
        return 0;
    }
    const AvsSource read = ParseAvsScript(in.rest());
    FUZZ_CHECK(read.ok ? !read.path.empty() && read.error.empty() : !read.error.empty(), "ok=%d path='%s' error='%s'",
               read.ok, read.path.c_str(), read.error.c_str());
    return 0;
}
