// acm: the converter's encoder program. First argument: the access token. Then either
// "-info <path>" (prints the information line) or the legacy ffmpeg-style conversion options.

#include "Convert.h"
#include "LegacyCommand.h"
#include "Messages.h"
#include "app/SystemActions.h"
#include "engine/AvProbe.h"
#include "engine/CommandLine.h"
#include "engine/MediaProbe.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// "Duration:%d Width:%d Height:%d Video:%d Audio:%d" - the play length is rounded up, so that a
// length limit taken from it never cuts the end of the source.
int RunInfo(const std::string& path)
{
    const AvProbeResult r = AvProbeFile(path);
    if (!r.ok) {
        Say("cannot read '" + path + "': " + r.error);
        return 1;
    }
    const int seconds = static_cast<int>(std::ceil(std::max(0.0, r.durationSeconds - 0.001)));
    const std::string line = FormatEncoderInfoLine(
        {seconds, r.hasVideo ? r.width : 0, r.hasVideo ? r.height : 0, r.videoStreams, r.audioStreams});
    return ::write(1, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::string(argv[1]) != kEncoderToken) {
        Say("this program is run by Zem Video Converter; the access token is missing or wrong");
        return 2;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    if (!args.empty() && args[0] == "-info") {
        if (args.size() != 2) {
            Say("usage: acm TOKEN -info <file>");
            return 2;
        }
        return RunInfo(args[1]);
    }
    // The whole option text may also come as one argument.
    if (args.size() == 1 && args[0].find(' ') != std::string::npos)
        args = SplitLegacyCommandLine(args[0]);
    if (args.empty()) {
        Say("no conversion options given");
        return 2;
    }
    const LegacyParseResult parsed = ParseLegacyArguments(args);
    if (!parsed.ok) {
        Say(parsed.error);
        // The line still names its output after -y; the converter judges the row by that file, so an
        // older one must not remain there to pass for a conversion that never ran.
        // Never the source, though.
        if (args.size() >= 2 && args[args.size() - 2] == "-y" && !args.back().empty() && args.back()[0] != '-') {
            bool isInput = false;
            for (size_t i = 0; i + 1 < args.size(); ++i)
                isInput = isInput || (args[i] == "-i" && IsSameFile(args[i + 1], args.back()));
            if (!isInput)
                ::unlink(args.back().c_str());
        }
        return 1;
    }
    return RunConversion(parsed.command);
}
