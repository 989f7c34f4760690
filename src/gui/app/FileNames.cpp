/*
 * Converts raw file-name bytes to QString and back without loss. Valid UTF-8 is decoded; each byte
 * that is not part of a valid sequence becomes U+DC80..U+DCFF (kEscapeBase plus the byte), and
 * FileNameToBytes turns those units back into the same byte. The other helpers use this pair to
 * reach stat, opendir and readdir with the exact bytes, so names that are not valid UTF-8 still
 * work.
 */
#include "app/FileNames.h"

#include <QDir>
#include <QUrl>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

// Only bytes 0x80..0xFF are ever escaped, since ASCII always decodes.
constexpr char16_t kEscapeBase = 0xDC00; // + the byte (0x80..0xFF)

// Length of the valid UTF-8 sequence starting at `at`, and its code point; 0 when the bytes there
// are not one (stray continuation byte, overlong form, encoded surrogate, beyond U+10FFFF, cut off).
int Utf8Sequence(const QByteArray& bytes, qsizetype at, char32_t* point)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    int length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        *point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Example: C3 A9 starts with value 0x03, then (0x03 << 6) | 0x29 = 0xE9, length 2.
        value = (value << 6) | (next & 0x3F);
    }
    // `least` rejects overlong forms; for example E0 80 80 decodes to 0, below 0x800.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *point = value;
    return length;
}

void AppendUtf8(QByteArray& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

QString FileNameFromBytes(const QByteArray& bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t point = 0;
        const int length = Utf8Sequence(bytes, at, &point);
        if (length == 0) {
            // A lone byte 0xFF becomes U+DCFF; scanning resumes at the next byte, so each bad byte
            // costs exactly one unit.
            name += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        // Unit by unit: Qt's converters would drop a U+FEFF as a byte order mark.
        if (QChar::requiresSurrogates(point)) {
            name += QChar(QChar::highSurrogate(point));
            name += QChar(QChar::lowSurrogate(point));
        } else {
            name += QChar(static_cast<char16_t>(point));
        }
        at += length;
    }
    return name;
}

QByteArray FileNameToBytes(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size() && QChar::isLowSurrogate(name[i + 1].unicode())) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, name[i + 1].unicode()));
            ++i;
        } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            bytes += static_cast<char>(unit - kEscapeBase);
        } else if (QChar::isSurrogate(unit)) {
            AppendUtf8(bytes, 0xFFFD); // no byte stands behind it
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QString FileNameFromUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    // Percent-decoding yields the raw bytes of the path, which then go through the same escape
    // mapping; non-local URLs give an empty name.
    return FileNameFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

bool FileNameIsFolder(const QString& name)
{
    struct stat st = {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(FileNameToBytes(name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileNameExists(const QString& name)
{
    struct stat st = {};
    return ::stat(FileNameToBytes(name).constData(), &st) == 0;
}

QStringList FilesInFolder(const QString& folder, const QStringList& patterns)
{
    QStringList files;
    const QByteArray path = FileNameToBytes(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return files;
    // Hidden entries are skipped, and "." and ".." with them.
    const QString prefix = folder.endsWith('/') ? folder : folder + '/';
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = FileNameFromBytes(QByteArray(entry->d_name));
        // Hidden files are no more offered than in the file dialog.
        // Matched as text with the stray bytes as replacement marks: the pattern matcher refuses
        // strings that are not valid UTF-16.
        if (name.startsWith('.') || !QDir::match(patterns, QString::fromUtf8(entry->d_name)))
            continue;
        struct stat st = {};
        const QString full = prefix + name;
        // An entry is kept only if stat succeeds and shows a regular file, after following links.
        if (::stat(FileNameToBytes(full).constData(), &st) == 0 && S_ISREG(st.st_mode))
            files << full;
    }
    ::closedir(dir);
    // Sorted case-insensitively, so the order does not depend on readdir.
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return files;
}
