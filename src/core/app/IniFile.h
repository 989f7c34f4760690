#pragma once
// A settings file with the private-profile semantics the program has always had: section and key
// names case-insensitive, values trimmed (and read without a pair of matching surrounding quotes),
// missing file/section/key gives the default, integers read as leading decimal digits. Lines the
// program does not know survive a save byte for byte (a UTF-8 byte-order mark included), and a save
// replaces the file atomically (a uniquely named temporary file beside it, then rename). A symbolic
// link of the user's own is followed: the save replaces the link's target and keeps the link.
// Not thread-safe; one owner.

#include <string>
#include <vector>

class IniFile
{
public:
    // Reads `path`; a missing or unreadable file is an empty document.
    explicit IniFile(std::string path);

    std::string getString(const std::string& section, const std::string& key, const std::string& def) const;
    int getInt(const std::string& section, const std::string& key, int def) const;
    bool hasKey(const std::string& section, const std::string& key) const;
    // Sets a key in memory: replaces the key's line in place, or adds it at the end of its section
    // (the section is appended when missing). A line break would inject lines of its own: such a
    // text is refused (false) and the document is left as it was.
    bool setString(const std::string& section, const std::string& key, const std::string& value);
    // Writes the document to a temporary file beside the target and renames it over the target,
    // keeping the target's permissions. A file without any write permission is the user's wish to keep
    // it as it is and is not replaced. False (and the old file untouched) when any step fails; `error`
    // then names the file and the system's reason ("/path/option.ini: Permission denied").
    bool save(std::string* error = nullptr) const;

    const std::string& path() const { return m_path; }
    // Where the next save goes (the document is kept).
    void setPath(std::string path) { m_path = std::move(path); }
    // The whole document as it would be written.
    std::string text() const;

    // Leading decimal digits (optional sign) of `text`, 0 when there are none.
    static int parseInt(const std::string& text);

private:
    struct Line
    {
        std::string text; // without its line end
        std::string end;  // "\n", "\r\n" or "" for a last line without one
    };
    // Index of the section header line, or -1.
    int findSection(const std::string& section) const;
    // Index of the key line inside the section starting at `header`, or -1.
    int findKey(int header, const std::string& key) const;

    std::string m_path;
    std::vector<Line> m_lines;
    std::string m_newline = "\n";
    bool m_byteOrderMark = false;
};

// Whole contents of a regular file (a symbolic link is not followed); empty when it is missing,
// unreadable or anything but a file.
std::string ReadRegularFile(const std::string& path);
// What IniFile::save does, for any text: `text` becomes the whole of `path` atomically, with the
// old file's permissions (the user's umask for a new one), or nothing changes.
bool ReplaceFileText(const std::string& path, const std::string& text, std::string* error = nullptr);
