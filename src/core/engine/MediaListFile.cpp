/*
 * Saves and restores the media list as text: a header with the list version, one "row key=value
 * ..." line per row, and an end line giving the row count and a checksum of everything before it.
 * VisitRow names each row field once and is driven by RowWriter for FormatMediaList and by
 * RowReader for ParseMediaList, so both sides share one key list. State, and for a converting row
 * its output, stem and claim, are handled outside it. Parsing refuses the whole file at its first
 * fault, sorting it into cut short, damaged or newer. Saving renames a synced temporary copy over
 * the file, and SetAsideMediaListFile moves an unreadable file aside without replacing anything.
 */
#include "engine/MediaListFile.h"

#include "app/PercentEncode.h"
#include "app/UserFileMode.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kMagic = "zem-media-list ";
// Upper bound on a decoded text field; a longer one makes its row fail to read.
constexpr std::size_t kMaxTextBytes = 4096;

// Each byte is xored in and then multiplied, so the hash depends on byte order as well as content;
// the end line stores it as 16 hex digits (Hex64).
std::uint64_t Fnv1a(std::string_view bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

std::string Hex64(std::uint64_t v)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

template <typename T> bool ReadNumber(std::string_view text, T* value)
{
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    // The whole text must be the number: "12" reads, while "12a", " 12" and "" do not. For
    // floating types a non-finite result such as "inf" is refused as well.
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    if constexpr (std::is_floating_point_v<T>)
        return std::isfinite(*value);
    return true;
}

template <typename T> std::string WriteNumber(T value)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    // On failure the field is written as "0", so the row still reads back.
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// A mark as the list's cells hold it: digits and colons, or nothing.
bool IsMarkText(const std::string& s)
{
    // Longer marks are refused even when made only of digits and colons.
    if (s.size() > kMaxMarkChars)
        return false;
    for (const char c : s)
        if (!(c == ':' || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// One pass over a row's fields serves both directions, so the writer and the reader never disagree
// on a key.
template <typename Visitor> void VisitRow(Visitor& v, MediaListRow& row)
{
    // Keys must stay unique and must differ from "state", "output", "stem" and "claim", which
    // FormatMediaList appends after this pass; SplitRow refuses any key seen twice.
    MediaItem& item = row.item;
    MediaDesc& s = item.source;
    v.text("path", item.srcPath);
    v.text("label", row.label);
    v.flag("checked", row.checked);
    v.text("start", row.start);
    v.text("end", row.end);
    v.number("percent", row.percent);
    v.number("video", item.hasVideo);
    v.number("audio", item.hasAudio);
    v.number("detector", item.probedByDetector);
    v.number("f.size", row.fileSize);
    v.number("f.mtime", row.fileModifiedNs);
    v.text("s.vcodec", s.videoCodec);
    v.text("s.title", s.title);
    v.number("s.vbitrate", s.videoBitrate);
    v.number("s.fps", s.frameRate);
    v.number("s.duration", s.duration);
    v.text("s.aspect", s.aspect);
    v.number("s.width", s.width);
    v.number("s.height", s.height);
    v.number("s.variant", s.variant);
    v.text("s.acodec", s.audioCodec);
    v.number("s.abitrate", s.audioBitrate);
    v.number("s.rate", s.sampleRate);
    v.number("s.channels", s.channels);
    v.number("s.aduration", s.audioDuration);
    v.number("s.volume", s.volume);
    v.text("s.author", s.author);
    v.text("s.album", s.album);
    v.text("s.copyright", s.copyright);
    v.text("s.comment", s.comment);
}

struct RowWriter
{
    std::string line = "row";
    // SplitRow cuts at every space and at a token's first '=', so a written value must hold no
    // space and a key no '='.
    void put(const char* key, const std::string& value)
    {
        line += ' ';
        line += key;
        line += '=';
        line += value;
    }
    void text(const char* key, const std::string& value) { put(key, PercentEncode(value)); }
    void flag(const char* key, bool value) { put(key, value ? "1" : "0"); }
    template <typename T> void number(const char* key, T value) { put(key, WriteNumber(value)); }
};

struct RowReader
{
    const std::map<std::string_view, std::string_view>& fields;
    // Once false it stays false. A key that is absent leaves its field unchanged.
    bool ok = true;

    const std::string_view* find(const char* key) const
    {
        const auto it = fields.find(key);
        return it == fields.end() ? nullptr : &it->second;
    }
    void text(const char* key, std::string& value)
    {
        if (const auto* raw = find(key))
            ok = ok && PercentDecode(*raw, &value) && value.size() <= kMaxTextBytes;
    }
    void flag(const char* key, bool& value)
    {
        if (const auto* raw = find(key)) {
            ok = ok && (*raw == "0" || *raw == "1");
            // A bad flag still sets the value, but ok turns false and the row is refused.
            value = *raw == "1";
        }
    }
    template <typename T> void number(const char* key, T& value)
    {
        if (const auto* raw = find(key))
            ok = ok && ReadNumber(*raw, &value);
    }
};

const char* StateName(MediaListRow::State state)
{
    switch (state) {
    case MediaListRow::State::Done:
        return "done";
    case MediaListRow::State::Converting:
        return "converting";
    case MediaListRow::State::Ready:
        // Ready, and any value not named above, are written as "ready".
        break;
    }
    return "ready";
}

std::string FormatClaim(const FileStamp& s)
{
    // Five comma-separated integers in the order ParseClaim reads them: device, inode, size,
    // modification time and change time.
    return WriteNumber(static_cast<unsigned long long>(s.device)) + "," +
           WriteNumber(static_cast<unsigned long long>(s.inode)) + "," + WriteNumber(static_cast<long long>(s.size)) +
           "," + WriteNumber(s.modifiedNs) + "," + WriteNumber(s.changedNs);
}

bool ParseClaim(std::string_view text, FileStamp* s)
{
    std::string_view parts[5];
    for (int i = 0; i < 5; ++i) {
        const std::size_t comma = text.find(',');
        // The first four parts must each end at a comma and the fifth must not: "1,2,3,4,5" reads,
        // while "1,2,3,4" and "1,2,3,4,5,6" fail.
        if ((comma == std::string_view::npos) != (i == 4))
            return false;
        parts[i] = text.substr(0, comma);
        text = i == 4 ? std::string_view() : text.substr(comma + 1);
    }
    unsigned long long device = 0, inode = 0;
    long long size = 0;
    // A negative size is refused; s may already be partly written when false is returned.
    if (!ReadNumber(parts[0], &device) || !ReadNumber(parts[1], &inode) || !ReadNumber(parts[2], &size) ||
        !ReadNumber(parts[3], &s->modifiedNs) || !ReadNumber(parts[4], &s->changedNs) || size < 0)
        return false;
    s->exists = true;
    s->device = static_cast<dev_t>(device);
    s->inode = static_cast<ino_t>(inode);
    s->size = static_cast<off_t>(size);
    return true;
}

// "row k=v k=v ..." into its fields; false for a line that is not one.
bool SplitRow(std::string_view line, std::map<std::string_view, std::string_view>* fields)
{
    if (line.substr(0, 4) != "row ")
        return false;
    line.remove_prefix(4);
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        const std::string_view token = line.substr(0, space);
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        const std::size_t eq = token.find('=');
        // An empty key, a token without '=' (which also catches two spaces in a row) or a trailing
        // space makes the line unreadable; an empty value such as "title=" is allowed. The views
        // point into line, which must outlive fields.
        if (eq == 0 || eq == std::string_view::npos || (space != std::string_view::npos && line.empty()))
            return false;
        if (!fields->emplace(token.substr(0, eq), token.substr(eq + 1)).second)
            return false; // a key twice
    }
    return true;
}

bool ReadRow(std::string_view line, MediaListRow* row, std::string* why)
{
    std::map<std::string_view, std::string_view> fields;
    if (!SplitRow(line, &fields)) {
        *why = "a row that does not read";
        return false;
    }
    // Only path and state are required; every other missing key keeps the field's default.
    for (const char* key : {"path", "state"}) {
        if (!fields.count(key)) {
            *why = std::string("a row without ") + key;
            return false;
        }
    }
    RowReader reader{fields};
    VisitRow(reader, *row);
    const std::string& path = row->item.srcPath;
    // fileSize may be -1 but no lower, percent must lie in 0..100, and the path may not be empty,
    // longer than kMaxPathChars or hold a zero byte.
    if (!reader.ok || path.empty() || path.size() > kMaxPathChars || path.find('\0') != std::string::npos ||
        !IsMarkText(row->start) || !IsMarkText(row->end) || row->percent < 0 || row->percent > 100 ||
        row->fileSize < -1) {
        *why = "a row with a value out of place";
        return false;
    }
    const std::string_view state = fields["state"];
    if (state == "ready") {
        row->state = MediaListRow::State::Ready;
    } else if (state == "done") {
        row->state = MediaListRow::State::Done;
    } else if (state == "converting") {
        row->state = MediaListRow::State::Converting;
        std::string claim;
        RowReader more{fields};
        more.text("output", row->output);
        more.text("stem", row->stem);
        // A converting row must name its output, a non-empty stem that the output starts with and
        // extends ("/out/clip" for "/out/clip.mp4"), and a claim that reads.
        if (!more.ok || row->stem.empty() || row->output.size() <= row->stem.size() ||
            row->output.compare(0, row->stem.size(), row->stem) != 0 || !fields.count("claim") ||
            !ParseClaim(fields["claim"], &row->claimed)) {
            *why = "a converting row without its output";
            return false;
        }
    } else {
        *why = "a row in an unknown state";
        return false;
    }
    // done is not stored; it follows from the state alone.
    row->item.done = row->state == MediaListRow::State::Done ? 1 : 0;
    return true;
}

} // namespace

std::string FormatMediaList(const std::vector<MediaListRow>& rows)
{
    std::string text = std::string(kMagic) + std::to_string(kMediaListVersion) + "\n";
    // Each row is copied because VisitRow takes a non-const row for the reader's sake.
    for (MediaListRow row : rows) {
        RowWriter writer;
        VisitRow(writer, row);
        writer.put("state", StateName(row.state));
        if (row.state == MediaListRow::State::Converting) {
            writer.text("output", row.output);
            writer.text("stem", row.stem);
            writer.put("claim", FormatClaim(row.claimed));
        }
        text += writer.line;
        text += '\n';
    }
    // The checksum covers the header and every row line, newlines included, but not the end line
    // itself; ParseMediaList hashes the same span.
    text += "end rows=" + std::to_string(rows.size()) + " sum=" + Hex64(Fnv1a(text)) + "\n";
    return text;
}

MediaListParse ParseMediaList(std::string_view text)
{
    MediaListParse parse;
    // Returns a copy of parse with its rows cleared, so a refused file never yields part of its
    // rows.
    auto fail = [&parse](MediaListParse::Result result, std::string why) {
        parse.result = result;
        parse.reason = std::move(why);
        parse.rows.clear();
        return parse;
    };
    const std::size_t firstEnd = text.find('\n');
    if (firstEnd == std::string_view::npos) {
        // A start of the header alone is a file cut short; anything else is not a list file.
        const std::string_view magic = kMagic;
        // "zem-media" or an empty text counts as cut short; "hello", or a first line more than six
        // bytes longer than the magic, is damaged.
        if (text.size() <= magic.size() + 6 && magic.substr(0, std::min(text.size(), magic.size())) ==
                                                   text.substr(0, std::min(text.size(), magic.size())))
            return fail(MediaListParse::Result::CutShort, "the file ends within its first line");
        return fail(MediaListParse::Result::Damaged, "not a list file");
    }
    const std::string_view header = text.substr(0, firstEnd);
    int version = 0;
    // The version must be the whole rest of the line: "zem-media-list 1" reads, "zem-media-list
    // 1x" does not.
    if (header.substr(0, kMagic.size()) != kMagic || !ReadNumber(header.substr(kMagic.size()), &version) ||
        version < 1)
        return fail(MediaListParse::Result::Damaged, "not a list file");
    if (version > kMediaListVersion)
        return fail(MediaListParse::Result::Newer,
                    "written by a newer version of the program (list version " + std::to_string(version) + ")");

    std::size_t at = firstEnd + 1;
    while (at < text.size()) {
        const std::size_t lineEnd = text.find('\n', at);
        // Every line, the end line included, must close with a newline.
        if (lineEnd == std::string_view::npos)
            return fail(MediaListParse::Result::CutShort, "the file ends within a line");
        const std::string_view line = text.substr(at, lineEnd - at);
        if (line.substr(0, 4) == "end ") {
            std::map<std::string_view, std::string_view> fields;
            std::size_t rows = 0;
            // The same key=value form as a row.
            const std::string asRow = "row " + std::string(line.substr(4));
            // Exactly the keys rows and sum; asRow owns the text that fields points into.
            if (!SplitRow(asRow, &fields) || fields.size() != 2 || !ReadNumber(fields["rows"], &rows))
                return fail(MediaListParse::Result::Damaged, "its last line does not read");
            // Hashes the text up to the start of the end line, the span FormatMediaList hashed.
            if (fields["sum"] != Hex64(Fnv1a(text.substr(0, at))))
                return fail(MediaListParse::Result::Damaged, "its contents do not match their check sum");
            if (rows != parse.rows.size())
                return fail(MediaListParse::Result::Damaged, "it holds another number of rows than it says");
            if (lineEnd + 1 != text.size())
                return fail(MediaListParse::Result::Damaged, "there is more after its last line");
            return parse;
        }
        // Checked before each row is read, so once kMediaListMaxRows rows are in, any further row
        // refuses the file.
        if (parse.rows.size() >= static_cast<std::size_t>(kMediaListMaxRows))
            return fail(MediaListParse::Result::Damaged,
                        "it holds more than " + std::to_string(kMediaListMaxRows) + " rows");
        MediaListRow row;
        std::string why;
        if (!ReadRow(line, &row, &why))
            return fail(MediaListParse::Result::Damaged, why);
        parse.rows.push_back(std::move(row));
        at = lineEnd + 1;
    }
    // Reaching the end of the text without an end line means the file was cut short.
    return fail(MediaListParse::Result::CutShort, "its last line is missing");
}

std::string MediaListFilePath(const std::string& dataFolder)
{
    return dataFolder + "medialist.txt";
}

int SaveMediaListFile(const std::string& path, std::string_view text)
{
    const std::size_t slash = path.rfind('/');
    // The folder keeps its trailing slash; a path without a slash is taken as lying in the current
    // folder ".".
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    // The temporary file sits beside the target, so the rename below stays within one file system
    // and replaces the target in one step; mkostemp replaces the six X's.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = ::fchmod(fd, UserFileMode()) == 0 ? 0 : errno;
    for (std::size_t written = 0; !error && written < text.size();) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that reports no bytes ends the loop with EIO instead of retrying forever; a
        // partial write continues from written.
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            written += static_cast<std::size_t>(n);
    }
    // The contents are synced before the rename, so the name never points at unwritten data.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && std::rename(tmp.c_str(), path.c_str()) != 0)
        error = errno;
    // On any failure the temporary copy is removed and the file at path is left as it was.
    if (error) {
        ::unlink(tmp.c_str());
        return error;
    }
    // Only once the folder is on disk does the rename outlive a power cut.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // A failure to open or sync the folder is not reported: the file itself is already in place.
    return 0;
}

std::string SetAsideMediaListFile(const std::string& path)
{
    // Tries ".unreadable", then ".unreadable-2" up to "-999"; RENAME_NOREPLACE never overwrites an
    // earlier set-aside file.
    for (int n = 1; n <= 999; ++n) {
        const std::string target = path + ".unreadable" + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        // Any error but a taken name, a missing file for one, gives the empty result, as does
        // running out of names.
        if (errno != EEXIST)
            return {};
    }
    return {};
}
