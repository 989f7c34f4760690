#include "app/AppFolder.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
std::string g_programFolder;
std::string g_dataFolder;

std::string withSlash(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

bool isWritableFolder(const std::string& folder)
{
    return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string userDataFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        base = "/tmp";
    return withSlash(base) + "zem-video-converter/";
}

} // namespace

void InitAppFolder(const std::string& executablePath)
{
    std::error_code ec;
    fs::path exe = executablePath.empty() ? fs::read_symlink("/proc/self/exe", ec) : fs::path(executablePath);
    if (exe.empty())
        return;
    fs::path absolute = fs::weakly_canonical(fs::absolute(exe, ec), ec);
    if (absolute.empty())
        absolute = fs::absolute(exe, ec);
    std::string program = withSlash(absolute.parent_path().string());
    std::string data = isWritableFolder(program) ? program : userDataFolder();
    SetAppFolders(program, data);
}

void SetAppFolders(const std::string& programFolder, const std::string& dataFolder)
{
    std::lock_guard lock(g_mutex);
    g_programFolder = withSlash(programFolder);
    g_dataFolder = withSlash(dataFolder.empty() ? programFolder : dataFolder);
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
    std::string folder;
    {
        std::lock_guard lock(g_mutex);
        folder = g_dataFolder;
    }
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
    return folder;
}
