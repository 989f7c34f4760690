#pragma once
// Which files the program offers and takes as media: the Add File dialog's filter, and what a drop or
// a folder handed over adds. GUI thread only (file names in the file system's encoding, FileNames.h).

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The Add File dialog's filter: the program's own entries, each followed by its patterns in the form
// the file dialog parses, for a dialog that hides that group (FileDialog's open dialogs do).
QString AddFileFilter();
// What a drop adds: the local files as they are, and the media files directly in a dropped folder
// (by name, not from sub-folders); anything else is left out.
QStringList MediaFilesToAdd(const QList<QUrl>& urls);
// The same for names (see FileNames.h): each existing file, and the media files of each folder.
QStringList MediaFilesIn(const QStringList& names);
