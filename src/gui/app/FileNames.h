#pragma once
// File names as the file system keeps them (bytes, UTF-8 by convention but not by rule) in a QString
// and back, without loss. Qt's own conversion turns every byte that is not UTF-8 into U+FFFD, after
// which the name opens nothing. Here UTF-8 is decoded as usual, and each byte that is not part of
// valid UTF-8 becomes one of the code units U+DC80..U+DCFF (a lone surrogate, which valid UTF-8
// never yields), so that the way back gives the same bytes. Such a unit shows as a replacement mark.
// Pure; any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QUrl;

QString FileNameFromBytes(const QByteArray& bytes);
QByteArray FileNameToBytes(const QString& name);

// The path of a local file's URL (whose bytes outside UTF-8 stay percent-encoded in the URL) as
// such a name; empty for a URL that is not a local file.
QString FileNameFromUrl(const QUrl& url);

// Whether `name` is an existing folder / an existing file of any other kind.
bool FileNameIsFolder(const QString& name);
bool FileNameExists(const QString& name);

// The entries of a folder (whole names) that match one of the wildcard patterns, ignoring case,
// sorted by name ignoring case; only plain files (or links to them).
QStringList FilesInFolder(const QString& folder, const QStringList& patterns);
