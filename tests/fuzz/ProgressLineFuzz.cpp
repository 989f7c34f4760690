// Progress: whatever ffmpeg's machine-readable progress says, the line the encoder prints from it
// carries a position the converter reads, and within the lengths a source can have it is the
// position printed (whole seconds). Lines of any other form are read without harm.

#include "FuzzInput.h"
#include "Progress.h"
#include "engine/CFFmpegEncoder.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const bool hasVideo = in.flag();
    // A start position up to 100 hours, in hundredths of a second.
    const double start = static_cast<double>(in.range(0, 36000000)) / 100.0;
    const std::string text = in.rest();

    ProgressParser parser;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;

        int seconds = -1;
        ParseProgressSeconds(line, hasVideo, &seconds);
        if (!parser.feedLine(line))
            continue;
        const ProgressState& s = parser.state();
        const double position = start + s.outTimeSeconds;
        const std::string printed = FormatProgressLine(s, hasVideo, position);
        FUZZ_CHECK(!printed.empty() && printed.back() == '\n' && printed.find('\n') == printed.size() - 1,
                   "'%s' is not one line", printed.c_str());
        FUZZ_CHECK(ParseProgressSeconds(printed, hasVideo, &seconds), "the converter finds no position in '%s'",
                   printed.c_str());
        if (position < 1e9) {
            const int expected = static_cast<int>(std::floor(std::max(0.0, position) + 1e-9));
            // %.2f rounds: a position a hair below a whole second may print as the next one.
            FUZZ_CHECK(seconds == expected || seconds == expected + 1, "position %.6f printed as '%s' reads as %d",
                       position, printed.c_str(), seconds);
        }
    }
    return 0;
}
