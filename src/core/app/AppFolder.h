#pragma once
// The program folder (the executable's folder, trailing "/") and the folder for the files the
// program writes (option.ini, zem.dbg, zem.avs, YT/): the program folder when writable, else
// $XDG_DATA_HOME/zem-video-converter/. Set once at start-up; read from any thread afterwards.

#include <string>

// Sets the program folder from the executable's path (argv[0] or /proc/self/exe when empty).
void InitAppFolder(const std::string& executablePath = {});
// Overrides both folders (tests, and a program folder that is not writable).
void SetAppFolders(const std::string& programFolder, const std::string& dataFolder);
// Copies the program folder into `out`; false when `out` is null or the folder is still unknown.
bool GetAppFolder(std::string* out);
std::string AppFolder();
// Folder for the files the program writes, trailing "/"; created when missing.
std::string DataFolder();
