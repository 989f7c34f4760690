/*
 * Keeps the program folder and the data folder in process-wide globals, set by InitAppFolder or
 * SetAppFolders and read afterwards. DataFolder checks the data folder lazily, at its first call
 * after the folders are set. It creates the folder private to the user when missing, and clears it
 * with a sentence for DataFolderProblem when the folder is not a private one of this user. The
 * file also finds the home folder and the default destination from the XDG variables and
 * user-dirs.dirs, and gives folders exactly one trailing slash.
 */
#include "app/AppFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Guards the four globals below; every function that reads or writes them locks it.
std::mutex g_mutex;
std::string g_programFolder;
std::string g_dataFolder;
std::string g_problem;
bool g_checked = false; // g_dataFolder was created if missing and found safe (or refused: empty)

bool isAbsolute(const char* path)
{
    return path && *path == '/';
}

// Why `folder` must not hold the program's files, or empty when it may: another user could plant
// links or files there, or read what the program keeps.
std::string unsafeReason(const std::string& folder)
{
    struct stat st = {};
    if (::stat(folder.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (st.st_uid != ::geteuid())
        return "it belongs to another user";
    // A group of the user's own (the usual private group) shares nothing.
    if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid()))
        return "other users may write into it";
    return {};
}

bool isUsableProgramFolder(const std::string& folder)
{
    // The folder needs both write and search permission for the program to create files inside it.
    return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0 && unsafeReason(folder).empty();
}

std::string homeFromPasswordDatabase()
{
    // The buffer has a fixed 16 KiB; when getpwuid_r fails for any reason, the result is empty.
    std::vector<char> buffer(16384);
    struct passwd entry = {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        isAbsolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

// Empty when the user has neither a home folder nor a runtime folder.
std::string userDataFolder()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); isAbsolute(xdg))
        base = xdg;
    else if (std::string home = UserHomeFolder(); !home.empty())
        base = WithTrailingSlash(home) + ".local/share";
    else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); isAbsolute(runtime))
        base = runtime;
    else
        return {};
    // Worked example: with only HOME=/home/me set, this gives
    // /home/me/.local/share/zem-video-converter/.
    return WithTrailingSlash(base) + "zem-video-converter/";
}

} // namespace

std::string UserHomeFolder()
{
    if (const char* home = std::getenv("HOME"); isAbsolute(home))
        return home;
    return homeFromPasswordDatabase();
}

std::string UserDirsFolder(std::string_view text, std::string_view key, const std::string& home)
{
    // The first line whose key matches decides the result: a rejected value returns empty and does
    // not go on to later lines.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // The key must be followed directly by =", so a longer key such as XDG_VIDEOS_DIRX does
        // not match XDG_VIDEOS_DIR.
        if (line.substr(0, key.size()) != key || line.substr(key.size(), 2) != "=\"")
            continue;
        line.remove_prefix(key.size() + 2);
        std::string value;
        bool closed = false;
        for (size_t i = 0; i < line.size() && !closed; ++i) {
            if (line[i] == '\\' && i + 1 < line.size())
                value += line[++i];
            else if (line[i] == '"')
                closed = true;
            else
                value += line[i];
        }
        // A value with no closing quote rejects the whole line.
        if (!closed)
            return {};
        // $HOME is expanded only as a whole component. With home /home/me, "$HOME/Videos" becomes
        // /home/me/Videos. "$HOMEX" stays as written and is then rejected for not starting with
        // "/".
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty())
                return {};
            value = value.size() == 5 ? home : WithTrailingSlash(home) + value.substr(6);
        }
        // Both sides get a trailing slash, so "/home/me/" still counts as the home folder.
        if (value.empty() || value[0] != '/' || WithTrailingSlash(value) == WithTrailingSlash(home))
            return {};
        return value;
    }
    return {};
}

std::string DefaultDestination()
{
    if (const std::string program = AppFolder(); isUsableProgramFolder(program))
        return program;
    const std::string home = UserHomeFolder();
    std::string videos;
    if (const char* env = std::getenv("XDG_VIDEOS_DIR"); isAbsolute(env)) {
        videos = env;
    } else if (!home.empty()) {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const std::string dirs = (isAbsolute(config) ? std::string(config) : WithTrailingSlash(home) + ".config") +
                                 "/user-dirs.dirs";
        std::string text;
        if (std::FILE* f = std::fopen(dirs.c_str(), "re")) {
            char buffer[4096];
            // Reading stops once 64 KiB have been gathered. A missing file leaves the text empty,
            // which falls back to ~/Videos.
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1 << 16);)
                text.append(buffer, n);
            std::fclose(f);
        }
        videos = UserDirsFolder(text, "XDG_VIDEOS_DIR", home);
        if (videos.empty())
            videos = WithTrailingSlash(home) + "Videos";
    }
    if (videos.empty())
        return {};
    std::error_code ec;
    // A failed creation is ignored, and the path is returned all the same.
    fs::create_directories(videos, ec);
    return WithTrailingSlash(videos);
}

std::string WithTrailingSlash(std::string folder)
{
    if (folder.empty())
        return folder;
    // The loop keeps one character, so "///" becomes "/" and not an empty string.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

void InitAppFolder(const std::string& executablePath)
{
    std::error_code ec;
    fs::path exe = executablePath.empty() ? fs::read_symlink("/proc/self/exe", ec) : fs::path(executablePath);
    if (exe.empty())
        return;
    // weakly_canonical resolves symlinks. When it fails, the plain absolute path is used instead.
    fs::path absolute = fs::weakly_canonical(fs::absolute(exe, ec), ec);
    if (absolute.empty())
        absolute = fs::absolute(exe, ec);
    std::string program = WithTrailingSlash(absolute.parent_path().string());
    std::string data = isUsableProgramFolder(program) ? program : userDataFolder();
    std::lock_guard lock(g_mutex);
    g_programFolder = program;
    g_dataFolder = data;
    // Resetting the flag makes the next DataFolder call check the new folder.
    g_checked = false;
    g_problem = data.empty() ? "There is no folder for the settings and the trace: the program folder " + program +
                                   " is not writable, and the home folder is unknown."
                             : "";
}

void SetAppFolders(const std::string& programFolder, const std::string& dataFolder)
{
    std::lock_guard lock(g_mutex);
    g_programFolder = WithTrailingSlash(programFolder);
    // An empty dataFolder means the program folder also holds the data.
    g_dataFolder = WithTrailingSlash(dataFolder.empty() ? programFolder : dataFolder);
    g_problem.clear();
    g_checked = false;
}

bool GetAppFolder(std::string* out)
{
    if (!out)
        return false;
    std::lock_guard lock(g_mutex);
    if (g_programFolder.empty())
        return false;
    *out = g_programFolder;
    return true;
}

std::string AppFolder()
{
    std::lock_guard lock(g_mutex);
    return g_programFolder;
}

std::string DataFolder()
{
    std::lock_guard lock(g_mutex);
    if (g_checked || g_dataFolder.empty())
        return g_dataFolder;
    g_checked = true;
    std::error_code ec;
    // A trailing "/" gives an empty file name, so for "/a/b/" the parent_path is "/a/b" itself.
    const fs::path folder = fs::path(g_dataFolder).parent_path(); // without the trailing "/"
    if (!fs::exists(folder, ec)) {
        // Only the last folder gets mode 0700; the parents get the default mode. A failed mkdir
        // surfaces in unsafeReason, whose stat then fails.
        fs::create_directories(folder.parent_path(), ec);
        ::mkdir(folder.c_str(), 0700);
    }
    // Decided once, before anything is written there: the front ends refuse to start without it, so
    // no later caller ever gets an empty folder (and with it a path relative to the working folder).
    if (std::string reason = unsafeReason(folder.string()); !reason.empty()) {
        g_problem = "The folder " + g_dataFolder + " cannot keep the settings and the trace: " + reason +
                    ". Make it a private folder of your own (chmod 700) or remove it, then start again.";
        // g_checked is already set, so later calls return this empty value without checking again.
        g_dataFolder.clear();
    }
    return g_dataFolder;
}

std::string DataFolderProblem()
{
    // Called before taking the lock because DataFolder locks the same non-recursive mutex. The
    // call makes sure the check has run before the problem text is read.
    DataFolder();
    std::lock_guard lock(g_mutex);
    return g_problem;
}
