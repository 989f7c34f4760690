/*
 * Reads, checks, writes and loads the profile files. ParseProfileFile splits the text into trimmed
 * lines and hands them to ProfileFileReader, which tracks the open section, stores each key
 * through setValue and checks a finished profile with checkWhole when the next section or the end
 * arrives. LoadProfileFiles parses the program's file and then the user's, drops rows whose
 * encoders CheckProfileEncoders rejects, merges the user's rows into program formats of the same
 * title, and passes the result to SetQualityFormats. FormatProfileEntry writes one entry and
 * proves it parses back unchanged, and SaveUserProfile appends that entry to the user's file.
 */
#include "profiles/ProfileFile.h"

#include "app/AppFolder.h"
#include "app/IniFile.h"
#include "app/Trace.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace {

// A larger file is not one of ours; reading it whole would only cost memory.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// Shared by profile names and format titles.
constexpr std::size_t kMaxNameBytes = 120;
constexpr std::size_t kMaxDescriptionBytes = 300;

constexpr std::array kContainers = {"mp4", "webm", "matroska", "m4a", "mp3", "opus", "flac", "wav", "same"};
// Containers that take sound alone; a profile writing one must drop the picture, and a profile that
// drops the picture must write one.
constexpr std::array kAudioContainers = {"m4a", "mp3", "opus", "flac", "wav"};
// The encoders acm knows how to drive (their quality and speed options differ).
constexpr std::array kVideoEncoders = {"libx264", "libx265", "libsvtav1", "libvpx-vp9", "copy", "none"};
constexpr std::array kAudioEncoders = {"aac", "libopus", "libmp3lame", "flac", "pcm_s16le", "copy", "none"};

// Exact, case-sensitive comparison: "MP4" is not "mp4".
template <std::size_t N> bool oneOf(const std::array<const char*, N>& list, std::string_view value)
{
    return std::any_of(list.begin(), list.end(), [&](const char* item) { return value == item; });
}

// A carriage return is only removed at the end, which lets files with CRLF line ends read the same
// as LF ones.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Names and descriptions end up in combo boxes, tooltips, the trace and file names: no control
// characters.
bool isPlainText(std::string_view s)
{
    // The cast to unsigned char lets bytes from 0x80 upwards, such as UTF-8, pass; only 0x00 to
    // 0x1F and DEL are refused.
    return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// An encoder or preset name: the characters such names have, nothing the command line could take
// for more than one word.
bool isWord(std::string_view s)
{
    // One to 32 letters, digits, "_" or "-"; "-" alone passes, which is how a preset says there is
    // none.
    return !s.empty() && s.size() <= 32 && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::optional<int> number(std::string_view s, int lo, int hi)
{
    int value = 0;
    // from_chars must use the whole string and takes no "+" or blanks: "22" gives 22, while "22k"
    // and "+5" give nothing. "-8" passes where lo is -8 or lower.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty() || value < lo || value > hi)
        return std::nullopt;
    return value;
}

// The enum's order must match kKeyNames, since a key's position in that array is turned into its
// Key; kKeyCount also sizes the seen-flags.
enum Key { kName, kDescription, kContainer, kVideo, kCrf, kPreset, kBox, kDepth, kAudio, kAbitrate, kKeyCount };
constexpr std::array<const char*, kKeyCount> kKeyNames = {"name",   "description", "container", "video", "crf",
                                                          "preset", "box",         "depth",     "audio", "abitrate"};

// Checks one value and stores it; the error text when it is not one the key takes.
std::string setValue(OutputProfile& p, Key key, std::string_view value)
{
    // An empty return means the value is stored; a value that is refused leaves the profile's
    // field as it was.
    ModernSettings& m = p.modern;
    switch (key) {
    case kName:
        if (value.empty() || value.size() > kMaxNameBytes || !isPlainText(value))
            return "a name is 1 to 120 characters of plain text";
        // Unlike a name, a description may be empty.
        p.name = value;
        return {};
    case kDescription:
        if (value.size() > kMaxDescriptionBytes || !isPlainText(value))
            return "a description is one line of at most 300 characters";
        p.description = value;
        return {};
    case kContainer:
        if (!oneOf(kContainers, value))
            return "container \"" + std::string(value) +
                   "\" is none of mp4, webm, matroska, m4a, mp3, opus, flac, "
                   "wav, same";
        m.container = value;
        return {};
    case kVideo:
    case kAudio:
        // Only the word's form is checked here; whether the encoder is one acm drives and ffmpeg
        // has is CheckProfileEncoders' part.
        if (!isWord(value))
            return "\"" + std::string(value) + "\" is not an encoder name";
        (key == kVideo ? m.video : m.audio) = value;
        return {};
    case kCrf:
        // 63 is the widest range any encoder takes; checkWhole narrows it to 51 for libx264 and
        // libx265.
        if (auto n = number(value, 0, 63)) {
            m.crf = *n;
            return {};
        }
        return "crf is a whole number from 0 to 63";
    case kPreset:
        if (!isWord(value))
            return "preset is one word (\"-\" for none)";
        m.preset = value;
        return {};
    case kBox: {
        // Split at the first lower-case "x": "1920x1080" gives 1920 and 1080, and "0x0" passes,
        // but "0x720" (one side 0), "8x8" (under 16) and "1920X1080" (no "x") are refused.
        const std::size_t x = value.find('x');
        auto w = x == std::string_view::npos ? std::nullopt : number(value.substr(0, x), 0, 16384);
        auto h = x == std::string_view::npos ? std::nullopt : number(value.substr(x + 1), 0, 16384);
        // A box with one side 0 would squeeze the picture to nothing.
        if (!w || !h || (*w == 0) != (*h == 0) || (*w != 0 && (*w < 16 || *h < 16)))
            return "box is WIDTHxHEIGHT (16 to 16384 each), or 0x0 for the source's size";
        m.boxWidth = *w;
        m.boxHeight = *h;
        return {};
    }
    case kDepth:
        if (value == "8" || value == "10") {
            m.depth = value == "8" ? 8 : 10;
            return {};
        }
        return "depth is 8 or 10";
    case kAbitrate:
        if (auto n = number(value, 0, 1536)) {
            m.audioKbps = *n;
            return {};
        }
        return "abitrate is a whole number of kbit/s from 0 to 1536";
    // kKeyCount is only the count, never a key read from the file; it falls through to "unknown
    // key".
    case kKeyCount:
        break;
    }
    return "unknown key";
}

// What a whole profile must hold together; empty when it does.
std::string checkWhole(const OutputProfile& p, const std::array<bool, kKeyCount>& seen)
{
    // A profile with any refused value is marked bad and never gets here, so "seen" means given
    // with a valid value.
    for (int k = 0; k < kKeyCount; ++k)
        if (!seen[k] && k != kDescription)
            return std::string("the profile has no ") + kKeyNames[k];
    const ModernSettings& m = p.modern;
    const bool audioContainer = oneOf(kAudioContainers, m.container);
    // The container and "video none" must agree both ways: mp3 with libx264 is refused, and so is
    // mp4 with video none.
    if (audioContainer != (m.video == "none"))
        return audioContainer ? "container " + m.container + " takes sound only: video must be none"
                              : "video none needs a sound-only container (m4a, mp3, opus, flac or wav)";
    if (m.audio == "none" && m.video == "none")
        return "the profile keeps neither picture nor sound";
    // What each encoder takes, as acm checks it: a profile it would refuse is refused here, at once.
    if (m.video == "libx264" || m.video == "libx265") {
        constexpr std::array kNames = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                       "medium",    "slow",      "slower",   "veryslow", "placebo"};
        if (!oneOf(kNames, m.preset))
            return "preset \"" + m.preset + "\" is not one of " + m.video + "'s (ultrafast ... placebo)";
        if (m.crf > 51)
            return "crf " + std::to_string(m.crf) + " is past " + m.video + "'s 51";
    } else if (m.video == "libsvtav1" || m.video == "libvpx-vp9") {
        // vp9 takes negative presets: "-3" passes, while "fast" fails because it is not a number
        // at all.
        const int low = m.video == "libsvtav1" ? 0 : -8;
        const int top = m.video == "libsvtav1" ? 13 : 8;
        if (!number(m.preset, low, top))
            return "preset for " + m.video + " is a number from " + std::to_string(low) + " to " + std::to_string(top);
    }
    // A lossy sound encoder needs a rate: aac with abitrate 0 is refused. Any name not listed here
    // counts as lossy too.
    if (m.audio != "none" && m.audio != "copy" && m.audio != "flac" && m.audio != "pcm_s16le" && m.audioKbps == 0)
        return "abitrate 0 is for lossless, PCM or copied sound; " + m.audio + " needs a bit rate";
    return {};
}

// Reads a profile file line by line: a [section] line ends the profile or format before it, a
// key = value line belongs to the section it stands in. A profile is added to its format once it is
// whole, at the next section or the end of the file.
class ProfileFileReader
{
public:
    // The caller has already trimmed the line, so a comment sign is only recognised as its first
    // character after leading blanks.
    void readLine(int lineNo, std::string_view line)
    {
        if (line.empty() || line.front() == '#' || line.front() == ';')
            return;
        if (line.front() == '[') {
            // Closes whatever section was open (checking and adding a profile, or dropping an
            // untitled format) before the new one starts.
            endProfile();
            endFormat(lineNo);
            startSection(lineNo, line);
            return;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            problem(lineNo, "a line that is neither a [section] nor key = value");
            return;
        }
        // Split at the first "=", so a value may itself hold "=".
        const std::string key(trim(line.substr(0, eq)));
        const std::string_view value = trim(line.substr(eq + 1));
        // After an unknown section, each of its key lines is reported on its own.
        if (m_section == Section::Format)
            formatKey(lineNo, key, value);
        else if (m_section == Section::Profile)
            profileKey(lineNo, key, value);
        else
            problem(lineNo, "\"" + key + "\" outside any [format] or [profile]");
    }

    // `lineNo`: the line after the last one.
    ParsedProfileFile finish(int lineNo)
    {
        // Closes the last section just as a section line would; without this the file's last
        // profile would never be added.
        endProfile();
        endFormat(lineNo);
        return std::move(m_out);
    }

    // Public so that ParseProfileFile can report an oversized file before any line is read.
    void problem(int line, std::string message) { m_out.problems.push_back({line, std::move(message)}); }

private:
    enum class Section { None, Format, Profile };

    void startSection(int lineNo, std::string_view line)
    {
        // Only exact, lower-case headers are taken: "[ format ]" or "[Format]" is an unknown
        // section.
        if (line == "[format]") {
            m_section = Section::Format;
            m_formatTitled = false;
            // formats, formatLines and profileLines grow together and stay index for index;
            // endFormat pops all three together.
            m_out.formats.push_back({});
            m_out.formatLines.push_back(lineNo);
            m_out.profileLines.emplace_back();
        } else if (line == "[profile]") {
            m_section = Section::Profile;
            m_profile = OutputProfile();
            m_seen = {};
            m_profileLine = lineNo;
            m_profileBad = false;
            // Marked bad so endProfile never reaches formats.back() while formats is empty.
            if (m_out.formats.empty()) {
                problem(lineNo, "a [profile] before any [format]");
                m_profileBad = true;
            }
        } else {
            m_section = Section::None;
            problem(lineNo, "unknown section " + std::string(line) + " (only [format] and [profile])");
        }
    }

    void formatKey(int lineNo, const std::string& key, std::string_view value)
    {
        if (key != "title") {
            problem(lineNo, "a [format] has only a title, not \"" + key + "\"");
        } else if (m_formatTitled) {
            problem(lineNo, "the format's title is given twice");
        } else if (value.empty() || value.size() > kMaxNameBytes || !isPlainText(value)) {
            problem(lineNo, "a title is 1 to 120 characters of plain text");
        } else {
            m_out.formats.back().title = value;
            m_formatTitled = true;
        }
    }

    void profileKey(int lineNo, const std::string& key, std::string_view value)
    {
        // Comparing each const char* name with the std::string key compares the text.
        const auto known = std::find(kKeyNames.begin(), kKeyNames.end(), key);
        std::string why;
        if (known == kKeyNames.end()) {
            why = "unknown key \"" + key + "\"";
        } else if (m_seen[known - kKeyNames.begin()]) {
            why = "\"" + key + "\" is given twice";
        } else {
            const Key k = static_cast<Key>(known - kKeyNames.begin());
            m_seen[k] = true;
            why = setValue(m_profile, k, value);
        }
        if (!why.empty()) {
            problem(lineNo, why);
            // One bad key drops the whole profile; endProfile then leaves it out without another
            // message.
            m_profileBad = true;
        }
    }

    void endProfile()
    {
        if (m_section != Section::Profile || m_profileBad)
            return;
        if (std::string why = checkWhole(m_profile, m_seen); !why.empty()) {
            // The fault is put on the [profile] line, prefixed with the name when one was read.
            problem(m_profileLine, (m_profile.name.empty() ? why : "profile \"" + m_profile.name + "\": " + why));
            return;
        }
        auto& rows = m_out.formats.back().rows;
        // Within one format of one file the first profile of a name is kept and later ones are
        // refused.
        if (std::any_of(rows.begin(), rows.end(), [&](const OutputProfile& r) { return r.name == m_profile.name; })) {
            problem(m_profileLine,
                    "profile \"" + m_profile.name + "\" appears twice in \"" + m_out.formats.back().title + "\"");
            return;
        }
        rows.push_back(m_profile);
        // Pushed with the row so that profileLines[f][r] stays the line of rows[r].
        m_out.profileLines.back().push_back(m_profileLine);
    }

    void endFormat(int line)
    {
        // Only a format still open with no title is dropped; from readLine the problem is put on
        // the next section's line, from finish on the line after the last.
        if (m_section == Section::Format && !m_formatTitled) {
            problem(line, "the [format] above has no title");
            m_out.formats.pop_back();
            m_out.formatLines.pop_back();
            m_out.profileLines.pop_back();
        }
    }

    ParsedProfileFile m_out;
    Section m_section = Section::None;
    OutputProfile m_profile;
    // Which keys the current profile has given, indexed by Key.
    std::array<bool, kKeyCount> m_seen{};
    int m_profileLine = 0;
    bool m_profileBad = false;
    bool m_formatTitled = false;
};

} // namespace

ParsedProfileFile ParseProfileFile(std::string_view text)
{
    ProfileFileReader reader;
    // An oversized file yields no formats, only this one problem; finish has no section to close.
    if (text.size() > kMaxFileBytes) {
        reader.problem(1, "the file is larger than 1 MiB");
        return reader.finish(0);
    }
    // A UTF-8 byte order mark is skipped so that the first line can still be a section.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    int lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        // Lines are numbered from 1; a final line without "\n" is still read, and a trailing "\n"
        // adds no empty line.
        reader.readLine(++lineNo, trim(text.substr(pos, end - pos)));
        pos = end + 1;
    }
    // lineNo + 1 is the line after the last, where an untitled last format is reported.
    return reader.finish(lineNo + 1);
}

std::string FormatProfileEntry(const std::string& formatTitle, const OutputProfile& p)
{
    const ModernSettings& m = p.modern;
    // Each entry repeats its [format] header, so a user's file may hold many blocks of the same
    // title; LoadProfileFiles merges them by title.
    std::string text = "\n[format]\ntitle = " + formatTitle + "\n\n[profile]\n";
    auto add = [&](const char* key, const std::string& value) { text += std::string(key) + " = " + value + "\n"; };
    add("name", p.name);
    if (!p.description.empty())
        add("description", p.description);
    add("container", m.container);
    add("video", m.video);
    add("crf", std::to_string(m.crf));
    add("preset", m.preset);
    add("box", std::to_string(m.boxWidth) + "x" + std::to_string(m.boxHeight));
    add("depth", std::to_string(m.depth));
    add("audio", m.audio);
    add("abitrate", std::to_string(m.audioKbps));
    // What cannot be read back as written (a line break in the name, blanks around it) is not written.
    const ParsedProfileFile back = ParseProfileFile(text);
    if (!back.problems.empty() || back.formats.size() != 1 || back.formats[0].title != formatTitle ||
        back.formats[0].rows.size() != 1 || back.formats[0].rows[0] != p)
        return {};
    return text;
}

std::string CheckProfileEncoders(const OutputProfile& profile,
                                 const std::function<bool(const std::string&)>& hasEncoder)
{
    const ModernSettings& m = profile.modern;
    for (const auto& [encoder, known] :
         {std::pair{&m.video, oneOf(kVideoEncoders, m.video)}, std::pair{&m.audio, oneOf(kAudioEncoders, m.audio)}}) {
        // Copy and none need no encoder.
        if (*encoder == "copy" || *encoder == "none")
            continue;
        // The system is asked first, so an encoder that is both missing and unknown is reported as
        // missing.
        if (!hasEncoder(*encoder))
            return "profile \"" + profile.name + "\" needs the encoder \"" + *encoder +
                   "\", which this system's ffmpeg lacks";
        if (!known)
            return "profile \"" + profile.name + "\" names the encoder \"" + *encoder +
                   "\", which this program cannot drive";
    }
    return {};
}

bool FfmpegHasEncoder(const std::string& name)
{
    // A null result means this ffmpeg build has no encoder of that name.
    return avcodec_find_encoder_by_name(name.c_str()) != nullptr;
}

std::vector<std::string> LoadProfileFiles(const std::string& programFile, const std::string& userFile,
                                          const std::function<bool(const std::string&)>& hasEncoder)
{
    std::vector<std::string> problems;
    auto note = [&](const std::string& file, int line, const std::string& message) {
        problems.push_back(file + ":" + std::to_string(line) + ": " + message);
    };
    // A profile whose encoder is missing would fail every file: it is left out where it stands.
    auto dropMissingEncoders = [&](const std::string& file, ParsedProfileFile& parsed) {
        for (std::size_t f = 0; f < parsed.formats.size(); ++f) {
            auto& rows = parsed.formats[f].rows;
            auto& lines = parsed.profileLines[f];
            // Walks backwards so erasing a row does not shift any row still to be visited; rows
            // and their lines are erased together to stay parallel.
            for (std::size_t r = rows.size(); r-- > 0;) {
                if (std::string why = CheckProfileEncoders(rows[r], hasEncoder); !why.empty()) {
                    note(file, lines[r], why);
                    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(r));
                    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(r));
                }
            }
        }
    };

    std::vector<QualityFormat> formats;
    const std::string shipped = ReadRegularFile(programFile);
    if (shipped.empty()) {
        note(programFile, 0, "missing or empty; the quality-based formats are left out");
    } else {
        ParsedProfileFile parsed = ParseProfileFile(shipped);
        for (const auto& p : parsed.problems)
            note(programFile, p.line, p.message);
        // Any parse problem in the program's file drops all of its formats, while a missing
        // encoder drops only that row.
        if (parsed.problems.empty()) {
            dropMissingEncoders(programFile, parsed);
            formats = std::move(parsed.formats);
        } else {
            note(programFile, parsed.problems.front().line, "damaged; the quality-based formats are left out");
        }
    }

    // The user's file is read only when the program's file gave formats; its profiles can only
    // join formats the program defines.
    if (!formats.empty()) {
        if (const std::string own = ReadRegularFile(userFile); !own.empty()) {
            ParsedProfileFile parsed = ParseProfileFile(own);
            for (const auto& p : parsed.problems)
                note(userFile, p.line, p.message);
            // Profiles the parser refused are already left out; the rest of the user's file still
            // merges.
            dropMissingEncoders(userFile, parsed);
            for (std::size_t f = 0; f < parsed.formats.size(); ++f) {
                QualityFormat& added = parsed.formats[f];
                auto format = std::find_if(formats.begin(), formats.end(),
                                           [&](const QualityFormat& q) { return q.title == added.title; });
                if (format == formats.end()) {
                    note(userFile, parsed.formatLines[f], "no format \"" + added.title + "\" for its profiles");
                    continue;
                }
                for (std::size_t r = 0; r < added.rows.size(); ++r) {
                    OutputProfile& row = added.rows[r];
                    // Checked against rows merged so far, including earlier user blocks, so the
                    // first profile of a name wins.
                    if (FindRowByName({format->title, 0, format->rows}, row.name) >= 0)
                        note(userFile, parsed.profileLines[f][r],
                             "profile \"" + row.name + "\" is already in \"" + added.title + "\"");
                    else
                        format->rows.push_back(std::move(row));
                }
            }
        }
    }
    // A format whose rows were all dropped is removed rather than shown empty.
    std::erase_if(formats, [](const QualityFormat& f) { return f.rows.empty(); });
    SetQualityFormats(std::move(formats));
    return problems;
}

bool SaveUserProfile(const std::string& userFile, const std::string& formatTitle, const OutputProfile& profile,
                     std::string* error)
{
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    const std::string entry = FormatProfileEntry(formatTitle, profile);
    if (entry.empty())
        return fail("The profile cannot be saved as \"" + profile.name + "\": give it a name of one line.");
    // The table holds the formats as loaded; a name taken there is refused before the file is
    // touched.
    if (const int f = FindFormatByTitle(formatTitle); f >= 0 && FindRowByName(OutputFormats()[f], profile.name) >= 0)
        return fail("\"" + formatTitle + "\" already has a profile named \"" + profile.name + "\".");
    // The file is checked as well, since it may hold names the table lacks, such as profiles left
    // out at load.
    std::string text = ReadRegularFile(userFile);
    for (const QualityFormat& format : ParseProfileFile(text).formats)
        if (format.title == formatTitle && std::any_of(format.rows.begin(), format.rows.end(),
                                                       [&](const OutputProfile& r) { return r.name == profile.name; }))
            return fail("\"" + formatTitle + "\" already has a profile named \"" + profile.name + "\".");
    // A new file starts with a comment; an existing one gets a final line end so its last line is
    // not joined to the entry.
    if (text.empty())
        text = "# Profiles saved from Zem Video Converter's profile editor (\"Save as...\").\n";
    else if (text.back() != '\n')
        text += '\n';
    text += entry;
    std::string why;
    if (!ReplaceFileText(userFile, text, &why))
        return fail("The profile could not be saved.\n" + why);
    return true;
}

std::string UserProfileFilePath()
{
    const std::string folder = DataFolder();
    return folder.empty() ? std::string() : folder + kUserProfileFileName;
}

std::vector<std::string> LoadProgramProfileFiles()
{
    return LoadProfileFiles(AppFolder() + kProfileFileName, UserProfileFilePath());
}

std::string ReportProfileProblems(const std::vector<std::string>& problems)
{
    std::string text = "Some output profiles could not be read:\n";
    // Every problem goes to the trace, but only the first six reach the message: nine problems
    // show six lines and "and 3 more".
    constexpr std::size_t kShown = 6;
    for (std::size_t i = 0; i < problems.size(); ++i) {
        TraceWrite(("Profiles: " + problems[i] + "\r\n").c_str());
        if (i < kShown)
            text += problems[i] + "\n";
    }
    if (problems.size() > kShown)
        text += "and " + std::to_string(problems.size() - kShown) + " more";
    if (const std::string trace = TraceFilePath(); !trace.empty())
        text += "\nThe trace file " + trace + " lists them all.";
    return text;
}
