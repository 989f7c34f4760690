#include "app/MediaFileTypes.h"

#include "app/FileNames.h"

namespace {

// The entries of the Add File dialog: the program's own texts and their patterns.
struct FilterEntry
{
    const char* name;
    const char* patterns;
};
constexpr FilterEntry kAddFileFilter[] = {
    {"All files (*.*)", "*.*"},
    {"AVI Files (*.avi)", "*.avi"},
    {"Mpeg files (*.mpg, *.mpeg)", "*.mpg;*.mpeg"},
    {"Windows Media files (*.wmv, *.wma, *.asf)", "*.wmv;*.wma;*.asf"},
    {"Quick Time Files (*.mov, *.qt)", "*.mov; *.qt"},
    {"Real Media Files (*.rm, *.rmvb)", "*.rm;*.rmvb"},
    {"Flash File(*.flv,*.swf)", "*.flv;*.swf"},
    {"MP4(*.mp4,*.m4v)", "*.mp4;*.m4v"},
    {"3GP(*.3gp,*.3gp2)", "*.3gp;*.3gp2"},
};

} // namespace

QString AddFileFilter()
{
    // The file dialog reads the patterns from the last parenthesised group of an entry, separated by
    // blanks; entries whose own text lists them with commas get that group appended.
    QStringList entries;
    for (const auto& entry : kAddFileFilter) {
        QStringList patterns = QString(entry.patterns).split(';', Qt::SkipEmptyParts);
        for (auto& p : patterns)
            p = p.trimmed();
        const QString wanted = patterns.join(' ');
        QString name = entry.name;
        if (!name.endsWith(" (" + wanted + ")"))
            name += " (" + wanted + ")";
        entries << name;
    }
    return entries.join(";;");
}

QStringList MediaFilesToAdd(const QList<QUrl>& urls)
{
    QStringList names;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            names << FileNameFromUrl(url);
    return MediaFilesIn(names);
}

QStringList MediaFilesIn(const QStringList& names)
{
    // The Add File dialog's own patterns, and the other containers and audio files people drop.
    static const QStringList patterns = [] {
        QStringList p;
        for (const auto& entry : kAddFileFilter)
            for (const QString& pattern : QString(entry.patterns).split(';', Qt::SkipEmptyParts))
                if (pattern.trimmed() != "*.*")
                    p << pattern.trimmed();
        p << "*.mkv"
          << "*.webm"
          << "*.ogv"
          << "*.ogg"
          << "*.ts"
          << "*.mts"
          << "*.m2ts"
          << "*.vob"
          << "*.dv"
          << "*.mp3"
          << "*.wav"
          << "*.aac"
          << "*.m4a"
          << "*.flac";
        return p;
    }();
    QStringList files;
    for (const QString& name : names) {
        if (FileNameIsFolder(name))
            files << FilesInFolder(name, patterns);
        else if (FileNameExists(name))
            files << name;
    }
    return files;
}
