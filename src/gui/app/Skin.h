#pragma once
// The program's look: a Qt style sheet kept in the skin file "corona.smf" of the program folder.
// A missing or unreadable skin file leaves the standard look; nothing is reported.

#include <QString>

// Prepares the skin for the calling thread (the conversion worker calls it too; nothing to do there).
void SkinInit(const QString& title);
// Reads the skin file; false when it cannot be read.
bool SkinLoadFile(const QString& path);
// Applies the loaded skin to every dialog of the application (GUI thread).
bool SkinSelectDialog(const QString& objectName);
// Drops the skin and restores the standard look.
void SkinRelease();
