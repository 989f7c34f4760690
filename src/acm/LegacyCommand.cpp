#include "LegacyCommand.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

// Every option the converter's command lines can carry (head, video, audio, range, format tails
// and their presets), plus the few close relatives an edited line may hold.
constexpr std::string_view kValueOptions[] = {
    "async",
    "vsync",
    "b",
    "s",
    "r",
    "aspect",
    "scodec",
    "title",
    "ab",
    "ac",
    "ar",
    "author",
    "album",
    "copyright",
    "comment",
    "vol",
    "ss",
    "t",
    "f",
    "vcodec",
    "acodec",
    "vtag",
    "target",
    "mbd",
    "qmin",
    "qmax",
    "maxrate",
    "minrate",
    "level",
    "g",
    "coder",
    "bufsize",
    "cmp",
    "subcmp",
    "threads",
    "flags",
    "partitions",
    "flags2",
    "me",
    "me_method",
    "subq",
    "trellis",
    "bidir_refine",
    "refs",
    "bf",
    "b_strategy",
    "me_range",
    "keyint_min",
    "sc_threshold",
    "i_qfactor",
    "bt",
    "rc_eq",
    "qcomp",
    "qdiff",
    "qscale",
    "atag",
    "i",
    "pix_fmt",
    "vb",
    "crf",
    // 2: the video in two passes (a first one that only measures, with its log in a private folder),
    // so a bit rate asked for is met over the whole file; 1 (the default): one pass.
    "passes",
    // A conversion described by its result rather than by ffmpeg's options (see ModernRecipe.h).
    "zm-format",
    "zm-video",
    "zm-crf",
    "zm-preset",
    "zm-box",
    "zm-depth",
    "zm-audio",
    "zm-abitrate",
};

constexpr std::string_view kSwitches[] = {"sameq", "bitexact", "y", "an", "vn"};

} // namespace

bool IsLegacySwitch(const std::string& name)
{
    return std::find(std::begin(kSwitches), std::end(kSwitches), name) != std::end(kSwitches);
}

bool IsLegacyValueOption(const std::string& name)
{
    return std::find(std::begin(kValueOptions), std::end(kValueOptions), name) != std::end(kValueOptions);
}

std::vector<std::string> SplitLegacyCommandLine(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (inWord)
        words.push_back(word);
    return words;
}

LegacyParseResult ParseLegacyArguments(const std::vector<std::string>& args)
{
    LegacyParseResult r;
    LegacyCommand& cmd = r.command;
    bool haveInput = false;
    bool haveOutput = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 1 && a[0] == '-') {
            const std::string name = a.substr(1);
            if (IsLegacySwitch(name)) {
                if (name == "y")
                    cmd.overwrite = true;
                else
                    cmd.options.emplace_back(name, "");
                continue;
            }
            if (!IsLegacyValueOption(name)) {
                r.error = "unknown option '" + a + "'";
                return r;
            }
            if (i + 1 >= args.size()) {
                r.error = "option '" + a + "' needs a value";
                return r;
            }
            // An empty codec or format name leaves the option directly followed by the next one.
            if ((name == "vcodec" || name == "acodec" || name == "f" || name.rfind("zm-", 0) == 0) &&
                args[i + 1].size() > 1 && args[i + 1][0] == '-' &&
                (IsLegacyValueOption(args[i + 1].substr(1)) || IsLegacySwitch(args[i + 1].substr(1)))) {
                r.error = "option '" + a + "' has an empty value";
                return r;
            }
            const std::string& value = args[++i];
            if (name == "i") {
                if (haveInput) {
                    r.error = "more than one input file given";
                    return r;
                }
                cmd.input = value;
                haveInput = true;
            } else {
                cmd.options.emplace_back(name, value);
            }
            continue;
        }
        if (haveOutput) {
            r.error = "unexpected argument '" + a + "' after the output file";
            return r;
        }
        cmd.output = a;
        haveOutput = true;
    }
    if (!haveInput || cmd.input.empty()) {
        r.error = "no input file given (-i)";
        return r;
    }
    if (!haveOutput || cmd.output.empty()) {
        r.error = "no output file given";
        return r;
    }
    r.ok = true;
    return r;
}
