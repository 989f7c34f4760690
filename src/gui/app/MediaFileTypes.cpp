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
    // The file dialog takes an entry's patterns from its last parenthesised group, blank-separated,
    // and (with HideNameFilterDetails) shows only the text before it: each entry's own text is
    // followed by that group, so the dialog shows the text exactly and filters by our patterns.
    // "*.*" means every file, as the entries were written for; taken literally it would hide the
    // files whose names have no dot.
    QStringList entries;
    for (const auto& entry : kAddFileFilter) {
        QStringList patterns = QString(entry.patterns).split(';', Qt::SkipEmptyParts);
        for (auto& p : patterns) {
            p = p.trimmed();
            if (p == "*.*")
                p = "*";
        }
        entries << QString(entry.name) + " (" + patterns.join(' ') + ")";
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
