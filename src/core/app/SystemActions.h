#pragma once
// What the program does to the machine outside its own windows. The desktop-facing actions go
// through the replaceable backend of SystemBackend.h, so no test ever powers the machine off, opens a
// browser or a file manager.

#include "app/SystemBackend.h"

#include <string>
#include <vector>

// "%02d:%02d:%02d"; hours are not limited to two digits. False when `out` is null.
bool FormatHms(long long seconds, std::string* out);
std::string FormatHms(long long seconds);

// Creates the folder and its missing parents. 1 when the last folder was created now, else 0
// (already there, empty path, or not creatable).
int MakeFolderPath(const std::string& path);
// Deletes a folder's files and sub-folders, then the folder. Symbolic links are removed, never
// followed. True when the folder itself was removed.
bool DeleteFolderTree(const std::string& path);

// True when both paths name the same file: the same inode when both exist (hard links too), else the
// same path once links, "." and ".." are resolved.
bool IsSameFile(const std::string& a, const std::string& b);
// True for a regular file with at least one byte: how a conversion is judged.
bool IsNonEmptyFile(const std::string& path);

// "Unable to open hyperlink:\n\n" followed by the message for a shell-style result code.
std::string HyperlinkErrorText(int code);

// The browser fallback: a desktop entry's Exec line cut at its URL placeholder, then the address.
// Returns the argument vector to start (empty when the Exec line is empty).
std::vector<std::string> BrowserCommandFromExec(const std::string& execLine, const std::string& address);
void OpenFolder(const std::string& path);
void OpenWebPage(const std::string& address);
// Opens the address, falling back to the default browser's own command. Returns a value greater
// than 32 on success, else a shell-style error code (see HyperlinkErrorText).
int OpenInBrowser(const std::string& address);
// Opens the help page of the program folder, with the browser fallback of OpenInBrowser; returns
// its result (32 or less: the page did not open, see HyperlinkErrorText).
int ShowHelp();
// The help page's file in the program folder, for a user who must open it by hand.
std::string HelpFilePath();
// Power-off request at the end of a run; returns whether it was accepted.
bool ShutdownComputer();

// Keeps the screen saver and idle power saving off for its lifetime; released exactly once.
class CDisableScreenSave
{
public:
    CDisableScreenSave();
    virtual ~CDisableScreenSave();
    CDisableScreenSave(const CDisableScreenSave&) = delete;
    CDisableScreenSave& operator=(const CDisableScreenSave&) = delete;

private:
    unsigned m_cookie = 0;
};

// Every vendor address lives here. The vendor pages ship in the program folder so every link works
// offline.
std::string HomePageAddress();
// The home page of a given program folder (for pages written beside output files).
std::string HomePageAddressIn(const std::string& programFolder);
std::string SupportPageAddress();
std::string FaqPageAddress();
std::string ToolsPageAddress();
std::string SupportEmail();
