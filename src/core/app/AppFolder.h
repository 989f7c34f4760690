#pragma once
// The program folder (the executable's folder, trailing "/") and the folder for the files the
// program writes (option.ini, the trace, scripts, YT/): the program folder when it is writable and
// the user's own, else $XDG_DATA_HOME/zem-video-converter/ (by default under the home folder, or
// under $XDG_RUNTIME_DIR when there is no home). Never a shared folder such as /tmp: a data folder
// that belongs to someone else or that others may write into is refused. Set once at start-up; read
// from any thread afterwards.

#include <string>
#include <string_view>

// Sets the program folder from the executable's path (argv[0] or /proc/self/exe when empty).
void InitAppFolder(const std::string& executablePath = {});
// Overrides both folders (tests, and a program folder that is not writable).
void SetAppFolders(const std::string& programFolder, const std::string& dataFolder);
// Copies the program folder into `out`; false when `out` is null or the folder is still unknown.
bool GetAppFolder(std::string* out);
std::string AppFolder();
// Folder for the files the program writes, trailing "/"; created (private to the user) when missing.
// Empty when there is none or it is refused (checked once, at the first call after the folders are
// set); DataFolderProblem() then says why, and a front end must not go on.
std::string DataFolder();
// A sentence for the user on why there is no data folder; empty when there is one.
std::string DataFolderProblem();
// The user's home folder: $HOME when it is an absolute path, else the password database's; empty
// when neither is known.
std::string UserHomeFolder();
// The destination when none is stored, trailing "/": the program folder when this user may keep
// files there (as the data folder), else the user's videos folder ($XDG_VIDEOS_DIR, else the one that
// ~/.config/user-dirs.dirs names, else ~/Videos), created when missing. Empty without a home folder.
std::string DefaultDestination();
// The folder that a user-dirs.dirs text gives for `key` (XDG_VIDEOS_DIR="$HOME/Videos"): "$HOME"
// at its start stands for `home`, backslash escapes the next character. Empty when the key is
// missing, the value is not an absolute path, or it is the home folder itself (which means unset).
std::string UserDirsFolder(std::string_view text, std::string_view key, const std::string& home);
// Folder with exactly one trailing "/" ("/srv/out//" and "/srv/out" give "/srv/out/"); empty stays empty.
std::string WithTrailingSlash(std::string folder);
