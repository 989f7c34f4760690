// zemconvert's arguments read and checked, and the usage text that explains them.

#include "ZemConvertArgs.h"

#include "app/Trace.h"
#include "engine/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

// Used again by the run for --format and --profile indexes. An empty string counts as no digits.
// Each char is widened through unsigned char before std::isdigit is called.
bool IsDigits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The sum is built in long long, so a four-digit hour cannot overflow. For example "01:02:03"
// gives 3600 + 120 + 3 = 3723.
long long MarkSeconds(const std::string& mark)
{
    int h = 0, m = 0, sec = 0;
    ParseMark(mark, &h, &m, &sec);
    return h * 3600LL + m * 60LL + sec;
}

namespace {

// "HH:MM:SS" with minutes and seconds below 60 (hours may have more digits).
bool isMark(const std::string& s)
{
    // b stays npos when there is no first colon, so a single test below rejects marks with zero or
    // one colon.
    std::size_t a = s.find(':');
    std::size_t b = a == std::string::npos ? a : s.find(':', a + 1);
    if (b == std::string::npos)
        return false;
    std::string h = s.substr(0, a), m = s.substr(a + 1, b - a - 1), sec = s.substr(b + 1);
    // The fixed digit counts make each std::stoi safe. "1:00:00" fails because its hours are one
    // digit, "00:60:00" fails because minutes must be below 60, and "00:00:00:00" fails because
    // its seconds part "00:00" is not all digits.
    return IsDigits(h) && h.size() >= 2 && h.size() <= 4 && IsDigits(m) && m.size() == 2 && IsDigits(sec) &&
           sec.size() == 2 && std::stoi(m) < 60 && std::stoi(sec) < 60;
}

// What the options mean together: marks that are times and leave something to convert, and files.
bool checkParsedArgs(const ZemConvertOptions& o, std::string* error)
{
    // Both marks must have the HH:MM:SS form before any of the comparisons below call MarkSeconds
    // on them.
    for (const std::string* mark : {&o.start, &o.end}) {
        if (!mark->empty() && !isMark(*mark)) {
            *error = "bad time " + *mark + " (expected HH:MM:SS)";
            return false;
        }
    }
    // An --end of "00:00:00" is refused even when --start is not given.
    if (!o.end.empty() && MarkSeconds(o.end) == 0) {
        *error = "--end " + o.end + " leaves nothing to convert";
        return false;
    }
    // The marks are compared in seconds, so "00:01:00" lies before "00:00:61" could never arise:
    // isMark has already refused the second.
    if (!o.start.empty() && !o.end.empty() && MarkSeconds(o.start) >= MarkSeconds(o.end)) {
        *error = "--start " + o.start + " must lie before --end " + o.end;
        return false;
    }
    if (!o.watch.empty() && !o.files.empty()) {
        *error = "--watch converts the files of its folder and takes no FILE";
        return false;
    }
    // --list and --help need no files and no --watch folder.
    if (!o.list && !o.help && o.watch.empty() && o.files.empty()) {
        *error = "no file to convert";
        return false;
    }
    return true;
}

// The options that take a whole number, as "--name N" or "--name=N".
struct NumberOption
{
    const char* name;
    // A pointer to member, so a single parsing path below can set either int field of the options.
    int ZemConvertOptions::*field;
    std::size_t maxDigits; // checked before the digits are read, so no value overflows
    int lowest;
    int highest;
    const char* refusal;
};
// The digit limit is wider than the range: with 7 digits, "9999999" gets past the length check and
// is then refused by the highest value.
const NumberOption kNumberOptions[] = {
    {"--jobs", &ZemConvertOptions::jobs, 2, 0, 16, "option --jobs needs a number from 0 (automatic) to 16"},
    {"--size", &ZemConvertOptions::sizeMegabytes, 7, 1, 1000000,
     "option --size needs a size in MB from 1 to 1000000 (1 TB)"},
};

const NumberOption* numberOption(const std::string& arg)
{
    for (const NumberOption& n : kNumberOptions)
        if (arg == n.name || arg.rfind(std::string(n.name) + "=", 0) == 0)
            return &n;
    return nullptr;
}

} // namespace

std::string ZemConvertUsage()
{
    return "Usage: zemconvert --list\n"
           "       zemconvert [--format TITLE|INDEX] [--profile NAME|INDEX] [--dest DIR]\n"
           "                  [--start HH:MM:SS] [--end HH:MM:SS] [--size MB] [--overwrite] [--jobs N] FILE...\n"
           "       zemconvert --watch DIR [--format ...] [--profile ...] [--dest DIR] [--jobs N]\n"
           "Converts each FILE in turn with the output format and profile given, or those stored by\n"
           "Zem Video Converter (option.ini). The trace log of the last run holds every encoder command\n"
           "line: " +
           (TraceFilePath().empty() ? std::string("zemconvert.dbg beside option.ini") : TraceFilePath()) +
           "\n"
           "An output never replaces a file: when clip.mpg exists, clip (2).mpg is written, and so on;\n"
           "--overwrite replaces it instead. --jobs N converts N files at once (0: one per processor,\n"
           "at most 4; the default, or option.ini [Options] Jobs).\n"
           "--size MB sets each file's video bit rate so that its output is about MB megabytes (10^6\n"
           "bytes), encoded in two passes where the encoder has them.\n"
           "Ctrl-C stops the current file (its output is kept up to that point) and converts no more.\n"
           "--watch converts each file that appears in DIR once it has stopped growing, once: the files\n"
           "handled are recorded in .zemconvert-watch in the destination, which must not be DIR itself\n"
           "(a folder inside it is fine). It runs until Ctrl-C, which keeps what the files converting\n"
           "had written as \"clip (partial).mpg\".\n";
}

bool ParseZemConvertArgs(const std::vector<std::string>& args, ZemConvertOptions* o, std::string* error)
{
    // The options that take a text value, each mapped to the field it sets.
    const std::map<std::string, std::string ZemConvertOptions::*> valued = {
        {"--format", &ZemConvertOptions::format}, {"--profile", &ZemConvertOptions::profile},
        {"--dest", &ZemConvertOptions::dest},     {"--start", &ZemConvertOptions::start},
        {"--end", &ZemConvertOptions::end},       {"--watch", &ZemConvertOptions::watch},
    };
    bool filesOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A bare "-", an empty argument, and everything after "--" are taken as files.
        if (filesOnly || a.empty() || a[0] != '-' || a == "-") {
            o->files.push_back(a);
            continue;
        }
        if (a == "--") {
            filesOnly = true;
            continue;
        }
        if (a == "--list") {
            o->list = true;
            continue;
        }
        if (const NumberOption* n = numberOption(a)) {
            const std::size_t nameSize = std::strlen(n->name);
            // nameSize + 1 skips the '='. A "--jobs" given as the last argument yields an empty
            // value, which IsDigits then refuses.
            std::string value =
                a.size() > nameSize ? a.substr(nameSize + 1) : (i + 1 < args.size() ? args[++i] : std::string());
            // The length check runs before std::stoi, so "--size 00000001" is refused for its 8
            // digits even though its value is 1.
            if (!IsDigits(value) || value.size() > n->maxDigits || std::stoi(value) < n->lowest ||
                std::stoi(value) > n->highest) {
                *error = n->refusal;
                return false;
            }
            o->*(n->field) = std::stoi(value);
            continue;
        }
        if (a == "--overwrite") {
            o->overwrite = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            o->help = true;
            continue;
        }
        std::string name = a, value;
        bool inlineValue = false;
        // The split is at the first '=', so "--dest=a=b" sets dest to "a=b".
        if (std::size_t eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        auto it = valued.find(name);
        if (it == valued.end()) {
            *error = "unknown option " + a;
            return false;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                *error = "option " + name + " needs a value";
                return false;
            }
            // The next argument is taken even when it starts with '-': "--dest --overwrite" sets
            // dest to "--overwrite".
            value = args[++i];
        }
        // This also refuses an inline empty value such as "--dest=".
        if (value.empty()) {
            *error = "option " + name + " needs a value";
            return false;
        }
        // A repeated option keeps its last value.
        o->*(it->second) = value;
    }
    // The checks that relate options to one another run only after every argument has been read.
    return checkParsedArgs(*o, error);
}
