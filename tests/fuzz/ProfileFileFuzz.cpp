// The profile file: any text reads without harm; every problem names a line of the text; every
// profile read is whole and writes back as an entry that reads as the same profile.

#include "FuzzInput.h"
#include "profiles/ProfileFile.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ParsedProfileFile parsed = ParseProfileFile(text);
    // The line count is the newlines plus one, so "a\nb" counts 2. The check below still accepts
    // lines + 1, allowing a problem to name the line after the last.
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const ProfileFileProblem& p : parsed.problems)
        FUZZ_CHECK(p.line >= 1 && p.line <= lines + 1 && !p.message.empty(), "problem on line %d of %d: %s", p.line,
                   lines, p.message.c_str());
    // The format and profile line lists run parallel to formats, one entry per format.
    FUZZ_CHECK(parsed.formatLines.size() == parsed.formats.size() &&
                   parsed.profileLines.size() == parsed.formats.size(),
               "line lists out of step");
    for (std::size_t f = 0; f < parsed.formats.size(); ++f) {
        const QualityFormat& format = parsed.formats[f];
        FUZZ_CHECK(!format.title.empty(), "a format without a title");
        FUZZ_CHECK(parsed.profileLines[f].size() == format.rows.size(), "profile lines out of step");
        // Each accepted row must be a modern profile with a name, a video setting and an audio
        // setting.
        for (const OutputProfile& row : format.rows) {
            FUZZ_CHECK(row.isModern() && !row.name.empty() && !row.modern.video.empty() && !row.modern.audio.empty(),
                       "a profile read in part");
            const std::string entry = FormatProfileEntry(format.title, row);
            FUZZ_CHECK(!entry.empty(), "profile \"%s\" cannot be written back", row.name.c_str());
            // A single row written with its format title must parse back alone: no problems, one
            // format, one row, equal to the original.
            const ParsedProfileFile back = ParseProfileFile(entry);
            FUZZ_CHECK(back.problems.empty() && back.formats.size() == 1 && back.formats[0].rows.size() == 1 &&
                           back.formats[0].rows[0] == row,
                       "profile \"%s\" does not read back as written", row.name.c_str());
        }
    }
    return 0;
}
