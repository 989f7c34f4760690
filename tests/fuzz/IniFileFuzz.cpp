// The settings file: any document read and written back unchanged is byte for byte the same; a
// value set, saved and read again is exactly the value set, and no other key or line changes; a
// value with a line break is refused and changes nothing.

#include "FuzzInput.h"
#include "app/IniFile.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace {

// The settings file of this run: one private folder, in memory where the system has one, as each
// input saves once.
const std::string& SettingsPath()
{
    static const std::string path = [] {
        const char* env = std::getenv("TMPDIR");
        std::string base = env && *env ? env : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string folder = base + "/zem-fuzz-ini-XXXXXX";
        FUZZ_CHECK(::mkdtemp(folder.data()), "cannot create a folder in %s", base.c_str());
        static std::string created;
        created = folder;
        std::atexit([] { std::filesystem::remove_all(created); });
        return folder + "/option.ini";
    }();
    return path;
}

void WriteFile(const std::string& text)
{
    std::ofstream out(SettingsPath(), std::ios::binary | std::ios::trunc);
    out << text;
    FUZZ_CHECK(out.good(), "cannot write %s", SettingsPath().c_str());
}

std::string ReadFile()
{
    std::ifstream in(SettingsPath(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Section and key names are the program's own: letters, digits and underscores.
std::string Name(FuzzInput& in)
{
    static const std::vector<std::string> known = {"Options", "Video", "DIR", "Core", "OutFMT", "profile", "VOL"};
    if (in.flag())
        return in.pick(known);
    std::string name;
    for (char c : in.text(12))
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_')
            name += c;
    return name.empty() ? "K" : name;
}

const std::string kMissing = "\x01(missing)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const std::string section = Name(in);
    const std::string key = Name(in);
    // Any bytes; a line break would inject lines of its own, so a value holding one is refused.
    const std::string value = in.text(48);
    const bool refused = value.find_first_of("\r\n") != std::string::npos;
    std::vector<std::pair<std::string, std::string>> probes;
    for (int n = static_cast<int>(in.range(0, 4)); n > 0; --n) {
        std::string s = Name(in);
        probes.emplace_back(s, Name(in));
    }
    const std::string original = in.rest();

    WriteFile(original);
    IniFile doc(SettingsPath());
    FUZZ_CHECK(doc.text() == original, "an unchanged document is not written back as it was read");
    std::vector<std::string> before;
    for (const auto& [s, k] : probes)
        before.push_back(doc.getString(s, k, kMissing));

    const std::string old = doc.getString(section, key, kMissing);
    FUZZ_CHECK(doc.setString(section, key, value) == !refused, "a value %s a line break is %s",
               refused ? "with" : "without", refused ? "taken" : "refused");
    std::string error;
    FUZZ_CHECK(doc.save(&error), "save failed: %s", error.c_str());
    const std::string saved = ReadFile();
    FUZZ_CHECK(saved == doc.text(), "the file saved is not the document");
    const IniFile again(SettingsPath());
    FUZZ_CHECK(again.text() == saved, "a saved document does not read back as it was written");
    const std::string read = again.getString(section, key, kMissing);
    FUZZ_CHECK(read == (refused ? old : value), "[%s] %s set to '%s' reads back as '%s'", section.c_str(), key.c_str(),
               value.c_str(), read.c_str());
    FUZZ_CHECK(!refused || saved == original, "a refused value changed the file");
    for (size_t i = 0; i < probes.size(); ++i) {
        const auto& [s, k] = probes[i];
        if (::strcasecmp(s.c_str(), section.c_str()) == 0 && ::strcasecmp(k.c_str(), key.c_str()) == 0)
            continue;
        const std::string now = again.getString(s, k, kMissing);
        FUZZ_CHECK(now == before[i], "setting [%s] %s changed [%s] %s from '%s' to '%s'", section.c_str(), key.c_str(),
                   s.c_str(), k.c_str(), before[i].c_str(), now.c_str());
    }

    // Every other byte survives: what changed in the old text lies within one line, and the save
    // adds at most a section header, a key line and the line end of an unfinished last line.
    size_t prefix = 0;
    while (prefix < original.size() && prefix < saved.size() && original[prefix] == saved[prefix])
        ++prefix;
    size_t suffix = 0;
    while (suffix < original.size() - prefix && suffix < saved.size() - prefix &&
           original[original.size() - 1 - suffix] == saved[saved.size() - 1 - suffix])
        ++suffix;
    const std::string removed = original.substr(prefix, original.size() - prefix - suffix);
    const std::string added = saved.substr(prefix, saved.size() - prefix - suffix);
    FUZZ_CHECK(removed.find('\n') == std::string::npos && std::count(added.begin(), added.end(), '\n') <= 3,
               "setting [%s] %s changed other lines", section.c_str(), key.c_str());
    return 0;
}
