#include "app/AppFolder.h"

#include <cerrno>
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
    return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0 && unsafeReason(folder).empty();
}

std::string homeFromPasswordDatabase()
{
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
    return WithTrailingSlash(base) + "zem-video-converter/";
}

} // namespace

std::string UserHomeFolder()
{
    if (const char* home = std::getenv("HOME"); isAbsolute(home))
        return home;
    return homeFromPasswordDatabase();
}

std::string WithTrailingSlash(std::string folder)
{
    if (folder.empty())
        return folder;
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
    fs::path absolute = fs::weakly_canonical(fs::absolute(exe, ec), ec);
    if (absolute.empty())
        absolute = fs::absolute(exe, ec);
    std::string program = WithTrailingSlash(absolute.parent_path().string());
    std::string data = isUsableProgramFolder(program) ? program : userDataFolder();
    std::lock_guard lock(g_mutex);
    g_programFolder = program;
    g_dataFolder = data;
    g_checked = false;
    g_problem = data.empty() ? "There is no folder for the settings and the trace: the program folder " + program +
                                   " is not writable, and the home folder is unknown."
                             : "";
}

void SetAppFolders(const std::string& programFolder, const std::string& dataFolder)
{
    std::lock_guard lock(g_mutex);
    g_programFolder = WithTrailingSlash(programFolder);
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
    const fs::path folder = fs::path(g_dataFolder).parent_path(); // without the trailing "/"
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder.parent_path(), ec);
        ::mkdir(folder.c_str(), 0700);
    }
    // Decided once, before anything is written there: the front ends refuse to start without it, so
    // no later caller ever gets an empty folder (and with it a path relative to the working folder).
    if (std::string reason = unsafeReason(folder.string()); !reason.empty()) {
        g_problem = "The folder " + g_dataFolder + " cannot keep the settings and the trace: " + reason +
                    ". Make it a private folder of your own (chmod 700) or remove it, then start again.";
        g_dataFolder.clear();
    }
    return g_dataFolder;
}

std::string DataFolderProblem()
{
    DataFolder();
    std::lock_guard lock(g_mutex);
    return g_problem;
}
